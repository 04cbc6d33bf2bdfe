// Per-byte image operations of the texture graph: a plain loop that defines every result, and
// the same operations 64 bytes at a time with AVX-512, or 32 with AVX2, where the processor
// has them. Both give the
// same bytes: the vector path does the same single-precision operations in the same order and
// meets the same clamps (NaN, values beyond the 32-bit range and values above 255 included).
#include <cmath>
#include <cstring>

#include "textures_local.h"

// GCC 12's AVX-512 headers trip its own uninitialised-value warning inside the intrinsics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace qx {

namespace {

VectorLevel g_vector_level = kVectorAvx512;   // lowered by tests to run the narrower paths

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
            for (int i = begin; i < end; ++i)
                out[i] = clampByte(f * static_cast<float>(a[i]) * static_cast<float>(b[i]));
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

// 32 bytes widened to four vectors of eight floats by unpacking against zero. The unpacks work
// within each 128-bit half, so the order is 0-3, 16-19 | 4-7, 20-23 | ...; packing the results
// back the same way restores the byte order.
QX_AVX2 void loadFloats(const uint8_t* p, __m256 f[4]) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i low = _mm256_unpacklo_epi8(bytes, zero), high = _mm256_unpackhi_epi8(bytes, zero);
    f[0] = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(low, zero));
    f[1] = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(low, zero));
    f[2] = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(high, zero));
    f[3] = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(high, zero));
}

// Four vectors of 32-bit results (0..255, or any value to be clamped to 0..255 by the
// saturating packs) back into 32 bytes in order.
QX_AVX2 void storeBytes(uint8_t* out, const __m256i r[4]) {
    __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3]));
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
QX_AVX2 __m256i group(__m256 x, __m256 y, __m256 F, __m256 G) {
    switch (op) {
        case kByteAdd: {
            __m256 sum = _mm256_add_ps(_mm256_mul_ps(F, x), _mm256_mul_ps(G, y));
            return tame ? _mm256_cvttps_epi32(sum) : clampTrunc(sum);
        }
        case kByteMultiplyWrap: return wrapTrunc(_mm256_mul_ps(_mm256_mul_ps(F, x), y));
        case kByteMultiplyClamp: {
            __m256 product = _mm256_mul_ps(_mm256_mul_ps(F, x), y);
            return tame ? _mm256_cvttps_epi32(product) : clampTrunc(product);
        }
        case kByteMaximum:
            if (tame) return wrapTrunc(_mm256_max_ps(_mm256_mul_ps(F, x), _mm256_mul_ps(G, y)));
            return _mm256_and_si256(_mm256_max_epi32(truncNoNan(_mm256_mul_ps(F, x)), truncNoNan(_mm256_mul_ps(G, y))),
                                    _mm256_set1_epi32(255));
        case kByteMinimum:
            if (tame) return wrapTrunc(_mm256_min_ps(_mm256_mul_ps(F, x), _mm256_mul_ps(G, y)));
            return _mm256_and_si256(_mm256_min_epi32(truncNoNan(_mm256_mul_ps(F, x)), truncNoNan(_mm256_mul_ps(G, y))),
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
        __m256 x[4], y[4];
        __m256i r[4];
        loadFloats(a + i, x);
        loadFloats(b + i, y);   // unused, and dropped, by the one-input operations
        for (int q = 0; q < 4; ++q) r[q] = group<op, tame>(x[q], y[q], F, G);
        storeBytes(out + i, r);
    }
    return i;
}

template <ByteOp op>
int bytesAvx2Chosen(bool tame, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    return tame ? bytesAvx2<op, true>(a, b, f, g, out, bytes) : bytesAvx2<op, false>(a, b, f, g, out, bytes);
}

// AVX-512: sixteen bytes per group, narrowed back with vpmovdb. Same operations, same clamps.
#define QX_AVX512 __attribute__((target("avx512f"), always_inline)) inline

QX_AVX512 __m512 loadFloats16(const uint8_t* p) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

QX_AVX512 __m512i clampTrunc16(__m512 x) {
    x = _mm512_min_ps(_mm512_max_ps(x, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    return _mm512_cvttps_epi32(x);
}

QX_AVX512 __m512i wrapTrunc16(__m512 x) {
    return _mm512_and_si512(_mm512_cvttps_epi32(_mm512_min_ps(_mm512_set1_ps(255.0f), x)), _mm512_set1_epi32(255));
}

QX_AVX512 __m512i truncNoNan16(__m512 x) {
    x = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, x, _CMP_ORD_Q), x);
    return _mm512_cvttps_epi32(_mm512_min_ps(_mm512_set1_ps(255.0f), x));
}

template <ByteOp op, bool tame>
QX_AVX512 __m512i group16(const uint8_t* a, const uint8_t* b, __m512 F, __m512 G) {
    __m512 x = loadFloats16(a);
    switch (op) {
        case kByteAdd: return clampTrunc16(_mm512_add_ps(_mm512_mul_ps(F, x), _mm512_mul_ps(G, loadFloats16(b))));
        case kByteMultiplyWrap: return wrapTrunc16(_mm512_mul_ps(_mm512_mul_ps(F, x), loadFloats16(b)));
        case kByteMultiplyClamp: return clampTrunc16(_mm512_mul_ps(_mm512_mul_ps(F, x), loadFloats16(b)));
        case kByteMaximum:
            if (tame) return wrapTrunc16(_mm512_max_ps(_mm512_mul_ps(F, x), _mm512_mul_ps(G, loadFloats16(b))));
            return _mm512_and_si512(
                _mm512_max_epi32(truncNoNan16(_mm512_mul_ps(F, x)), truncNoNan16(_mm512_mul_ps(G, loadFloats16(b)))),
                _mm512_set1_epi32(255));
        case kByteMinimum:
            if (tame) return wrapTrunc16(_mm512_min_ps(_mm512_mul_ps(F, x), _mm512_mul_ps(G, loadFloats16(b))));
            return _mm512_and_si512(
                _mm512_min_epi32(truncNoNan16(_mm512_mul_ps(F, x)), truncNoNan16(_mm512_mul_ps(G, loadFloats16(b)))),
                _mm512_set1_epi32(255));
        case kByteScale: return wrapTrunc16(_mm512_mul_ps(F, x));
        case kByteInvert: break;
    }
    return _mm512_setzero_si512();
}

template <ByteOp op, bool tame>
__attribute__((target("avx512f"))) int bytesAvx512(const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out,
                                                   int bytes) {
    const __m512 F = _mm512_set1_ps(f), G = _mm512_set1_ps(g);
    int i = 0;
    for (; i + 64 <= bytes; i += 64) {
        for (int q = 0; q < 64; q += 16) {
            __m128i r = _mm512_cvtepi32_epi8(group16<op, tame>(a + i + q, b + i + q, F, G));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + q), r);
        }
    }
    return i;
}

template <ByteOp op>
int bytesAvx512Chosen(bool tame, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    return tame ? bytesAvx512<op, true>(a, b, f, g, out, bytes) : bytesAvx512<op, false>(a, b, f, g, out, bytes);
}

// Bytes done with AVX2 from the start (a multiple of 32), or 0 without it.
int bytesVector(ByteOp op, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    if (!texturesAvx2()) return 0;
    // Every result stays far inside the 32-bit range: |f a + g b| and |f a b| stay below 2^30.
    const bool tame = std::fabs(f) < 16000.0f && std::fabs(g) < 16000.0f;
    if (texturesAvx512()) {
        switch (op) {
            case kByteAdd: return bytesAvx512Chosen<kByteAdd>(tame, a, b, f, g, out, bytes);
            case kByteMultiplyWrap: return bytesAvx512Chosen<kByteMultiplyWrap>(tame, a, b, f, g, out, bytes);
            case kByteMultiplyClamp: return bytesAvx512Chosen<kByteMultiplyClamp>(tame, a, b, f, g, out, bytes);
            case kByteMaximum: return bytesAvx512Chosen<kByteMaximum>(tame, a, b, f, g, out, bytes);
            case kByteMinimum: return bytesAvx512Chosen<kByteMinimum>(tame, a, b, f, g, out, bytes);
            case kByteScale: return bytesAvx512Chosen<kByteScale>(tame, a, b, f, g, out, bytes);
            case kByteInvert: return 0;
        }
    }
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

}   // namespace

void texturesUseVectorUnits(VectorLevel highest) { g_vector_level = highest; }

bool texturesAvx2() {
#ifdef QX_TEXTURES_AVX2
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return g_vector_level >= kVectorAvx2 && has;
#else
    return false;
#endif
}

bool texturesAvx512() {
#ifdef QX_TEXTURES_AVX2
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return g_vector_level >= kVectorAvx512 && has;
#else
    return false;
#endif
}

void textureBytesApply(ByteOp op, const uint8_t* a, const uint8_t* b, float f, float g, uint8_t* out, int bytes) {
    int done = bytesVector(op, a, b ? b : a, f, g, out, bytes);
    bytesPlain(op, a, b, f, g, out, done, bytes);
}

}   // namespace qx
