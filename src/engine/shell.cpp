// The run sequence: banner, launcher, package, OpenGL window and report, loading scene, demo
// build with loading frames, music or tick clock, main loop, "Bye!".
#include <GL/glew.h>
#include <SDL.h>
#include <dirent.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio.h"
#include "description.h"
#include "package.h"
#include "shell.h"
#include "tables.h"
#include "textures.h"

namespace qx {
namespace {

constexpr int kEngineVersion = 256;
constexpr const char* kCaptionFormat = "Quendrix Engine v0.%d";   // banner, window and icon title

// Loading frames drawn while the demo is built.
struct LoadingFrames {
    const SceneSet* scene;       // the loading scene set; null when none was built (no frames)
    RenderCaps* caps;            // the loading copy of the capabilities
    uint32_t width;              // window pixels
    uint32_t height;             // window pixels
    float aspect;                // chosen screen shape
    LoadingGate gate;            // when the next frame is due, and the progress drawn so far
};

int drawSceneSet(const SceneSet& set, uint32_t time, uint32_t width, uint32_t height, float aspect,
                 RenderCaps* caps) {
    return renderFrame(set, time, width, height, aspect, caps);
}

// Called by the demo build after every item.
void loadingStep(uint32_t built, uint32_t total, void* user) {
    LoadingFrames* frames = static_cast<LoadingFrames*>(user);
    uint32_t progress = 0;
    if (!frames->scene || !loadingGateStep(&frames->gate, built, total, SDL_GetTicks(), &progress)) return;
    drawSceneSet(*frames->scene, progress, frames->width, frames->height, frames->aspect, frames->caps);
    SDL_GL_SwapBuffers();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    frames->gate.last_frame_ticks = SDL_GetTicks();
}

// Reads and builds one description; false (the set left empty) when it is missing or refused.
bool loadSceneSet(Package* package, const char* name, TiXmlDocument* document, SceneSet* set, BuildMode mode,
                  RenderCaps* caps, LoadingFrames* frames) {
    if (!loadDescriptionDocument(package, name, document)) return false;
    return buildSceneSet(document, name, package, set, mode, caps, mode == kBuildDemo ? loadingStep : nullptr,
                         frames);
}

// The tables released with the scene set; the others stay until the process ends.
void destroyDrawingTables(SceneSet* set) {
    ObjectTable** tables[] = {&set->scenes, &set->curves, &set->materials, &set->lights};
    for (ObjectTable** table : tables) {
        if (*table) tableDestroy(*table);
        *table = nullptr;
    }
}

// Zeroed, so a demo timeline that no document filled reads as empty: the demo ends at once.
Timeline* timelineAllocate() { return static_cast<Timeline*>(std::calloc(1, sizeof(Timeline))); }

// A run that ends before the main loop frees both timelines.
void freeTimelines(Timeline* loading, Timeline* demo) {
    std::free(loading);
    std::free(demo);
}

// The main loop: frames until the timeline ends (benchmark line) or Escape. A quit request
// ends the process at once. The loop closes the package.
void mainLoop(const SceneSet& demo, Package* package, DemoClock clock, uint32_t width, uint32_t height,
              float aspect, RenderCaps* caps) {
    uint32_t frames = 0;
    for (;;) {
        if (drawSceneSet(demo, demoClockTime(clock), width, height, aspect, caps) == 0) {
            packageClose(package);
            logLine("Benchmark result: %.2f fps", benchmarkFps(frames, clock.demo_ms));
            return;
        }
        ++frames;
        const Uint8* keys = SDL_GetKeyState(nullptr);
        SDL_Event event;
        if (SDL_PollEvent(&event) && event.type == SDL_QUIT) std::_Exit(0);
        if (keys[SDLK_ESCAPE]) {
            packageClose(package);
            return;
        }
        SDL_GL_SwapBuffers();
        if (clock.mode == kClockAudio) {
            const AudioSyncSnapshot sync = audioSyncRead();   // before the tick count
            demoClockUpdate(&clock, SDL_GetTicks(), sync.bytes_before, sync.callback_ticks);
        } else {
            demoClockUpdate(&clock, SDL_GetTicks(), 0, 0);
        }
    }
}

}  // namespace

const char* shellCaption() {
    static char caption[32];
    std::snprintf(caption, sizeof caption, kCaptionFormat, kEngineVersion);
    return caption;
}

std::string findPackageName(const char* dir) {
    DIR* scan = opendir(dir);
    if (!scan) return std::string();
    std::string found;
    while (const dirent* entry = readdir(scan)) {
        const size_t length = std::strlen(entry->d_name);
        if (length >= 3 && std::strcmp(entry->d_name + length - 3, "dpk") == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(scan);
    return found;
}

int shellRun(int argc, char** argv) {
    logOpen();
    logLine(kCaptionFormat, kEngineVersion);
    const char* caption = shellCaption();

    TiXmlDocument loading_document;
    TiXmlDocument demo_document;
    Timeline* loading_timeline = timelineAllocate();
    Timeline* demo_timeline = timelineAllocate();
    if (!loading_timeline || !demo_timeline) {
        logLine("Error: out of memory.");
        freeTimelines(loading_timeline, demo_timeline);
        return 1;
    }
    timelineReset(loading_timeline);
    RenderCaps caps = renderCapsDefaults();
    RenderCaps loading_caps = caps;

    LaunchOptions options = launchOptionsDefaults();
    switch (runLauncher(caption, &options)) {
        case kLauncherResultStart:
            break;
        case kLauncherResultQuit:
            logLine("Bye!");
            freeTimelines(loading_timeline, demo_timeline);
            SDL_Quit();
            return 0;
        case kLauncherResultImageError:
        case kLauncherResultNoWindow:
            freeTimelines(loading_timeline, demo_timeline);
            SDL_Quit();
            return 1;
    }

    const std::string package_name = findPackageName(".");
    if (package_name.empty()) {
        logLine("Sux... no dpk file.");
        freeTimelines(loading_timeline, demo_timeline);
        SDL_Quit();
        return 1;
    }
    logLine("Found %s.", package_name.c_str());
    Package* package = packageOpen(package_name.c_str());
    if (!package) {
        logLine("Error: cannot open package %s!", package_name.c_str());
        freeTimelines(loading_timeline, demo_timeline);
        SDL_Quit();
        return 1;
    }

    logLine("Starting the demo.");
    buildCosTable();

    const uint32_t width = kResolutions[options.resolution].width;
    const uint32_t height = kResolutions[options.resolution].height;
    const float aspect = kAspects[options.aspect];
    if (!openGlWindow(width, height, options)) {
        packageClose(package);
        freeTimelines(loading_timeline, demo_timeline);
        return 0;
    }
    if (!reportCapabilities(argc, argv, options, &caps, &loading_caps)) {
        packageClose(package);
        freeTimelines(loading_timeline, demo_timeline);
        SDL_Quit();
        return 1;
    }
    setInitialGlState();

    buildMazeTiles();
    if (options.fullscreen == kSwitchOn) SDL_ShowCursor(SDL_DISABLE);

    SceneSet loading{};
    loading.timeline = loading_timeline;
    const bool loading_built = loadSceneSet(package, "loading.xmlz", &loading_document, &loading, kBuildLoading,
                                            &loading_caps, nullptr);

    LoadingFrames frames{loading_built ? &loading : nullptr, &loading_caps, width, height, aspect, {SDL_GetTicks(), 0}};
    SceneSet demo{};
    demo.timeline = demo_timeline;
    const bool demo_built = loadSceneSet(package, "demo.xmlz", &demo_document, &demo, kBuildDemo, &caps, &frames);

    // The music element of the document read last.
    const TiXmlElement* music = demo_built      ? findMusicElement(&demo_document)
                                : loading_built ? findMusicElement(&loading_document)
                                                : nullptr;
    DemoClock clock{};
    switch (openMusic(music, options.music)) {
        case kMusicStarted: {
            const uint32_t callback_ticks = audioSyncRead().callback_ticks;
            clock = demoClockStartAudio(SDL_GetTicks(), callback_ticks);
            break;
        }
        case kMusicNone:
            audioSyncResetBytes();
            clock = demoClockStartTicks(SDL_GetTicks());
            break;
        case kMusicFatal:
            releaseSceneSet(&loading);
            releaseSceneSet(&demo);
            packageClose(package);
            freeTimelines(loading_timeline, demo_timeline);
            SDL_Quit();
            return 1;
    }

    std::free(loading_timeline);
    if (loading_built) destroyDrawingTables(&loading);

    mainLoop(demo, package, clock, width, height, aspect, &caps);

    logLine("Bye!");
    logClose();
    std::free(demo_timeline);
    destroyDrawingTables(&demo);
    // What both sets still own (textures, meshes, models) goes while the context is current.
    releaseSceneSet(&demo);
    releaseSceneSet(&loading);
    SDL_Quit();
    return 0;
}

}  // namespace qx
