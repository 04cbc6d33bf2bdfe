// Launcher window: the user's launch options with their start values and index tables, and
// the 313 x 384 plain SDL window in which they are chosen before the demo starts.
//
//   LaunchOptions options = launchOptionsDefaults();   // or commandLineLaunchPreset(command)
//   if (runLauncher(shellCaption(), &options) != kLauncherResultStart) ...;
//
// The poll (launcherStep) and the geometry (rows, frames, ticks) are pure functions of the
// state and the mouse, so tests drive them without a window.
#pragma once
#include <cstdint>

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
    int vsync;          // 1 --vsync, -1 --no-vsync, 0 (start) not asked: the swap interval SDL and
                        // the driver choose; the launcher shows no box for it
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
// Each poll takes the queued mouse button events first (a click shorter than a poll counts),
// then the mouse as it is. Keys: Enter starts the demo as Start does; Escape (and Alt-F4) quit
// as closing the window does.
LauncherResult runLauncher(const char* caption, LaunchOptions* options);

}   // namespace qx
