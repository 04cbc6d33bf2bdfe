// The engine's pseudo-random generator: the sequence glibc's rand() and random() give, drawn
// the same on every build, so that a demo places its "Amoba" seeds and growth and the lake's
// drops alike on Linux, Windows and the web (the C libraries there each have their own rand()).
//
//   randomSeed(5);                                   // restarts the sequence for every user
//   double u = randomNext() / double(kRandomMax);    // 0 <= u <= 1
//
// The generator is an additive lagged Fibonacci sequence over 31 words: r[i] = r[i-3] + r[i-31]
// (32-bit wrapping), output r[i] >> 1. Seeding fills the words from the seed with
// 16807 * r mod 2147483647 and discards the first 310 outputs; seed 0 counts as 1. Before any
// randomSeed the engine's generator stands as if seeded with 1, as the C library's does.
//
// One generator serves the whole engine, as the C library's does: the generated textures reseed
// it, the procedural models draw from it, and what each sees depends on the order of calls.
// Main thread only. A RandomState of one's own draws the same sequence independently.
#pragma once
#include <cstdint>

namespace qx {

constexpr int32_t kRandomMax = 2147483647;   // largest value randomNext returns, on every build
constexpr int kRandomWords = 31;             // words of state

struct RandomState {
    uint32_t word[kRandomWords];   // the last 31 values of the sequence (ring)
    int front;                     // index of the word the next output adds into (r[i-31])
    int rear;                      // index of the word added to it (r[i-3])
};

// A state seeded with seed (0 counts as 1), its first 310 outputs already discarded.
RandomState randomStateSeeded(uint32_t seed);
// The next value of the state's sequence, 0..kRandomMax.
int32_t randomStateNext(RandomState* state);

// The engine's one generator: reseeds it (as srand), and draws from it (as rand).
void randomSeed(uint32_t seed);
int32_t randomNext();

}   // namespace qx
