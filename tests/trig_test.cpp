// The engine's float tangent and sine against the C library of this platform (glibc on x86-64),
// whose bits they give on every build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tables.h"
#include "trig.h"

using namespace qx;

namespace {

// The library's functions, called through a volatile argument so that the compiler folds nothing.
float libraryTangent(float x) {
    volatile float v = x;
    return std::tan(v);
}
float librarySine(float x) {
    volatile float v = x;
    return std::sin(v);
}

// Compares one function with the library's at every argument; counts the arguments and names the
// first few that differ.
struct Sweep {
    uint64_t compared = 0;
    uint64_t differing = 0;
    std::string first;
};

template <typename Ours, typename Library>
void sweepCompare(Sweep* sweep, float x, Ours ours, Library library) {
    const float a = ours(x), b = library(x);
    ++sweep->compared;
    if (paramFromFloat(a) == paramFromFloat(b) || (std::isnan(a) && std::isnan(b))) return;
    if (sweep->differing++ < 5) {
        char line[120];
        std::snprintf(line, sizeof line, "  x %a (%08x): ours %08x, library %08x\n", x, paramFromFloat(x),
                      paramFromFloat(a), paramFromFloat(b));
        sweep->first += line;
    }
}

// The floats within `spread` steps either side of each point, both signs.
std::vector<float> around(const std::vector<float>& points, uint32_t spread) {
    std::vector<float> out;
    for (float point : points)
        for (uint32_t sign : {0u, 0x80000000u}) {
            const uint32_t middle = paramFromFloat(std::fabs(point));
            for (uint32_t b = middle - spread; b <= middle + spread; ++b) out.push_back(paramBits(b | sign));
        }
    return out;
}

// Floats spread evenly over the bit patterns of [-limit, limit] (so over every binade below it).
std::vector<float> randomFloats(size_t count, float limit, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<uint32_t> magnitude(0, paramFromFloat(limit));
    std::vector<float> out(count);
    for (float& x : out) x = paramBits(magnitude(generator) | (generator() & 0x80000000u));
    return out;
}

// Points where the functions change method: the kernels' and reductions' thresholds.
const std::vector<float> kBoundaries = {
    0x1p-13f,    0x1p-12f,   0.6744f, 0.75f,  0.78539816f, 1.5707963f, 2.3561945f, 3.1415927f, 4.712389f, 6.2831855f,
    100.530965f, 119.38052f, 120.0f,  128.0f, 201.06193f,  1024.0f,    0x1p28f,    0x1p60f,    0x1p120f,
};

bool libraryHasFusedSine() { return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2"); }

}   // namespace

TEST(Trig, TheLibraryIsTheReference) {
    // The comparisons with the library only mean something against the glibc the engine follows.
    EXPECT_EQ(__GLIBC__ * 100 + __GLIBC_MINOR__, 236) << "libm's tanf and sinf are not the ones trig.h follows";
}

TEST(Trig, SpecialAndKnownValues) {
    struct Case {
        float x;
        uint32_t tangent, sine;
    };
    const Case cases[] = {
        {0.0f, 0x00000000, 0x00000000},
        {-0.0f, 0x80000000, 0x80000000},
        {0x1p-149f, 0x00000001, 0x00000001},
        // The tangent of a 60 degree field of view as loadPerspective forms it: glibc rounds it up
        // (the correctly rounded value is 0x3F13CD3A).
        {static_cast<float>(60.0f / 360.0 * 3.141592653589793), 0x3F13CD3B, 0x3F000000},
        // A sine glibc rounds up (correctly rounded: 0x3F5957F5).
        {0x1.039b32p+0f, 0x3FCDA9ED, 0x3F5957F6},
        {INFINITY, 0x7FC00000, 0x7FC00000},
    };
    for (const Case& c : cases) {
        const float tangent = trigTangent(c.x), sine = trigSine(c.x);
        if (std::isnan(paramBits(c.tangent))) {
            EXPECT_TRUE(std::isnan(tangent)) << c.x;
            EXPECT_TRUE(std::isnan(sine)) << c.x;
            continue;
        }
        EXPECT_EQ(paramFromFloat(tangent), c.tangent) << std::hexfloat << c.x;
        EXPECT_EQ(paramFromFloat(sine), c.sine) << std::hexfloat << c.x;
    }
    EXPECT_TRUE(std::isnan(trigTangent(NAN)));
    EXPECT_TRUE(std::isnan(trigSine(-INFINITY)));
}

TEST(Trig, TangentOfEveryFieldOfViewEqualsTheLibrarys) {
    // 0.01 to 179.99 degrees in steps of 0.01, the argument formed as loadPerspective forms it.
    Sweep sweep;
    for (int k = 1; k < 18000; ++k) {
        const float fov = static_cast<float>(k) / 100.0f;
        sweepCompare(&sweep, static_cast<float>(fov / 360.0 * 3.141592653589793), trigTangent, libraryTangent);
    }
    EXPECT_EQ(sweep.compared, 17999u);
    EXPECT_EQ(sweep.differing, 0u) << sweep.first;
}

TEST(Trig, TangentEqualsTheLibrarysOverItsRangeAndAtItsSeams) {
    Sweep sweep;
    for (float x : randomFloats(4000000, 1.5707964f, 1)) sweepCompare(&sweep, x, trigTangent, libraryTangent);
    for (float x : randomFloats(500000, 0x1p127f, 2)) sweepCompare(&sweep, x, trigTangent, libraryTangent);
    for (float x : around(kBoundaries, 2048)) sweepCompare(&sweep, x, trigTangent, libraryTangent);
    EXPECT_EQ(sweep.compared, 4500000u + kBoundaries.size() * 2 * 4097);
    EXPECT_EQ(sweep.differing, 0u) << sweep.first;
}

TEST(Trig, SineEqualsTheLibrarysOverItsRangeAndAtItsSeams) {
    // glibc picks its sine by processor: the variant with fused multiply-adds where FMA and AVX2
    // are present, which is the one the engine reproduces.
    if (!libraryHasFusedSine()) GTEST_SKIP() << "this processor's libm computes sinf without FMA";
    Sweep sweep;
    for (float x : randomFloats(3000000, 1024.0f, 3)) sweepCompare(&sweep, x, trigSine, librarySine);
    for (float x : randomFloats(500000, 0x1p127f, 4)) sweepCompare(&sweep, x, trigSine, librarySine);
    for (float x : around(kBoundaries, 2048)) sweepCompare(&sweep, x, trigSine, librarySine);
    EXPECT_EQ(sweep.compared, 3500000u + kBoundaries.size() * 2 * 4097);
    EXPECT_EQ(sweep.differing, 0u) << sweep.first;
}
