// The engine's single-precision trigonometry (glibc's tanf and sinf, the same on every build).
//
// Every step is one rounded float or double operation in the order written: the file is built
// without contracting a multiply and an add into one (-ffp-contract=off), and the fused
// multiply-adds the sine needs are spelled out as std::fma.
#include "trig.h"

#include <cmath>
#include <cstdint>

#include "tables.h"   // paramFromFloat and paramBits: a float's bits and back

namespace qx {
namespace {

// The top 12 bits of a float with the sign cleared: a cheap comparison of magnitudes.
uint32_t magnitudeTop12(float x) { return (paramFromFloat(x) >> 20) & 0x7ff; }

// ---- Reduction: x = n pi/2 + r, r in double, |r| about pi/4 at most

constexpr double kHalfPi = 0x1.921FB54442D18p0;
constexpr double kTwoOverPiTimes2To24 = 0x1.45F306DC9C883p+23;   // quadrant lands in bits 24..31
constexpr double kTwoPiOver2To64 = 0x1.921FB54442D18p-62;        // one unit of the 2.62 fixed point

// 4/pi to 192 bits. Each entry adds 8 bits to the one before: entry k holds bits 8(k-3)..8k+7,
// so that three entries four apart give 96 consecutive bits for any starting byte.
const uint32_t kFourOverPi[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041,
};

// Below 120 in magnitude: one multiply and one subtraction, fused into one rounding or not (the
// sine fuses it, the tangent does not). pi/2 as a double is good to 55 bits and the worst
// cancellation there loses few of them. The quadrant is rounded to nearest by the scaled
// conversion (truncating a negative product would round it the wrong way).
double reduceSmall(double x, bool fused, int* quadrant) {
    const double scaled = x * kTwoOverPiTimes2To24;
    const int n = (static_cast<int32_t>(scaled) + 0x800000) >> 24;
    *quadrant = n;
    return fused ? std::fma(-static_cast<double>(n), kHalfPi, x) : x - n * kHalfPi;
}

// From 2 up (magnitude; the sign is ignored): the float's 24-bit significand times 96 bits of
// 4/pi chosen by its exponent gives the exact fraction in 2.62 fixed point. The result is good
// to 33 bits. The unsigned products wrap as the 32- and 64-bit words they are.
double reduceLarge(uint32_t bits, int* quadrant) {
    const uint32_t* table = &kFourOverPi[(bits >> 26) & 15];
    const int shift = (bits >> 23) & 7;
    uint32_t significand = (bits & 0xffffff) | 0x800000;
    significand <<= shift;
    uint64_t low = static_cast<uint32_t>(significand * table[0]);
    const uint64_t middle = static_cast<uint64_t>(significand) * table[4];
    const uint64_t high = static_cast<uint64_t>(significand) * table[8];
    low = (high >> 32) | (low << 32);
    low += middle;
    const uint64_t n = (low + (uint64_t{1} << 61)) >> 62;
    low -= n << 62;
    *quadrant = static_cast<int>(n);
    return static_cast<double>(static_cast<int64_t>(low)) * kTwoPiOver2To64;
}

// ---- Tangent

constexpr float kQuarterPi = 0x1.921fb4p-1f;       // pi/4 rounded down to float
constexpr float kQuarterPiLow = 0x1.4442d0p-25f;   // pi/4 - kQuarterPi
// tan(x) = x + T0 x^3 + T1 x^5 + ... + T12 x^27 on |x| <= 0.6744
constexpr float kTangentTerms[13] = {
    0x1.555556p-2f,  0x1.111112p-3f,   0x1.ba1ba2p-5f,  0x1.664f48p-6f,  0x1.226e3ep-7f,
    0x1.d6d22cp-9f,  0x1.7dbc90p-10f,  0x1.344d90p-11f, 0x1.026f72p-12f, 0x1.47e88ap-14f,
    0x1.2b80f4p-14f, -0x1.375cbep-16f, 0x1.b2a708p-16f,
};
constexpr uint32_t kNearQuarterPi = 0x3f2ca140;   // |x| >= 0.6744: work on pi/4 - |x| instead

// tan(x + y) for |x + y| <= about pi/4, y a small correction to x; with odd set, -1/tan(x + y)
// (the argument was reduced by an odd multiple of pi/2).
float tangentKernel(float x, float y, bool odd) {
    const float* T = kTangentTerms;
    const int32_t hx = static_cast<int32_t>(paramFromFloat(x));
    const uint32_t ix = static_cast<uint32_t>(hx) & 0x7fffffff;
    if (ix < 0x39000000) {   // |x| < 2^-13: tan x is x to within half an ulp, -1/tan x taken as -1/x
        if (!odd) return x;
        if (ix == 0) return 1.0f / std::fabs(x);
        return -1.0f / x;
    }
    const bool folded = ix >= kNearQuarterPi;
    if (folded) {
        if (hx < 0) {
            x = -x;
            y = -y;
        }
        const float z = kQuarterPi - x;
        const float w = kQuarterPiLow - y;
        x = z + w;
        y = 0.0f;
        // Within 2^-13 of pi/4 the first term of tan(pi/4 - x) = 1 - 2x + ... is enough.
        if (std::fabs(x) < 0x1p-13f) {
            const int sign = (hx < 0 ? -1 : 1) * (odd ? -1 : 1);
            return static_cast<float>(sign) * (1.0f - static_cast<float>(odd ? -2 : 2) * x);
        }
    }
    // x^5 (T1 + x^2 T2 + ...) split into its even and odd powers of x^2, two chains of w = x^4.
    float z = x * x;
    float w = z * z;
    float r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
    float v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
    float s = z * x;
    r = y + z * (s * (r + v) + y);
    r += T[0] * s;
    w = x + r;
    if (folded) {
        // x was pi/4 - |x| and w its tangent: tan|x| = (1 - w)/(1 + w) = 1 - 2(x - (w^2/(w + 1) - r)),
        // -1/tan|x| the same with -1 for 1; the result takes the argument's sign.
        v = odd ? -1.0f : 1.0f;
        const float sign = hx < 0 ? -1.0f : 1.0f;
        return sign * (v - 2.0f * (x - (w * w / (w + v) - r)));
    }
    if (!odd) return w;
    // -1/(x + r) to within an ulp: split w and -1/w into 12-bit heads and correct.
    z = paramBits(paramFromFloat(w) & 0xfffff000);
    v = r - (z - x);   // z + v = x + r
    const float a = -1.0f / w;
    const float t = paramBits(paramFromFloat(a) & 0xfffff000);
    s = 1.0f + t * z;
    return t + a * (s + t * v);
}

// ---- Sine

// A polynomial set: the cosine's terms are negated in the second, for quadrants 2 and 3.
struct SinePolynomial {
    double cosine[5];   // cos x = c0 + c1 x^2 + ... + c4 x^8 on |x| <= pi/4
    double sine[3];     // sin x = x + s1 x^3 + s2 x^5 + s3 x^7
};
const SinePolynomial kSinePolynomials[2] = {
    {{0x1p0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10, 0x1.99343027bf8c3p-16},
     {-0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13}},
    {{-0x1p0, 0x1.ffffffd0c621cp-2, -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10, -0x1.99343027bf8c3p-16},
     {-0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13}},
};
constexpr double kQuadrantSign[4] = {1.0, -1.0, -1.0, 1.0};   // sign of the sine in quadrants 0..3

// sin x of a reduced x (x2 = x^2) in an even quadrant, cos x in an odd one, each term added with
// one rounding as a fused multiply-add.
float sinePolynomial(double x, double x2, const SinePolynomial& p, int quadrant) {
    if ((quadrant & 1) == 0) {
        const double x3 = x * x2;
        const double s1 = std::fma(x2, p.sine[2], p.sine[1]);
        const double x7 = x3 * x2;
        const double s = std::fma(x3, p.sine[0], x);
        return static_cast<float>(std::fma(x7, s1, s));
    }
    const double x4 = x2 * x2;
    const double c2 = std::fma(x2, p.cosine[4], p.cosine[3]);
    const double c1 = std::fma(x2, p.cosine[1], p.cosine[0]);
    const double x6 = x4 * x2;
    const double c = std::fma(x4, p.cosine[2], c1);
    return static_cast<float>(std::fma(x6, c2, c));
}

}   // namespace

float trigSine(float x) {
    const double wide = x;
    if (magnitudeTop12(x) < magnitudeTop12(0.75f)) {
        if (magnitudeTop12(x) < magnitudeTop12(0x1p-12f)) return x;   // sin x is x to within half an ulp
        return sinePolynomial(wide, wide * wide, kSinePolynomials[0], 0);
    }
    if (magnitudeTop12(x) < magnitudeTop12(120.0f)) {
        int n = 0;
        const double reduced = reduceSmall(wide, true, &n);
        return sinePolynomial(reduced * kQuadrantSign[n & 3], reduced * reduced, kSinePolynomials[(n >> 1) & 1], n);
    }
    if (magnitudeTop12(x) < magnitudeTop12(INFINITY)) {
        const uint32_t bits = paramFromFloat(x);
        int n = 0;
        const double reduced = reduceLarge(bits, &n);
        // A negative argument takes the signs of the next quadrant, which negate the sine and the
        // cosine polynomial alike; which of the two is evaluated stays n's choice.
        const int quadrant = n + static_cast<int>(bits >> 31);
        return sinePolynomial(reduced * kQuadrantSign[quadrant & 3], reduced * reduced,
                              kSinePolynomials[(quadrant >> 1) & 1], n);
    }
    return x - x;   // infinity, NaN
}

float trigTangent(float x) {
    const uint32_t bits = paramFromFloat(x);
    const uint32_t magnitude = bits & 0x7fffffff;
    if (magnitude <= 0x3f490fda) return tangentKernel(x, 0.0f, false);   // |x| <= pi/4
    if (magnitude >= 0x7f800000) return x - x;                           // infinity, NaN
    double reduced = x;
    int quadrant = 0;
    if (magnitudeTop12(x) < magnitudeTop12(120.0f)) {
        reduced = reduceSmall(reduced, false, &quadrant);
    } else {
        reduced = reduceLarge(bits, &quadrant);
        if (bits >> 31) reduced = -reduced;
    }
    const float head = static_cast<float>(reduced);
    const float tail = static_cast<float>(reduced - head);
    return tangentKernel(head, tail, quadrant & 1);
}

}   // namespace qx
