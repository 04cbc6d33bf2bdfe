// The engine's generator against the C library's rand() of this platform (glibc), which it
// reproduces on every build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "random.h"

using namespace qx;

namespace {

constexpr int kDraws = 2000;   // several turns of the 31-word ring past the discarded ones

std::vector<int32_t> libraryAfterSeed(unsigned seed) {
    std::srand(seed);
    std::vector<int32_t> out(kDraws);
    for (int32_t& v : out) v = std::rand();
    return out;
}

std::vector<int32_t> engineAfterSeed(uint32_t seed) {
    randomSeed(seed);
    std::vector<int32_t> out(kDraws);
    for (int32_t& v : out) v = randomNext();
    return out;
}

}   // namespace

TEST(Random, TheLibraryIsTheReference) {
    // The comparisons below only mean something where rand() is glibc's.
    ASSERT_EQ(RAND_MAX, kRandomMax);
}

TEST(Random, SeededSequencesEqualTheLibrarys) {
    // 0 counts as 1; seeds above 2^31 enter seeding as negative words.
    const uint32_t seeds[] = {0, 1, 2, 5, 42, 127773, 2147483646, 2147483647, 2147483648u, 3000000000u,
                              4294967295u};
    for (uint32_t seed : seeds) {
        const std::vector<int32_t> want = libraryAfterSeed(seed);
        EXPECT_EQ(engineAfterSeed(seed), want) << "seed " << seed;
    }
}

TEST(Random, SeedZeroIsSeedOne) {
    EXPECT_EQ(engineAfterSeed(0), engineAfterSeed(1));
    EXPECT_NE(engineAfterSeed(2), engineAfterSeed(1));
}

TEST(Random, AStateOfOnesOwnIsNotTheEnginesGenerator) {
    const std::vector<int32_t> five = engineAfterSeed(5);
    RandomState own = randomStateSeeded(5);
    for (int i = 0; i < kDraws; ++i) {
        if (i % 7 == 0) randomSeed(77 + i);   // the engine's generator reseeded meanwhile
        randomNext();
        ASSERT_EQ(randomStateNext(&own), five[i]) << "draw " << i;
    }
}

TEST(Random, ValuesStayWithinTheRange) {
    RandomState state = randomStateSeeded(9);
    for (int i = 0; i < 100000; ++i) {
        const int32_t v = randomStateNext(&state);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kRandomMax);
    }
}

// Without any seeding both generators start as if seeded with 1. A death test of the
// "threadsafe" style runs in a freshly started copy of this program, where nothing has seeded
// either yet.
TEST(RandomDeathTest, UnseededStartsAsSeedOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const RandomState one = randomStateSeeded(1);
            RandomState copy = one;
            bool same = true;
            for (int i = 0; i < 100; ++i) {
                const int32_t engine = randomNext();
                same = same && engine == std::rand() && engine == randomStateNext(&copy);
            }
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
