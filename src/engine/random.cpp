// The engine's pseudo-random generator (glibc's rand() sequence, the same on every build).
#include "random.h"

namespace qx {
namespace {

constexpr int kSeparation = 3;                     // r[i] = r[i-3] + r[i-31]
constexpr int kDiscarded = 10 * kRandomWords;      // outputs dropped after seeding

// Seeding's step from one word to the next: 16807 * word mod 2147483647, worked out without
// leaving 31 bits (Schrage's method). The seed enters as a signed 32-bit word, as it does in
// the C library, so that seeds above 2^31 give its sequences too.
int32_t seedWordNext(int32_t word) {
    const int64_t hi = word / 127773;
    const int64_t lo = word % 127773;
    int32_t next = static_cast<int32_t>(16807 * lo - 2836 * hi);
    if (next < 0) next += kRandomMax;
    return next;
}

// The engine's one generator, as if seeded with 1 until randomSeed is called.
RandomState g_random = randomStateSeeded(1);

}   // namespace

RandomState randomStateSeeded(uint32_t seed) {
    RandomState state{};
    if (seed == 0) seed = 1;
    int32_t word = static_cast<int32_t>(seed);
    state.word[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < kRandomWords; ++i) {
        word = seedWordNext(word);
        state.word[i] = static_cast<uint32_t>(word);
    }
    state.front = kSeparation;
    state.rear = 0;
    for (int i = 0; i < kDiscarded; ++i) randomStateNext(&state);
    return state;
}

int32_t randomStateNext(RandomState* state) {
    const uint32_t value = state->word[state->front] + state->word[state->rear];   // wraps
    state->word[state->front] = value;
    state->front = state->front + 1 == kRandomWords ? 0 : state->front + 1;
    state->rear = state->rear + 1 == kRandomWords ? 0 : state->rear + 1;
    return static_cast<int32_t>(value >> 1);
}

void randomSeed(uint32_t seed) { g_random = randomStateSeeded(seed); }

int32_t randomNext() { return randomStateNext(&g_random); }

}   // namespace qx
