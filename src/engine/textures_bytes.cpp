// Per-byte image operations of the texture graph: a plain loop that defines every result, and
// the same operations 32 bytes at a time with AVX2 where the processor has it. Both give the
// same bytes: the vector path does the same single-precision operations in the same order and
// meets the same clamps (NaN, values beyond the 32-bit range and values above 255 included).
#include <cmath>
#include <cstring>

#include "textures_local.h"

namespace qx {

namespace {

bool g_vector_units_allowed = true;   // cleared by tests to run the plain loops

// ---------------------------------------------------------------------------------------------
// Plain loops
// ---------------------------------------------------------------------------------------------

// trunc(x) clamped to 0..255; NaN gives 0.
inline uint8_t clampByte(float x) {
    x = x > 0.0f ? x : 0.0f;
    x = x < 255.0f ? x : 255.0f;
    return static_cast<uint8_t>(static_cast<int32_t>(x));
}

// trunc(x) as a 32-bit integer (NaN 0, saturating), limited above to 256: enough to tell
// "more than 255" while keeping the low 8 bits of everything below.
inline int32_t truncTo256(float x) {
    x = x == x ? x : 0.0f;
    x = x > -2147483648.0f ? x : -2147483648.0f;
    x = x < 256.0f ? x : 256.0f;
    return static_cast<int32_t>(x);
}

// 255 when v > 255, otherwise the low 8 bits of v.
inline uint8_t wrapOrFull(int32_t v) { return v > 255 ? 255 : static_cast<uint8_t>(v & 255); }

void bytesPlain(ByteOp op, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int begin, int end) {
    switch (op) {
        case kByteAdd:
            for (int i = begin; i < end; ++i)
                out[i] = clampByte(f * static_cast<float>(a[i]) + g * static_cast<float>(b[i]));
            break;
        case kByteMultiplyWrap:
            for (int i = begin; i < end; ++i)
                out[i] = wrapOrFull(truncTo256(f * static_cast<float>(a[i]) * static_cast<float>(b[i])));
            break;
        case kByteMultiplyClamp:
            for (int i = begin; i < end; ++i) out[i] = clampByte(f * static_cast<float>(a[i]) * static_cast<float>(b[i]));
            break;
        case kByteMaximum:
            for (int i = begin; i < end; ++i) {
                int32_t va = truncTo256(f * static_cast<float>(a[i]));
                int32_t vb = truncTo256(g * static_cast<float>(b[i]));
                out[i] = wrapOrFull(va > vb ? va : vb);
            }
            break;
        case kByteMinimum:
            for (int i = begin; i < end; ++i) {
                int32_t va = truncTo256(f * static_cast<float>(a[i]));
                int32_t vb = truncTo256(g * static_cast<float>(b[i]));
                out[i] = wrapOrFull(va < vb ? va : vb);
            }
            break;
        case kByteScale:
            for (int i = begin; i < end; ++i) out[i] = wrapOrFull(truncTo256(f * static_cast<float>(a[i])));
            break;
        case kByteInvert:
            for (int i = begin; i < end; ++i) out[i] = static_cast<uint8_t>(255 - a[i]);
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// AVX2: four groups of eight bytes widened to floats, computed, truncated and packed back.
// The conversions match the plain loops: vmaxps(x, 0) turns NaN into 0, vminps(255, x) keeps
// NaN, which truncates to INT32_MIN like every value below the 32-bit range, whose low 8 bits
// are 0; the comparisons of the plain loops go through the same 32-bit integers.
// ---------------------------------------------------------------------------------------------

#ifdef QX_TEXTURES_AVX2

QX_AVX2 __m256 loadFloats(const uint8_t* p) {
    __m128i bytes;
    std::memcpy(&bytes, p, 8);   // the upper half is ignored
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

// Four vectors of eight 32-bit values 0..255 back into 32 bytes in order.
QX_AVX2 void storeBytes(uint8_t* out, __m256i r0, __m256i r1, __m256i r2, __m256i r3) {
    __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), _mm256_packs_epi32(r2, r3));
    p = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), p);
}

QX_AVX2 __m256i clampTrunc(__m256 x) {
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(x);
}

QX_AVX2 __m256i wrapTrunc(__m256 x) {
    return _mm256_and_si256(_mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.0f), x)), _mm256_set1_epi32(255));
}

// trunc with NaN as 0 and everything from 255 up as 255; the pair is compared as integers.
QX_AVX2 __m256i truncNoNan(__m256 x) {
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.0f), x));
}

// Eight results of op. With `tame` set, the factors are finite and small enough that no
// result leaves the 32-bit range or is NaN (checked by the caller), which allows shortcuts:
// trunc commutes with max and min, and the saturating packs clamp to 0..255 by themselves.
template <ByteOp op, bool tame>
QX_AVX2 __m256i group(const uint8_t* a, const uint8_t* b, __m256 F, __m256 G) {
    __m256 x = loadFloats(a);
    switch (op) {
        case kByteAdd: {
            __m256 sum = _mm256_add_ps(_mm256_mul_ps(F, x), _mm256_mul_ps(G, loadFloats(b)));
            return tame ? _mm256_cvttps_epi32(sum) : clampTrunc(sum);
        }
        case kByteMultiplyWrap: return wrapTrunc(_mm256_mul_ps(_mm256_mul_ps(F, x), loadFloats(b)));
        case kByteMultiplyClamp: {
            __m256 product = _mm256_mul_ps(_mm256_mul_ps(F, x), loadFloats(b));
            return tame ? _mm256_cvttps_epi32(product) : clampTrunc(product);
        }
        case kByteMaximum:
            if (tame) return wrapTrunc(_mm256_max_ps(_mm256_mul_ps(F, x), _mm256_mul_ps(G, loadFloats(b))));
            return _mm256_and_si256(
                _mm256_max_epi32(truncNoNan(_mm256_mul_ps(F, x)), truncNoNan(_mm256_mul_ps(G, loadFloats(b)))),
                _mm256_set1_epi32(255));
        case kByteMinimum:
            if (tame) return wrapTrunc(_mm256_min_ps(_mm256_mul_ps(F, x), _mm256_mul_ps(G, loadFloats(b))));
            return _mm256_and_si256(
                _mm256_min_epi32(truncNoNan(_mm256_mul_ps(F, x)), truncNoNan(_mm256_mul_ps(G, loadFloats(b)))),
                _mm256_set1_epi32(255));
        case kByteScale: return wrapTrunc(_mm256_mul_ps(F, x));
        case kByteInvert: break;
    }
    return _mm256_setzero_si256();
}

template <ByteOp op, bool tame>
__attribute__((target("avx2"))) int bytesAvx2(const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out,
                                               int bytes) {
    const __m256 F = _mm256_set1_ps(f), G = _mm256_set1_ps(g);
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i r0 = group<op, tame>(a + i, b + i, F, G);
        __m256i r1 = group<op, tame>(a + i + 8, b + i + 8, F, G);
        __m256i r2 = group<op, tame>(a + i + 16, b + i + 16, F, G);
        __m256i r3 = group<op, tame>(a + i + 24, b + i + 24, F, G);
        storeBytes(out + i, r0, r1, r2, r3);
    }
    return i;
}

template <ByteOp op>
int bytesAvx2Chosen(bool tame, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    return tame ? bytesAvx2<op, true>(a, b, f, g, out, bytes) : bytesAvx2<op, false>(a, b, f, g, out, bytes);
}

// Bytes done with AVX2 from the start (a multiple of 32), or 0 without it.
int bytesVector(ByteOp op, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    if (!texturesAvx2()) return 0;
    // Every result stays far inside the 32-bit range: |f a + g b| and |f a b| stay below 2^30.
    const bool tame = std::fabs(f) < 16000.0f && std::fabs(g) < 16000.0f;
    switch (op) {
        case kByteAdd: return bytesAvx2Chosen<kByteAdd>(tame, a, b, f, g, out, bytes);
        case kByteMultiplyWrap: return bytesAvx2Chosen<kByteMultiplyWrap>(tame, a, b, f, g, out, bytes);
        case kByteMultiplyClamp: return bytesAvx2Chosen<kByteMultiplyClamp>(tame, a, b, f, g, out, bytes);
        case kByteMaximum: return bytesAvx2Chosen<kByteMaximum>(tame, a, b, f, g, out, bytes);
        case kByteMinimum: return bytesAvx2Chosen<kByteMinimum>(tame, a, b, f, g, out, bytes);
        case kByteScale: return bytesAvx2Chosen<kByteScale>(tame, a, b, f, g, out, bytes);
        case kByteInvert: return 0;   // the plain loop is already as fast as a copy
    }
    return 0;
}

#else

int bytesVector(ByteOp, const uint8_t*, const uint8_t*, float, float, uint8_t*, int) { return 0; }

#endif

}  // namespace

void texturesUseVectorUnits(bool allowed) { g_vector_units_allowed = allowed; }

bool texturesAvx2() {
#ifdef QX_TEXTURES_AVX2
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return g_vector_units_allowed && has;
#else
    return false;
#endif
}

void textureBytesApply(ByteOp op, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    int done = bytesVector(op, a, b ? b : a, f, g, out, bytes);
    bytesPlain(op, a, b, f, g, out, done, bytes);
}

}  // namespace qx
