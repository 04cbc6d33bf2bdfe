// Frames per second of the sample demo at 1280 x 720 through each GL path: the fixed-function
// one and the shader one (generated GLSL ES programs, client arrays streamed into buffers), in a
// fresh offscreen context each (Mesa's software renderer here). Every iteration draws one frame
// at the next of a fixed walk of demo times and waits for it to finish; the rate is reported as
// items (frames) per second. The whole demo's walk, and the walk over its opening seconds 3 to 8,
// the window bench/web_bench.sh times in the browser.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_paths.h"
#include "description.h"
#include "files.h"
#include "offscreen_gl.h"
#include "package.h"
#include "render_gl.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"

namespace {

using namespace qx;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kSampleEnd = 8960;   // the sample's last drawn time, in hundredths
constexpr uint32_t kTimeStep = 37;      // hundredths between the frames of the walk
constexpr uint32_t kOpeningFirst = 300;   // the browser's timed window, in hundredths
constexpr uint32_t kOpeningLast = 800;

// Frames at first, first + kTimeStep, ... up to last, then from first again.
void sampleFrames(benchmark::State& state, uint8_t kind, uint32_t first, uint32_t last) {
    OffscreenGl gl;
    if (!offscreenGlOpen(&gl, kWidth, kHeight)) {
        state.SkipWithError(offscreenGlError());
        return;
    }
    Package* package = packageOpen((benchBuildDirectory() + "demo/sample.dpk").c_str());
    if (!package) {
        offscreenGlClose(&gl);
        state.SkipWithError("build/demo/sample.dpk is missing");
        return;
    }
    renderGlSelect(kind);
    buildCosTable();
    buildMazeTiles();
    RenderCaps caps = renderCapsFromFeatures(glFeaturesQuery(), true, false, CapsLimits{});
    rendererInitialState();
    Timeline* timeline = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
    TiXmlDocument document;
    SceneSet set{};
    set.timeline = timeline;
    if (!loadDescriptionDocument(package, "demo.xmlz", &document) ||
        !buildSceneSet(&document, "demo.xmlz", package, &set, kBuildDemo, &caps, nullptr, nullptr)) {
        state.SkipWithError("the sample demo was refused");
    } else {
        uint32_t time = first;
        for (auto _ : state) {
            time = time + kTimeStep > last ? first : time + kTimeStep;
            benchmark::DoNotOptimize(renderFrame(set, time, kWidth, kHeight, 16.0f / 9.0f, &caps));
            glFinish();
        }
        state.SetItemsProcessed(state.iterations());
    }
    releaseSceneSet(&set);
    std::free(timeline);
    packageClose(package);
    renderGlRelease();
    renderGlSelect(kRenderGlFixed);
    offscreenGlClose(&gl);
}

void BM_SampleFramesFixed(benchmark::State& state) { sampleFrames(state, kRenderGlFixed, 0, kSampleEnd); }
void BM_SampleFramesShader(benchmark::State& state) { sampleFrames(state, kRenderGlShader, 0, kSampleEnd); }
void BM_SampleOpeningFramesFixed(benchmark::State& state) {
    sampleFrames(state, kRenderGlFixed, kOpeningFirst, kOpeningLast);
}
void BM_SampleOpeningFramesShader(benchmark::State& state) {
    sampleFrames(state, kRenderGlShader, kOpeningFirst, kOpeningLast);
}

BENCHMARK(BM_SampleFramesFixed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SampleFramesShader)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SampleOpeningFramesFixed)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SampleOpeningFramesShader)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}   // namespace
