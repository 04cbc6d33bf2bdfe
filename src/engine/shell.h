// Player shell: the run sequence from banner to exit, the launcher window, the
// OpenGL window and capability report, and the main loop with the demo clock and the
// benchmark line.
//
//   PlayerCommand command = commandLineParse(argc, argv);
//   int status;
//   if (shellCommandAnswer(command, &status)) return status;   // help, version, usage, no such path
//   status = shellRun(command, argc, argv);                   // the player (the preview is its own room)
//
// Everything runs on the main thread; the only other thread is the audio callback.
#pragma once
#include <cstdint>
#include <string>

#include "log.h"
#include "renderer.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Launch options
// ---------------------------------------------------------------------------------------------

struct LaunchOptions {
    int resolution;     // 0..15, index into kResolutions; start 5 (1024 x 768)
    int aspect;         // 0..2, index into kAspects; start 0 (4:3)
    int fullscreen;     // 1 on, -1 off; start 1
    int antialiasing;   // 1 on, -1 off; start 1
    int music;          // 1 on, -1 off; start 1
    int vbo;            // 1 on, -1 off; start 1
};
// Switches are toggled by negation; "on" means exactly 1.
constexpr int kSwitchOn = 1;

LaunchOptions launchOptionsDefaults();

struct Resolution {
    uint32_t width;    // pixels
    uint32_t height;   // pixels
};
constexpr int kResolutionCount = 16;
constexpr int kAspectCount = 3;
extern const Resolution kResolutions[kResolutionCount];
extern const float kAspects[kAspectCount];   // 4/3, 16/9, 1.6 as floats

// The caption "Quendrix Engine v0.256": banner, window title and icon title.
const char* shellCaption();

// ---------------------------------------------------------------------------------------------
// Launcher window
// ---------------------------------------------------------------------------------------------
// A 313 x 384 plain SDL window drawn from five BMP images compiled into the program. It polls
// every 30 ms, reads the mouse, and redraws only when something visible changed.

constexpr int kLauncherWidth = 313;
constexpr int kLauncherHeight = 384;

// What one poll of the launcher decided (launcherStep).
enum LauncherAction {
    kLauncherIdle = 0,     // nothing visible changed
    kLauncherRedraw = 1,   // draw the window again from the state
    kLauncherStart = 2,    // the button was released on Start: the demo starts
};

// The launcher's loop state besides the options.
struct LauncherState {
    LaunchOptions options;   // the choice so far
    int drawn_resolution;    // resolution shown by the last drawing
    int drawn_aspect;        // aspect shown by the last drawing
    bool drawn_pressed;      // pressed state of the last drawing
    bool pressed;            // the mouse is held on Start (this poll)
    bool start_latch;        // armed by a press on Start, disarmed by a release elsewhere
    bool toggle_latch;       // set when a switch toggles: one press toggles once
};

// The state before the first poll: start options, drawn as the first drawing shows them.
LauncherState launcherStateInitial();
// The same from preset options (the command line's choices).
LauncherState launcherStateFrom(const LaunchOptions& options);
// One poll: mouse position in window pixels and whether the left button is down.
LauncherAction launcherStep(LauncherState* state, int x, int y, bool button_down);
// The row under the mouse in the resolution / aspect column, or -1.
int launcherResolutionRow(int y);
int launcherAspectRow(int y);
// True when (x, y) lies on the start button.
bool launcherOnStart(int x, int y);
// Selection frame tops and tick rows, for drawing (and for tests that read the window).
int launcherResolutionFrameY(int resolution);
int launcherAspectFrameY(int aspect);
int launcherTickY(int switch_index);   // 0 fullscreen, 1 antialiasing, 2 music, 3 VBO

enum LauncherResult {
    kLauncherResultStart = 0,        // options filled: go on with the demo
    kLauncherResultQuit = 1,         // the window was closed
    kLauncherResultImageError = 2,   // "error creating surface :-S" has been printed
    kLauncherResultNoWindow = 3,     // no window could be opened (no display); a line says why
};

// Initialises SDL video, opens the window with the caption, runs until Start or close. The
// launcher starts from *options (launchOptionsDefaults() unless the command line preset them).
LauncherResult runLauncher(const char* caption, LaunchOptions* options);

// ---------------------------------------------------------------------------------------------
// OpenGL window and capability report
// ---------------------------------------------------------------------------------------------

// Sets the OpenGL video mode (retrying without antialiasing); false after "Error, failed to
// create opengl context, plase try another resolution." and SDL's shutdown.
bool openGlWindow(uint32_t width, uint32_t height, const LaunchOptions& options);

// True when the first argument begins with "-forcepbo" (its first 9 characters).
bool argumentsForcePbo(int argc, char** argv);
// The report's lines for what was found and what caps holds, made from it by
// renderCapsFromFeatures (the VBO line only when the VBO switch is on). Touches no OpenGL state.
void reportCapabilitiesPrint(const GlFeatures& features, const RenderCaps& caps, const LaunchOptions& options);
// The capability report: glewInit; the features found; the texture compression hint when the
// extension exists; caps from renderCapsFromFeatures (force_pbo: -forcepbo was given); the
// report's lines; and the loading copy (vbo, pbo and npot 0). False, after one "Error: ..."
// line and no report, when GLEW cannot initialise or the context lacks what every material
// calls (the run then ends with status 1).
bool reportCapabilities(bool force_pbo, const LaunchOptions& options, RenderCaps* caps, RenderCaps* loading_caps);
// Clears and swaps, then depth test (LEQUAL), smooth shading, blending, sphere-map texture
// coordinate generation mode, colour material (front, ambient and diffuse), and a swap.
void setInitialGlState();

// ---------------------------------------------------------------------------------------------
// Loading frames
// ---------------------------------------------------------------------------------------------

// Progress in percent for items built of total: built * 100 / total truncated, never above
// 100 (0 when total is 0).
uint32_t loadingProgress(uint32_t built, uint32_t total);
// True when more than 50 ms (unsigned tick difference) passed since the last loading frame.
bool loadingFrameDue(uint32_t now_ticks, uint32_t last_frame_ticks);

// The loading-frame schedule of one demo build.
struct LoadingGate {
    uint32_t last_frame_ticks;   // tick count after the last loading frame, or before the build
    uint32_t progress;           // percent drawn by the last loading frame; 0 before the first
};
// After an item is built: true when a loading frame is due at now_ticks, with *progress the
// percent to draw (never below the last one drawn). The caller draws, then sets
// last_frame_ticks to the tick count after drawing.
bool loadingGateStep(LoadingGate* gate, uint32_t built, uint32_t total, uint32_t now_ticks, uint32_t* progress);

// Loading frames drawn in the window while a demo is built.
struct LoadingFrames {
    const SceneSet* scene;   // the loading scene set; null when none was built (no frames)
    RenderCaps* caps;        // the loading copy of the capabilities
    uint32_t width;          // window pixels
    uint32_t height;         // window pixels
    float aspect;            // chosen screen shape
    LoadingGate gate;        // when the next frame is due, and the progress drawn so far
};
// The LoadingStep of a demo build (user is a LoadingFrames): draws a loading frame when one is
// due, swaps and clears.
void loadingFrameStep(uint32_t built, uint32_t total, void* user);

// ---------------------------------------------------------------------------------------------
// Demo clock and benchmark
// ---------------------------------------------------------------------------------------------
// Time comes in as arguments: the tick count and the audio callback's pair (bytes handed over
// before the latest buffer, ticks at that callback).

enum ClockMode { kClockTicks = 0, kClockAudio = 1 };

struct DemoClock {
    ClockMode mode;         // audio (music playing) or ticks
    uint32_t start_ticks;   // tick count when the tick clock started (ticks mode)
    uint32_t demo_ms;       // demo time in milliseconds
};

constexpr double kAudioBytesPerMs = 176.4;      // 44100 frames/s x 4 bytes / 1000
constexpr uint32_t kAudioBufferBytes = 32768;   // one device buffer: 8192 frames x 4 bytes (185.76 ms)

// Ticks mode from now on; demo time stays 0 for the first frame.
DemoClock demoClockStartTicks(uint32_t now_ticks);
// Audio mode: now - callback_ticks when a callback has happened, else 0.
DemoClock demoClockStartAudio(uint32_t now_ticks, uint32_t callback_ticks);
// After every shown frame. Audio mode: bytes_before / 176.4 + (now - callback_ticks),
// truncated; 0 before the first callback. A callback newer than now counts as no time elapsed;
// the time since the latest callback counts at most one device buffer, so that a callback that
// comes late (the audio thread starved) never sends the clock back: past the buffer's end the
// clock holds at the value the next callback starts from.
void demoClockUpdate(DemoClock* clock, uint32_t now_ticks, uint32_t bytes_before, uint32_t callback_ticks);
// Renderer time: hundredths of a second.
inline uint32_t demoClockTime(const DemoClock& clock) { return clock.demo_ms / 10; }
// frames / (demo_ms / 1000.0), as the benchmark line prints it.
double benchmarkFps(uint32_t frames, uint32_t demo_ms);

// ---------------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------------
// Without arguments, or with one argument that begins with "-forcepbo", the player is the
// classic one: launcher, package discovery in the current directory, every message as always.
// Anything else is read as
//
//   qxplayer [OPTIONS] [PACKAGE | DIRECTORY]
//   qxplayer --preview SOURCE [OPTIONS]
//
// and checked completely before anything else happens: a usage error is one line on standard
// error and status 2; a path that does not exist is one line naming it and status 1.

enum PlayerMode {
    kPlayerClassic = 0,      // the launcher and the first package of the current directory
    kPlayerPlay = 1,         // options and/or a package or directory to play
    kPlayerPreview = 2,      // --preview SOURCE: a window at once, hot reload, pause and seek
    kPlayerHelp = 3,         // --help: the usage text on standard output, status 0
    kPlayerVersion = 4,      // --version: one line, status 0
    kPlayerUsageError = 5,   // problem holds the line to print; status 2
};

constexpr uint32_t kCommandSizeMin = 16;   // --size bounds in pixels, either side
constexpr uint32_t kCommandSizeMax = 16384;

struct PlayerCommand {
    PlayerMode mode;       // what the run does
    bool force_pbo;        // -forcepbo: pixel buffer objects even below OpenGL 2.1
    bool no_launcher;      // --no-launcher: the options below instead of the launcher's choice
    bool loop;             // --loop: the demo starts again when it ends, until Escape
    uint32_t width;        // --size, pixels; 0 when not given
    uint32_t height;       // --size, pixels; 0 when not given
    int aspect;            // --aspect as an index into kAspects; -1 when not given
    int fullscreen;        // 1 --fullscreen, -1 --windowed, 0 when neither is given (last wins)
    bool antialiasing;     // --aa
    bool no_music;         // --no-music
    bool no_vbo;           // --no-vbo
    std::string path;      // PACKAGE, DIRECTORY or the preview's SOURCE; empty: none given
    std::string problem;   // kPlayerUsageError: what is wrong, one line
};

// Reads the arguments (argv[0] is the program). Never touches the file system.
PlayerCommand commandLineParse(int argc, char** argv);
// "WxH": two decimal numbers (digits only) joined by 'x', each within min..max pixels. The
// player's window takes kCommandSizeMin..kCommandSizeMax; qxrender's offscreen frames 1 pixel
// and up. False, with width and height untouched, for anything else.
bool commandLineParseSize(const char* text, uint32_t min, uint32_t max, uint32_t* width, uint32_t* height);
// The index into kAspects of an aspect's name ("4:3", "16:9", "16:10"); -1 for any other text.
int commandLineAspectIndex(const char* text);
// The text --help prints.
const char* commandLineHelp();
// The one line a usage error prints: "qxplayer: PROBLEM (qxplayer --help shows the options)".
std::string commandLineUsageLine(const PlayerCommand& command);
// The launcher's start choice with the command's options applied (--size must then name one of
// the launcher's sizes, which commandLineParse has made sure of).
LaunchOptions commandLineLaunchPreset(const PlayerCommand& command);
// The choice --no-launcher and --preview run with: windowed unless --fullscreen, antialiasing
// only with --aa, music and VBO unless switched off. Width and height: --size or 1024 x 768.
LaunchOptions commandLineLaunchDirect(const PlayerCommand& command, uint32_t* width, uint32_t* height);

// ---------------------------------------------------------------------------------------------
// Run sequence
// ---------------------------------------------------------------------------------------------

// The first directory entry of dir whose name ends in "dpk", in listing order; empty if none.
std::string findPackageName(const char* dir);

// Answers the commands that end before anything is opened: help and version (standard output,
// 0), a usage error (one line on standard error, 2), a PACKAGE or DIRECTORY that does not exist
// (one line on standard error, 1). True with *status set when the program ends there.
bool shellCommandAnswer(const PlayerCommand& command, int* status);

// The player run of a parsed command (classic or play mode): banner, launcher, package, window,
// loading, music, main loop, "Bye!". argv is the classic run's own reading of -forcepbo.
// Returns the exit status (a quit request during the demo exits the process at once, 0).
int shellRun(const PlayerCommand& command, int argc, char** argv);

}   // namespace qx
