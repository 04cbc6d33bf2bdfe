// Building the sample demo the way the player does after Start: "loading.xmlz" in loading mode,
// then "demo.xmlz" in demo mode, from build/demo/sample.dpk, with every texture generated and
// uploaded and every mesh in buffer objects (Mesa's software renderer here). Target: under
// 2 s for both. Each document is read, inflated, parsed, checked and built in every iteration.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

// build/demo/sample.dpk, found from this executable (build/bench).
std::string samplePackagePath() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "demo/sample.dpk";
    std::string path(exe, size_t(n));
    return qx::pathDirectory(path) + "demo/sample.dpk";
}

// Reads and builds one document into a fresh scene set; false when it is missing or refused.
bool buildDocument(Package* package, const char* name, BuildMode mode, RenderCaps* caps, Timeline* timeline) {
    TiXmlDocument document;
    if (!loadDescriptionDocument(package, name, &document)) return false;
    SceneSet set{};
    set.timeline = timeline;
    return buildSceneSet(&document, name, package, &set, mode, caps, nullptr, nullptr);
}

void BM_BuildSampleDemo(benchmark::State& state) {
    static OffscreenGl gl;
    if (!gl.context && !offscreenGlOpen(&gl, 640, 480)) {
        state.SkipWithError(offscreenGlError());
        return;
    }
    Package* package = packageOpen(samplePackagePath().c_str());
    if (!package) {
        state.SkipWithError("build/demo/sample.dpk is missing");
        return;
    }
    buildCosTable();
    buildMazeTiles();
    RenderCaps caps = renderCapsFromFeatures(glFeaturesQuery(), true, false, CapsLimits{});
    RenderCaps loading_caps = renderCapsLoadingCopy(caps);
    Timeline* loading_timeline = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
    Timeline* demo_timeline = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
    for (auto _ : state) {
        timelineReset(loading_timeline);
        bool built = buildDocument(package, "loading.xmlz", kBuildLoading, &loading_caps, loading_timeline) &&
                     buildDocument(package, "demo.xmlz", kBuildDemo, &caps, demo_timeline);
        if (!built) {
            state.SkipWithError("the sample demo was refused");
            break;
        }
    }
    std::free(loading_timeline);
    std::free(demo_timeline);
    packageClose(package);
}
BENCHMARK(BM_BuildSampleDemo)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sample's frames at 1280 x 720 (16:9) offscreen, one per iteration, the demo time
// advancing 1/60 s a frame through the first minute; glFinish makes each frame's drawing count.
// The argument is the renderer (render_gl.h: 0 fixed function, 1 shader). bench/web_bench.sh
// sets these beside the browser's frame rate.
void BM_SampleFrames1280x720(benchmark::State& state) {
    static OffscreenGl gl;
    if (!gl.context && !offscreenGlOpen(&gl, 1280, 720)) {
        state.SkipWithError(offscreenGlError());
        return;
    }
    Package* package = packageOpen(samplePackagePath().c_str());
    if (!package) {
        state.SkipWithError("build/demo/sample.dpk is missing");
        return;
    }
    buildCosTable();
    buildMazeTiles();
    if (!renderGlSelect(static_cast<uint8_t>(state.range(0)))) {
        state.SkipWithError("this build has no such renderer");
        packageClose(package);
        return;
    }
    rendererInitialState();
    RenderCaps caps = renderCapsFromFeatures(glFeaturesQuery(), true, false, CapsLimits{});
    Timeline* timeline = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
    TiXmlDocument document;
    SceneSet set{};
    set.timeline = timeline;
    if (!loadDescriptionDocument(package, "demo.xmlz", &document) ||
        !buildSceneSet(&document, "demo.xmlz", package, &set, kBuildDemo, &caps, nullptr, nullptr)) {
        state.SkipWithError("the sample demo was refused");
    } else {
        uint32_t frame = 0;
        for (auto _ : state) {
            renderFrame(set, (frame * 100 / 60) % 6000, 1280, 720, 16.0f / 9.0f, &caps);
            glFinish();
            ++frame;
        }
    }
    releaseSceneSet(&set);
    std::free(timeline);
    packageClose(package);
    renderGlSelect(kRenderGlFixed);
}
BENCHMARK(BM_SampleFrames1280x720)->Arg(kRenderGlFixed)->Arg(kRenderGlShader)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}   // namespace
