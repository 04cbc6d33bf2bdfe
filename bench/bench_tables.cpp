// Curve evaluation: the cache hit, a miss for each segment kind, and a 16-segment spline curve.
// Misses are forced by asking for a new time every iteration.
#include <benchmark/benchmark.h>

#include <cstring>

#include "tables.h"

using namespace qx;

namespace {

Curve benchCurve(int32_t kind, int segments) {
    Curve c;
    std::memset(&c, 0, sizeof c);
    c.segment_count = static_cast<uint8_t>(segments);
    for (int i = 0; i < segments; ++i) {
        c.segment_kinds[i] = kind;
        c.segment_lengths[i] = 100;
        // Formula numbers a..e, or twelve spline points 8 units apart with varying values.
        for (int k = 0; k < kSegmentValues; ++k) {
            c.segment_values[i][k] = (kind == kSegmentSpline && k % 2 == 0) ? 8.0f * (k / 2) : 0.25f + 0.5f * (k % 7);
        }
    }
    c.loop_mode = kLoopRepeat;
    c.loop_begin = 0;
    c.loop_end = 100.0f * segments;
    c.cached_time = 0xFFFFFFFFu;
    return c;
}

void BM_CurveCacheHit(benchmark::State& state) {
    Curve c = benchCurve(kSegmentSpline, 1);
    curveEvaluate(&c, 42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(curveEvaluate(&c, 42));
    }
}
BENCHMARK(BM_CurveCacheHit);

// One segment of the kind; the time walks through it (and through the loop) every iteration.
void BM_CurveMiss(benchmark::State& state) {
    Curve c = benchCurve(static_cast<int32_t>(state.range(0)), 1);
    uint32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curveEvaluate(&c, t));
        t = (t + 7) & 0xFFFF;
    }
}
BENCHMARK(BM_CurveMiss)
    ->Arg(kSegmentConstant)
    ->Arg(kSegmentLinear)
    ->Arg(kSegmentQuadratic)
    ->Arg(kSegmentSinus)
    ->Arg(kSegmentSpline)
    ->Arg(kSegmentSinusX)
    ->ArgName("kind");

// Sixteen spline segments: the segment search runs through up to fifteen segments.
void BM_CurveMissSpline16(benchmark::State& state) {
    Curve c = benchCurve(kSegmentSpline, 16);
    uint32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curveEvaluate(&c, t));
        t = (t + 37) & 0xFFFF;
    }
}
BENCHMARK(BM_CurveMissSpline16);

}   // namespace
