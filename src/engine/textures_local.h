// Internals shared by the texture sources: the exact number conversions every generator and
// graph node writes its bytes through.
//
// Arithmetic rule used throughout the texture code: a value the format calls a float is kept
// in a float; decimal constants (0.13, 651.8986469, ...) are doubles; an operation with a double
// operand is done in double, one whose operands are floats and integers is done in float, and a
// result is rounded to float where it is stored in a float value. This is how the format's
// formulas read when written down with float variables and double constants.
#pragma once
#include <cstdint>

// x86 builds with GCC or Clang carry AVX2 versions of the heavy loops, chosen at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QX_TEXTURES_AVX2 1
#include <immintrin.h>
// Helpers called from AVX2 code.
#define QX_AVX2 __attribute__((target("avx2"), always_inline)) inline
#endif

namespace qx {

// Truncation toward zero, then the low 8 bits of the integer (255.9 -> 255, 300 -> 44,
// -1 -> 255). Exact for every finite value: beyond 2^62 every double is a multiple of 256.
// NaN and infinities give 0.
inline uint8_t texToByte(double v) {
    if (!(v > -4.0e18 && v < 4.0e18)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(v));
}

// Truncation toward zero to a 32-bit integer; values beyond the range saturate, NaN gives 0.
inline int32_t texTrunc32(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return 0;
}
inline int32_t texTrunc32(float v) {
    if (v >= -2147483648.0f && v < 2147483648.0f) return static_cast<int32_t>(v);
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return 0;
}

// cosLookup(k) read from the table pointer the caller holds: CosTable[4096 + (k rem 4096)].
inline float texCos(const float* table, int32_t k) { return table[4096 + k % 4096]; }

// Truncation toward zero to a 64-bit integer, of which the low 32 bits are kept (random seeds,
// wrapping counters). Exact for every finite value; NaN and infinities give 0.
inline uint32_t texLow32(double v) {
    if (!(v > -4.0e18 && v < 4.0e18)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// Mathematical remainder in [0, n) for n > 0.
inline int32_t texWrap(int64_t v, int32_t n) {
    int64_t r = v % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

// Per-byte operations of the texture graph over `bytes` bytes of a and b (b may be null for the
// one-input operations). out may be a or b: each result byte depends on its own position only.
enum ByteOp : int {
    kByteAdd,             // clamp(trunc(f a + g b), 0, 255)
    kByteMultiplyWrap,    // v = trunc(f a b): 255 above 255, else the low 8 bits
    kByteMultiplyClamp,   // clamp(trunc(f a b), 0, 255)
    kByteMaximum,         // v = max(trunc(f a), trunc(g b)): 255 above 255, else the low 8 bits
    kByteMinimum,         // v = min(trunc(f a), trunc(g b)): likewise
    kByteScale,           // v = trunc(f a): likewise
    kByteInvert,          // 255 - a
};
void textureBytesApply(ByteOp op, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes);
// The widest vector units the texture loops may use (the processor's permitting): all of them by
// default; tests lower the level to check that every path gives the same bytes.
enum VectorLevel : int { kVectorPlain = 0, kVectorAvx2 = 1, kVectorAvx512 = 2 };
void texturesUseVectorUnits(VectorLevel highest);
// True when AVX2 (or AVX-512) code may run: the processor has it and the level allows it.
bool texturesAvx2();
bool texturesAvx512();

}   // namespace qx
