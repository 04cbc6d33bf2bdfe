// qxpack timing's work on the sample demo's music (build/demo/sample.xm, 89.6 s): opening the
// module with the player's settings and playing it through offline, row by row (the default
// table), and the same with aubio's onset detector and beat tracker listening. Target: well
// under a second for the 90 s module.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_paths.h"
#include "audio.h"
#include "files.h"
#include "music_timing.h"

namespace {

using namespace qx;

void runTiming(benchmark::State& state, const MusicTimingRequest& request) {
    const std::string path = benchBuildDirectory() + "demo/sample.xm";
    size_t rows = 0;
    double music_seconds = 0;
    for (auto _ : state) {
        std::string why;
        MusicStream* stream = musicStreamOpen(path.c_str(), &why);
        if (!stream) {
            state.SkipWithError(("build/demo/sample.xm: " + why).c_str());
            return;
        }
        MusicTiming timing;
        const bool scanned = musicTimingScan(stream, request, &timing, &why);
        musicStreamClose(stream);
        if (!scanned) {
            state.SkipWithError(why.c_str());
            return;
        }
        rows = timing.rows.size();
        music_seconds = timing.frames / double(kMusicSampleRate);
        benchmark::DoNotOptimize(timing.rows.data());
    }
    state.counters["rows"] = double(rows);
    state.counters["music_s"] = music_seconds;
}

void BM_MusicTimingSampleRows(benchmark::State& state) { runTiming(state, MusicTimingRequest{false, false}); }
BENCHMARK(BM_MusicTimingSampleRows)->Unit(benchmark::kMillisecond);

void BM_MusicTimingSampleOnsetsAndBeats(benchmark::State& state) { runTiming(state, MusicTimingRequest{true, true}); }
BENCHMARK(BM_MusicTimingSampleOnsetsAndBeats)->Unit(benchmark::kMillisecond);

}   // namespace
