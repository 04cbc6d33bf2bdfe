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
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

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

}  // namespace qx
