// The engine's float tangent and sine beside the C library's, over 4096 arguments a call each:
// fields of view as the projection forms them, and curve sine arguments up to 1000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "trig.h"

using namespace qx;

namespace {

std::vector<float> benchArguments(float step) {
    std::vector<float> out(4096);
    for (size_t i = 0; i < out.size(); ++i) out[i] = step * static_cast<float>(i + 1);
    return out;
}

template <float (*function)(float)>
void benchEach(benchmark::State& state, float step) {
    const std::vector<float> arguments = benchArguments(step);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(function(arguments[i]));
        i = (i + 1) & 4095;
    }
}

float libraryTangent(float x) { return std::tan(x); }
float librarySine(float x) { return std::sin(x); }

// Half a field of view (fields of about 0.04 to 178 degrees), in radians.
constexpr float kHalfFieldStep = 0.00038f;
constexpr float kSineStep = 0.25f;

void BM_TrigTangent(benchmark::State& state) { benchEach<trigTangent>(state, kHalfFieldStep); }
void BM_LibraryTangent(benchmark::State& state) { benchEach<libraryTangent>(state, kHalfFieldStep); }
void BM_TrigSine(benchmark::State& state) { benchEach<trigSine>(state, kSineStep); }
void BM_LibrarySine(benchmark::State& state) { benchEach<librarySine>(state, kSineStep); }

}   // namespace

BENCHMARK(BM_TrigTangent);
BENCHMARK(BM_LibraryTangent);
BENCHMARK(BM_TrigSine);
BENCHMARK(BM_LibrarySine);
