// qxplayer in the browser: the shell's session driven one phase per browser frame
// (emscripten_set_main_loop), with the page (index.html, written by qxpack web) as its host.
//
// The page fetches the package and its music into the module's file system and starts the
// program with the player's own command line, e.g.
//
//   --no-launcher --size 1280x720 --aspect 16:9 demo.dpk
//
// optionally preceded by "--frame-at T" (hundredths of a second, as the renderer and qxrender
// --time count): then only the frame at that demo time is drawn,
// at the window's own aspect ratio, without music, and the page is told "frame".
//
// The page is told what happens through Module.qxEvent(kind, status): "loading" (a loading
// frame has been drawn: once before the demo build and once after each of its slices),
// "playing" (the first demo frame is next), "ended" (the main loop ended: timeline or Escape; status the number of
// frames shown, 0 for a demo that had nothing to show), "failed"
// (the run ended before its main loop; the status the native player exits with), "frame"
// (the frame of --frame-at is drawn). In the main loop the demo time follows the music as the
// page hears it: Module.qxAudioMs() gives the position of the sample being played now, in
// milliseconds (negative while nothing plays yet); it maps the buffers SDL queues back to the
// music through qxWebAudioBytes.
#include <SDL.h>
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "log.h"
#include "package.h"
#include "render_gl.h"
#include "shell.h"
#include "shell_command.h"

namespace {

enum WebPhase {
    kWebLoadingFrame = 0,   // draw the loading scene at 0%, so that it shows while the check runs
    kWebBuildBegin = 1,     // read and check the demo's description
    kWebBuild = 2,          // a slice of the demo build, then a loading frame; at its end the music, the clock
    kWebMain = 3,           // one main-loop frame per browser frame
    kWebFrameAt = 4,        // --frame-at: the demo build in one go, then the one frame
};

// Milliseconds of each browser frame given to the demo build; the loading frame drawn after it
// and the browser's own work take the rest.
constexpr uint32_t kWebBuildSliceMs = 30;

struct WebRun {
    qx::ShellSession* session;   // null once the run has ended
    WebPhase phase;
    bool frame_at;               // --frame-at given
    uint32_t frame_ms;           // its demo time in milliseconds
};

WebRun g_run;   // the one run of this page

void webEvent(const char* kind, int status) {
    EM_ASM({ if (Module.qxEvent) Module.qxEvent(UTF8ToString($0), $1); }, kind, status);
}

// The page's audio clock: milliseconds of music played at this moment, or -1.
int webAudioMs() {
    return EM_ASM_INT({ return Module.qxAudioMs ? Math.floor(Module.qxAudioMs()) : -1; });
}

void webEnd(const char* kind, int status) {
    g_run.session = nullptr;
    emscripten_cancel_main_loop();
    webEvent(kind, status);
}

void webStep() {
    int status = 0;
    switch (g_run.phase) {
        case kWebLoadingFrame:
            webEvent("loading", static_cast<int>(qx::shellSessionLoadingFrame(g_run.session)));
            g_run.phase = kWebBuildBegin;
            return;
        case kWebBuildBegin:
            qx::shellSessionBuildBegin(g_run.session);
            g_run.phase = kWebBuild;
            return;
        case kWebBuild:
            // The browser shows the canvas only once control comes back to it: the loading frame
            // drawn after each slice is what it shows while the demo builds.
            if (qx::shellSessionBuildSlice(g_run.session, kWebBuildSliceMs)) {
                webEvent("loading", static_cast<int>(qx::shellSessionLoadingFrame(g_run.session)));
                return;
            }
            if (!qx::shellSessionBuildFinish(g_run.session, &status)) {
                webEnd("failed", status);
                return;
            }
            g_run.phase = kWebMain;
            webEvent("playing", 0);
            return;
        case kWebFrameAt: {
            if (!qx::shellSessionBuild(g_run.session, &status)) {
                webEnd("failed", status);
                return;
            }
            qx::MainLoop* loop = qx::shellSessionLoop(g_run.session);
            loop->clock = qx::DemoClock{qx::kClockTicks, 0, g_run.frame_ms};
            loop->aspect = static_cast<float>(loop->width) / static_cast<float>(loop->height);
            qx::mainLoopStep(loop);
            webEnd("frame", 0);
            return;
        }
        case kWebMain: {
            qx::MainLoop* loop = qx::shellSessionLoop(g_run.session);
            if (loop->clock.mode == qx::kClockAudio) {
                const int heard = webAudioMs();
                loop->clock.demo_ms = heard > 0 ? static_cast<uint32_t>(heard) : 0;
            }
            if (qx::mainLoopStep(loop)) return;
            const int frames = static_cast<int>(loop->frames);
            qx::shellSessionClose(g_run.session);
            webEnd("ended", frames);
            return;
        }
    }
}

// A package comes over the network, where a download cut short is common: every entry of its
// table must lie inside the file before anything is built. False after one line naming what
// is wrong (the reader's own line for the entry, then the verdict).
bool webPackageWhole(const std::string& path) {
    qx::Package* package = qx::packageOpen(path.c_str());
    if (!package) return true;   // the run says itself that it cannot open it
    std::vector<qx::PackageEntry> entries;
    bool whole = qx::packageReadTable(package, &entries);
    for (const qx::PackageEntry& entry : entries) whole = qx::packageEntryInside(package, entry) && whole;
    qx::packageClose(package);
    if (!whole) qx::logLine("Error: %s is cut short or damaged: download it again.", path.c_str());
    return whole;
}

}   // namespace

// emscripten's SDL has no SDL_EventState; its one caller, the launcher, never runs here (the
// page starts the player with --no-launcher). Event filtering is not asked of this build.
extern "C" Uint8 SDL_EventState(Uint32, int state) { return static_cast<Uint8>(state); }

// Bytes of music decoded so far, including the buffer of the latest audio callback.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t qxWebAudioBytes() { return qx::audioSyncBytesTotal(); }

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    g_run = WebRun{nullptr, kWebLoadingFrame, false, 0};
    if (args.size() >= 3 && std::strcmp(args[1], "--frame-at") == 0) {
        g_run.frame_at = true;
        g_run.frame_ms = static_cast<uint32_t>(std::strtoul(args[2], nullptr, 10)) * 10;
        g_run.phase = kWebFrameAt;
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    const int count = static_cast<int>(args.size());
    qx::PlayerCommand command = qx::commandLineParse(count, args.data());
    // WebGL has only the shader renderer.
    command.renderer = qx::kRenderGlShader;
    int status = 0;
    if (!command.path.empty() && !webPackageWhole(command.path)) {
        webEvent("failed", 1);
        return 1;
    }
    if (qx::shellCommandAnswer(command, &status)) {
        webEvent("failed", status);
        return status;
    }
    g_run.session = qx::shellSessionOpen(command, count, args.data(), &status);
    if (!g_run.session) {
        webEvent("failed", status);
        return status;
    }
    // Browser frames from now on; main returns and the runtime stays.
    emscripten_set_main_loop(webStep, 0, 0);
    return 0;
}
