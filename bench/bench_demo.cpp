// Building the sample demo the way the player does after Start: "loading.xmlz" in loading mode,
// then "demo.xmlz" in demo mode, from build/demo/sample.dpk, with every texture generated and
// uploaded and every mesh in buffer objects (Mesa's software renderer here). Target: under
// 2 s for both. Each document is read, inflated, parsed, checked and built in every iteration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_paths.h"
#include "description.h"
#include "files.h"
#include "offscreen_gl.h"
#include "package.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"

namespace {

using namespace qx;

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
    Package* package = packageOpen((benchBuildDirectory() + "demo/sample.dpk").c_str());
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

}   // namespace
