// The run sequence: banner, launcher, package, OpenGL window and report, loading scene, demo
// build with loading frames, music or tick clock, main loop, "Bye!".
#include "render_gl.h"
#include <SDL.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "audio.h"
#include "description.h"
#include "files.h"
#include "log.h"
#include "package.h"
#include "shell.h"
#include "shell_clock.h"
#include "shell_command.h"
#include "shell_gl.h"
#include "shell_launcher.h"
#include "tables.h"
#include "textures.h"

#ifdef __EMSCRIPTEN__
// emscripten's SDL implements SDL 1.2's keyboard state (indexed by key symbol) but its headers
// only declare the newer name.
extern "C" Uint8* SDL_GetKeyState(int* numkeys);
#endif

namespace qx {
namespace {

constexpr int kEngineVersion = 256;
constexpr const char* kCaptionFormat = "Quendrix Engine v0.%d";   // banner, window and icon title

// Reads and builds the loading scene; false (the set left empty) when it is missing or refused.
bool buildLoadingSet(Package* package, TiXmlDocument* document, SceneSet* set, RenderCaps* caps) {
    const char* name = "loading.xmlz";
    return loadDescriptionDocument(package, name, document) &&
           buildSceneSet(document, name, package, set, kBuildLoading, caps, nullptr, nullptr);
}

// The tables released with the scene set; the others stay until the process ends.
void releaseDrawingTables(SceneSet* set) {
    ObjectTable** tables[] = {&set->scenes, &set->curves, &set->materials, &set->lights};
    for (ObjectTable** table : tables) {
        if (*table) tableDestroy(*table);
        *table = nullptr;
    }
}

// A package whose "demo.xmlz" is there but could not be built (its line has been printed), or
// whose table is cut short before it: the run has failed. Without one the run goes on with an
// empty demo, as the format allows.
bool demoUnusable(Package* package) {
    PackageEntry entry;
    switch (packageLookup(package, "demo.xmlz", &entry)) {
        case kPackageEntryFound: return true;
        case kPackageEntryMissing: return false;
        case kPackageTableCut: logLine("Error: %s.", packageReadFault(package, "demo.xmlz").c_str()); return true;
    }
    return true;
}

// Zeroed, so a demo timeline that no document filled reads as empty: the demo ends at once.
Timeline* timelineAllocate() { return static_cast<Timeline*>(std::calloc(1, sizeof(Timeline))); }

// What a run has taken so far; runEnd gives it back on every way out, early or at the end.
struct RunHold {
    Timeline* loading_timeline = nullptr;   // freed (the run frees the loading one before its main loop)
    Timeline* demo_timeline = nullptr;
    Package* package = nullptr;             // closed (the main loop closes it itself)
    SceneSet* loading = nullptr;            // released while the context is still current
    SceneSet* demo = nullptr;
    bool sdl = false;                       // SDL is initialised: SDL_Quit
};

int runEnd(RunHold* hold, int status) {
    if (hold->demo) releaseSceneSet(hold->demo);
    if (hold->loading) releaseSceneSet(hold->loading);
    if (hold->package) packageClose(hold->package);
    std::free(hold->loading_timeline);
    std::free(hold->demo_timeline);
    if (hold->sdl) SDL_Quit();
    return status;
}

// The clock at demo time 0 again: the music from its start, or the tick clock from now.
DemoClock restartClock(const DemoClock& clock) {
    if (clock.mode == kClockAudio && audioSeek(0)) return demoClockStartAudio(SDL_GetTicks(), 0);
    return demoClockStartTicks(SDL_GetTicks());
}

}   // namespace

bool mainLoopStep(MainLoop* loop) {
    DemoClock& clock = loop->clock;
    if (renderFrame(*loop->demo, demoClockTime(clock), loop->width, loop->height, loop->aspect, loop->caps) == 0) {
        // --loop: the demo starts again from time 0 (music from its start); the frame of
        // this call is not shown, and no benchmark line is printed until Escape.
        if (loop->loop && clock.demo_ms > 0) {
            clock = restartClock(clock);
            return true;
        }
        packageClose(loop->package);
        logLine("Benchmark result: %.2f fps", demoClockFps(loop->frames, clock.demo_ms));
        return false;
    }
    ++loop->frames;
    switch (shellInputPoll()) {
        case kShellInputQuit: std::_Exit(0);
        case kShellInputEscape: packageClose(loop->package); return false;
        case kShellInputNone: break;
    }
    swapGlWindow();
    if (clock.mode == kClockAudio) {
        const AudioSyncSnapshot sync = audioSyncRead();   // before the tick count
        demoClockUpdate(&clock, SDL_GetTicks(), sync.bytes_before, sync.callback_ticks);
    } else {
        demoClockUpdate(&clock, SDL_GetTicks(), 0, 0);
    }
    return true;
}

void loadingFrameStep(uint32_t built, uint32_t total, void* user) {
    LoadingFrames* frames = static_cast<LoadingFrames*>(user);
    uint32_t progress = 0;
    if (!frames->scene || !loadingGateStep(&frames->gate, built, total, SDL_GetTicks(), &progress)) return;
    renderFrame(*frames->scene, progress, frames->width, frames->height, frames->aspect, frames->caps);
    swapGlWindow();
    renderGlClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    frames->gate.last_frame_ticks = SDL_GetTicks();
}

const char* shellCaption() {
    static char caption[32];
    std::snprintf(caption, sizeof caption, kCaptionFormat, kEngineVersion);
    return caption;
}

std::string shellFindPackage(const char* dir) {
    std::vector<std::string> names;
    if (!fileListDirectory(dir, &names)) return std::string();
    for (const std::string& name : names)
        if (name.size() >= 3 && name.compare(name.size() - 3, 3, "dpk") == 0) return name;
    return std::string();
}

bool shellVideoInit() {
#if !defined(QX_PLATFORM_WINDOWS) && !defined(__EMSCRIPTEN__)   // X11 is the one display here
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || !*driver) {
        if (!display || !*display) {
            logLine("Error: no display to open a window on (DISPLAY is not set).");
            return false;
        }
        // X11 or nothing: SDL would otherwise go on to drivers that cannot show OpenGL, down to
        // drawing in the terminal.
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
#endif
    // An X server can refuse one of the connections SDL opens while it is busy with another
    // client: what a later SDL_SetVideoMode would try again is tried again here, a few times.
    bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
    for (int attempt = 1; !video && attempt < 4; ++attempt) {
        SDL_Delay(100 * attempt);
        video = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    if (!video) {
        logLine("Error: no display to open a window on (%s).", SDL_GetError());
        return false;
    }
    char name[32] = "";
    SDL_VideoDriverName(name, sizeof name);
    for (const char* text_mode : {"aalib", "caca"}) {
        if (std::strcmp(name, text_mode) == 0) {
            logLine("Error: no display to open a window on (SDL offers only its text-mode driver %s).", name);
            SDL_Quit();
            return false;
        }
    }
    return true;
}

ShellInput shellInputPoll() {
    if (const uint32_t delay = shellInputTestDelay()) SDL_Delay(delay);
    ShellInput input = kShellInputNone;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) return kShellInputQuit;
        if (event.type != SDL_KEYDOWN) continue;
        if (shellInputQuitKey(event.key.keysym.sym, event.key.keysym.mod)) return kShellInputQuit;
        if (event.key.keysym.sym == SDLK_ESCAPE) input = kShellInputEscape;
    }
    if (SDL_GetKeyState(nullptr)[SDLK_ESCAPE]) input = kShellInputEscape;
    return input;
}

bool shellInputQuitKey(int sdl_key, int sdl_modifiers) { return sdl_key == SDLK_F4 && (sdl_modifiers & KMOD_ALT); }

uint32_t shellInputTestDelay() {
    static const uint32_t delay = [] {
        const char* text = std::getenv("QX_TEST_FRAME_MS");
        const long ms = text ? std::strtol(text, nullptr, 10) : 0;
        return ms > 0 && ms <= 10000 ? uint32_t(ms) : 0u;
    }();
    return delay;
}

namespace {

// What one run plays and how it starts: the classic run and the command line's play mode.
struct RunPlan {
    bool launcher;           // show the launcher (preset with options) before anything else
    LaunchOptions options;   // the launcher's start choice, or the choice itself without it
    uint32_t width;          // window pixels when there is no launcher
    uint32_t height;
    std::string search_dir;   // directory whose first package is played; empty when package is set
    std::string package;      // the package file itself; empty: found in search_dir
    bool force_pbo;           // -forcepbo
    bool loop;                // --loop
    uint8_t renderer;         // --renderer: RenderGlKind
};

}   // namespace

// One run's state from the banner to "Bye!", kept between the phases (and browser frames).
struct ShellSession {
    RunPlan plan;
    RunHold hold;
    TiXmlDocument loading_document;
    TiXmlDocument demo_document;
    RenderCaps caps;
    RenderCaps loading_caps;
    LaunchOptions options;
    std::string package_name;   // the package played, as opened
    uint32_t width;             // window pixels
    uint32_t height;
    float aspect;               // chosen screen shape
    SceneSet loading;
    SceneSet demo;
    bool loading_built;
    LoadingFrames frames;
    SceneSetBuild* demo_build;   // the demo build under way; null before it, once done, or refused
    MainLoop loop;
};

namespace {

// Ends a session early: what it holds is given back, the status returned.
int sessionEnd(ShellSession* session, int status) {
    sceneSetBuildFinish(session->demo_build);
    status = runEnd(&session->hold, status);
    delete session;
    return status;
}

// Banner, launcher, package, window, capability report, loading scene. Null with *status set
// when the run ends there.
ShellSession* sessionOpen(const RunPlan& plan, int* status) {
    logOpen();
    logLine(kCaptionFormat, kEngineVersion);
    const char* caption = shellCaption();

    ShellSession* session = new ShellSession{};
    session->plan = plan;
    RunHold& hold = session->hold;
    hold.loading_timeline = timelineAllocate();
    hold.demo_timeline = timelineAllocate();
    if (!hold.loading_timeline || !hold.demo_timeline) {
        logLine("Error: out of memory.");
        *status = sessionEnd(session, 1);
        return nullptr;
    }
    timelineReset(hold.loading_timeline);
    session->caps = renderCapsDefaults();
    session->loading_caps = session->caps;

    LaunchOptions& options = session->options;
    options = plan.options;
    hold.sdl = true;
    if (plan.launcher) {
        switch (runLauncher(caption, &options)) {
            case kLauncherResultStart: break;
            case kLauncherResultQuit:
                logLine("Bye!");
                *status = sessionEnd(session, 0);
                return nullptr;
            case kLauncherResultImageError:
            case kLauncherResultNoWindow: *status = sessionEnd(session, 1); return nullptr;
        }
    } else {
        if (!shellVideoInit()) {
            *status = sessionEnd(session, 1);
            return nullptr;
        }
        SDL_WM_SetCaption(caption, caption);
    }

    std::string& package_name = session->package_name;
    package_name = plan.package;
    if (package_name.empty()) {
        const std::string found = shellFindPackage(plan.search_dir.c_str());
        if (found.empty()) {
            logLine("Sux... no dpk file.");
            *status = sessionEnd(session, 1);
            return nullptr;
        }
        package_name = pathJoin(plan.search_dir, found);
    }
    logLine("Found %s.", package_name.c_str());
    hold.package = packageOpen(package_name.c_str());
    if (!hold.package) {
        logLine("Error: cannot open package %s!", package_name.c_str());
        *status = sessionEnd(session, 1);
        return nullptr;
    }

    logLine("Starting the demo.");
    buildCosTable();

    session->width = plan.launcher ? kResolutions[options.resolution].width : plan.width;
    session->height = plan.launcher ? kResolutions[options.resolution].height : plan.height;
    session->aspect = kAspects[options.aspect];
    // A window that cannot be opened has been reported and SDL shut down: the run has failed.
    if (!openGlWindow(session->width, session->height, options)) {
        *status = sessionEnd(session, 1);
        return nullptr;
    }
    if (!reportCapabilities(plan.force_pbo, plan.renderer, options, &session->caps, &session->loading_caps)) {
        *status = sessionEnd(session, 1);
        return nullptr;
    }
    setInitialGlState();

    buildMazeTiles();
    if (options.fullscreen == kSwitchOn) SDL_ShowCursor(SDL_DISABLE);

    session->loading.timeline = hold.loading_timeline;
    hold.loading = &session->loading;
    session->loading_built =
        buildLoadingSet(hold.package, &session->loading_document, &session->loading, &session->loading_caps);
    return session;
}

}   // namespace

namespace {

// Starts the demo build; step runs after every item (with the session's loading frames).
void sessionBuildBegin(ShellSession* session, LoadingStep step) {
    RunHold& hold = session->hold;
    session->frames = LoadingFrames{session->loading_built ? &session->loading : nullptr,
                                    &session->loading_caps,
                                    session->width,
                                    session->height,
                                    session->aspect,
                                    {SDL_GetTicks(), 0}};
    session->demo.timeline = hold.demo_timeline;
    hold.demo = &session->demo;
    const char* name = "demo.xmlz";
    if (!loadDescriptionDocument(hold.package, name, &session->demo_document)) return;
    session->demo_build = sceneSetBuildBegin(&session->demo_document, name, hold.package, &session->demo, kBuildDemo,
                                             &session->caps, step, &session->frames);
}

}   // namespace

bool shellSessionBuild(ShellSession* session, int* status) {
    sessionBuildBegin(session, loadingFrameStep);
    while (session->demo_build && sceneSetBuildStep(session->demo_build)) {
    }
    return shellSessionBuildFinish(session, status);
}

void shellSessionBuildBegin(ShellSession* session) { sessionBuildBegin(session, nullptr); }

bool shellSessionBuildSlice(ShellSession* session, uint32_t budget_ms) {
    const uint32_t start = SDL_GetTicks();
    while (session->demo_build && sceneSetBuildStep(session->demo_build))
        if (SDL_GetTicks() - start >= budget_ms) return true;
    return false;
}

bool shellSessionBuildFinish(ShellSession* session, int* status) {
    RunHold& hold = session->hold;
    const bool demo_built = session->demo_build != nullptr;
    sceneSetBuildFinish(session->demo_build);
    session->demo_build = nullptr;
    if (!demo_built && demoUnusable(hold.package)) {
        *status = sessionEnd(session, 1);
        return false;
    }

    // The music element of the document read last.
    const TiXmlElement* music = demo_built               ? descriptionMusicElement(&session->demo_document)
                                : session->loading_built ? descriptionMusicElement(&session->loading_document)
                                                         : nullptr;
    DemoClock clock{};
    // The music lies beside the package: for a package found in the current directory that is
    // the current directory itself.
    switch (openMusic(music, session->options.music, pathDirectory(session->package_name).c_str())) {
        case kMusicStarted: {
            const uint32_t callback_ticks = audioSyncRead().callback_ticks;
            clock = demoClockStartAudio(SDL_GetTicks(), callback_ticks);
            break;
        }
        case kMusicNone:
            audioSyncResetBytes();
            clock = demoClockStartTicks(SDL_GetTicks());
            break;
        case kMusicFatal: *status = sessionEnd(session, 1); return false;
    }

    std::free(hold.loading_timeline);
    hold.loading_timeline = nullptr;
    if (session->loading_built) releaseDrawingTables(&session->loading);

    session->loop = MainLoop{&session->demo, hold.package, clock,        session->width, session->height,
                             session->aspect, &session->caps, session->plan.loop, 0};
    return true;
}

MainLoop* shellSessionLoop(ShellSession* session) { return &session->loop; }

uint32_t shellSessionLoadingFrame(ShellSession* session) {
    if (!session->loading_built) return 0;
    uint32_t built = 0;
    uint32_t total = 0;
    if (session->demo_build) sceneSetBuildProgress(session->demo_build, &built, &total);
    const uint32_t progress = loadingGateAdvance(&session->frames.gate, built, total);
    renderFrame(session->loading, progress, session->width, session->height, session->aspect, &session->loading_caps);
    swapGlWindow();
    return progress;
}

int shellSessionClose(ShellSession* session) {
    session->hold.package = nullptr;
    logLine("Bye!");
    logClose();
    releaseDrawingTables(&session->demo);
    // What both sets still own (textures, meshes, models) goes while the context is current.
    return sessionEnd(session, 0);
}

bool shellCommandAnswer(const PlayerCommand& command, int* status) {
    switch (command.mode) {
        case kPlayerHelp: logOpen(); logLinesTo(kLogToStdout, commandLineHelp()); *status = 0; return true;
        case kPlayerVersion: logOpen(); logLineTo(kLogToStdout, "qxplayer 0.%d", kEngineVersion); *status = 0; return true;
        case kPlayerUsageError:
            logOpen();
            logLineTo(kLogToStderr, "%s", commandLineUsageLine(command).c_str());
            *status = 2;
            return true;
        case kPlayerClassic:
        case kPlayerPlay:
        case kPlayerPreview: break;
    }
    const FileInfo given = fileStat(command.path);
    if (!command.path.empty() && !given.exists) {
        logOpen();
        logLineTo(kLogToStderr, "qxplayer: %s: no such file or directory", command.path.c_str());
        *status = 1;
        return true;
    }
    return false;
}

ShellSession* shellSessionOpen(const PlayerCommand& command, int argc, char** argv, int* status) {
    RunPlan plan{};
    plan.launcher = !command.no_launcher;
    plan.options =
        plan.launcher ? commandLineLaunchPreset(command) : commandLineLaunchDirect(command, &plan.width, &plan.height);
    plan.force_pbo = command.mode == kPlayerClassic ? commandLineForcePbo(argc, argv) : command.force_pbo;
    plan.loop = command.loop;
    plan.renderer = command.renderer;
    const FileInfo given = fileStat(command.path);
    if (command.path.empty()) {
        plan.search_dir = ".";
    } else if (given.directory) {
        plan.search_dir = command.path;
    } else {
        plan.package = command.path;
    }
    return sessionOpen(plan, status);
}

int shellRun(const PlayerCommand& command, int argc, char** argv) {
    int status = 0;
    ShellSession* session = shellSessionOpen(command, argc, argv, &status);
    if (!session || !shellSessionBuild(session, &status)) return status;
    while (mainLoopStep(shellSessionLoop(session))) {
    }
    return shellSessionClose(session);
}
}   // namespace qx
