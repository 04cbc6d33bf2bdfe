// The preview's reload of the sample demo, from the moment a changed file is noticed to the
// first frame of the new demo at 1024 x 768: the files polled once more, the source directory
// assembled in memory (descriptions compiled, meshes taken from the conversion cache as the
// preview keeps them, images read), both documents checked, the old demo released, the new one
// built, and a frame drawn and finished. Target: at most 300 ms. The change itself is noticed
// at the next poll, at most 100 ms after it is written.
#include <benchmark/benchmark.h>
#include <GL/glew.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_paths.h"
#include "files.h"
#include "offscreen_gl.h"
#include "preview.h"
#include "renderer.h"
#include "source_dir.h"
#include "tables.h"
#include "textures.h"

namespace {

using namespace qx;

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;

bool readText(const std::string& path, std::string* text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, got);
    std::fclose(file);
    return true;
}

bool writeText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

void BM_PreviewReloadSample(benchmark::State& state) {
    static OffscreenGl gl;
    if (!gl.context && !offscreenGlOpen(&gl, int(kWidth), int(kHeight))) {
        state.SkipWithError(offscreenGlError());
        return;
    }
    // A copy of the sample's source directory, edited as an author would edit it.
    char pattern[] = "/tmp/qxbench-XXXXXX";
    const char* made = mkdtemp(pattern);
    const std::string dir = made ? made : "";
    if (dir.empty() || std::system(("cp -r '" + benchBuildDirectory() + "demo/source/.' '" + dir + "'").c_str()) != 0) {
        state.SkipWithError("build/demo/source is missing");
        return;
    }
    std::string demo_xml;
    readText(dir + "/demo.xml", &demo_xml);
    const std::string colour = "value=\"0.45\"";   // the Dawn fog's red
    const size_t at = demo_xml.find(colour);
    if (at == std::string::npos) {
        state.SkipWithError("the sample's Dawn fog colour is not where it was");
        return;
    }

    buildCosTable();
    buildMazeTiles();
    RenderCaps caps = renderCapsFromFeatures(glFeaturesQuery(), true, false, CapsLimits{});
    rendererInitialState();
    previewSetDirectoryAssembler(sourceDirAssemble);
    PreviewSource source;
    std::string error;
    previewSourceResolve(dir, &source, &error);
    PreviewDemo demo{};
    std::vector<Problem> problems;
    if (!previewDemoBuild(source, &caps, nullptr, &demo, &problems)) {
        state.SkipWithError("the sample demo was refused");
        return;
    }
    std::vector<PreviewWatchedFile> watch = previewWatchScan(source, demo.music_path);

    bool toggle = false;
    for (auto _ : state) {
        state.PauseTiming();
        toggle = !toggle;
        std::string edited = demo_xml;
        edited.replace(at, colour.size(), toggle ? "value=\"0.55\"" : colour);
        writeText(dir + "/demo.xml", edited);
        usleep(20000);   // a new modification time even on coarse clocks
        state.ResumeTiming();

        const std::vector<PreviewWatchedFile> now = previewWatchScan(source, demo.music_path);
        if (!previewWatchChanged(watch, now)) {
            state.SkipWithError("the change was not noticed");
            break;
        }
        watch = now;
        problems.clear();
        if (!previewDemoBuild(source, &caps, nullptr, &demo, &problems)) {
            state.SkipWithError("the edited sample was refused");
            break;
        }
        renderFrame(demo.set, 150, kWidth, kHeight, 4.0f / 3.0f, &caps);
        glFinish();
    }
    previewDemoRelease(&demo);
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_PreviewReloadSample)->Unit(benchmark::kMillisecond)->Iterations(10);

}   // namespace
