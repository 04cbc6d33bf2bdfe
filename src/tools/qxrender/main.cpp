// qxrender: draws frames of a demo package into PNG files. It builds the package's scene sets
// as the player does — "loading.xmlz" in loading mode, then "demo.xmlz" in demo mode — in an
// offscreen OpenGL context whose framebuffer object stands in for the window, clears colour and
// depth to black before each frame, draws it with renderFrame and writes the whole framebuffer
// as an 8-bit RGB PNG, top row first. No loading frames are drawn while the demo is built, so
// the frames depend on the package and the options only.
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture.h"
#include "description.h"
#include "files.h"
#include "log.h"
#include "offscreen_gl.h"
#include "package.h"
#include "qxrender.h"
#include "render_gl.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"

using namespace qx;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "qxrender: %s\n", message.c_str());
    return qxrender::kExitUnusable;
}

// Checks one document as every front end does, its problems on standard error, and builds the
// sound one into set; false when it cannot be used.
bool buildDocument(Package* package, const char* name, bool required, BuildMode mode, RenderCaps* caps, SceneSet* set,
                   TiXmlDocument* document) {
    std::vector<Problem> problems;
    const bool sound = descriptionCheckEntry(package, name, required, document, &problems);
    for (const Problem& problem : problems) std::fprintf(stderr, "%s\n", problemLine(problem).c_str());
    if (!sound || !packageHasEntry(package, name)) return false;
    // While the set is built, the engine's lines repeat what the check reported (a missing mesh
    // entry, an image that does not decode): only failures the check cannot know pass.
    LogCapture before{nullptr, nullptr};
    before = logCaptureSet(LogCapture{logKeepFailures, &before});
    const bool built = buildSceneSet(document, name, package, set, mode, caps, nullptr, nullptr);
    logCaptureSet(before);
    return built;
}

int drawFrames(const qxrender::Options& options, OffscreenGl* gl, SceneSet* set, RenderCaps* caps) {
    const uint32_t last_time = qxrender::timelineLastTime(*set->timeline);
    for (uint32_t time : options.times) {
        const std::string warning = qxrender::timePastEndWarning(time, last_time, options.loading);
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    }
    const qxrender::CaptureSource source{set, caps, gl, options.width, options.height, options.aspect};
    std::string error;
    const int status = qxrender::capturePngs(source, options.times, options.out_pattern, nullptr, &error);
    if (status == qxrender::kExitInterrupted) std::fprintf(stderr, "qxrender: interrupted\n");
    if (status == qxrender::kExitUnusable) return fail(error);
    return status;
}

}   // namespace

int main(int argc, char** argv) {
    qx::fileArgumentsUtf8(&argc, &argv);
    qxrender::Options options;
    std::string error;
    if (qxrender::parseOptions(argc, argv, &options, &error) != qxrender::kExitOk) {
        std::fprintf(stderr, "qxrender: %s\nusage: qxrender [options] PACKAGE (see qxrender --help)\n", error.c_str());
        return qxrender::kExitUsage;
    }
    if (options.help) {
        std::fputs(qxrender::usageText(), stdout);
        return qxrender::kExitOk;
    }
    if (options.version) {
        std::puts("qxrender (Quendrix Engine v0.256)");
        return qxrender::kExitOk;
    }

    // A capture that cannot be written fails before anything is built.
    qx::FileReplace video_output;
    const bool video = !options.video_path.empty();
    if (video && !qxrender::videoOutputOpen(options, &video_output, &error)) return fail(error);
    if (!video) qxrender::captureCatchInterrupts();

    Package* package = packageOpen(options.package.c_str());
    if (!package) return fail("cannot open package " + options.package);
    buildCosTable();

    OffscreenGl gl;
    if (!offscreenGlOpen(&gl, static_cast<int>(options.width), static_cast<int>(options.height))) {
        packageClose(package);
        return fail(std::string("no OpenGL context: ") + offscreenGlError());
    }
    if (!renderGlSelect(options.renderer)) {
        offscreenGlClose(&gl);
        packageClose(package);
        return fail(std::string("this build has no ") + renderGlKindName(options.renderer) + " renderer");
    }
    // The report's record, without its lines: the VBO switch on, no -forcepbo, lowered by --caps.
    RenderCaps caps = renderCapsFromFeatures(glFeaturesQuery(), true, false, options.caps);
    RenderCaps loading_caps = renderCapsLoadingCopy(caps);
    rendererInitialState();
    buildMazeTiles();

    // Both timelines live for the whole run; the loading one is reset at start, the demo one
    // by its build.
    Timeline* loading_timeline = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
    Timeline* demo_timeline = static_cast<Timeline*>(std::calloc(1, sizeof(Timeline)));
    if (!loading_timeline || !demo_timeline) return fail("out of memory");
    timelineReset(loading_timeline);
    TiXmlDocument loading_document, demo_document;
    SceneSet loading{}, demo{};
    loading.timeline = loading_timeline;
    demo.timeline = demo_timeline;

    const bool loading_built =
        buildDocument(package, "loading.xmlz", false, kBuildLoading, &loading_caps, &loading, &loading_document);
    int status = qxrender::kExitOk;
    if (options.loading) {
        status = loading_built ? drawFrames(options, &gl, &loading, &loading_caps)
                               : fail(options.package + ": no usable \"loading.xmlz\"");
    } else if (!buildDocument(package, "demo.xmlz", true, kBuildDemo, &caps, &demo, &demo_document)) {
        status = fail(options.package + ": no usable \"demo.xmlz\"");
    } else if (video) {
        status = qxrender::videoCaptureRun(options, &gl, &demo, &caps, descriptionMusicElement(&demo_document),
                                           &video_output);
    } else {
        status = drawFrames(options, &gl, &demo, &caps);
    }
    qx::fileReplaceDiscard(&video_output);
    // The sets' textures and buffers go before the context they live in.
    releaseSceneSet(&loading);
    releaseSceneSet(&demo);
    std::free(loading_timeline);
    std::free(demo_timeline);
    offscreenGlClose(&gl);
    packageClose(package);
    return status;
}
