// Player shell: the run sequence from banner to exit. Its parts have headers of their own: the
// launcher (shell_launcher.h), the command line (shell_command.h), the OpenGL window and
// capability report (shell_gl.h), and the demo clock and loading gate (shell_clock.h).
//
//   PlayerCommand command = commandLineParse(argc, argv);
//   int status;
//   if (shellCommandAnswer(command, &status)) return status;   // help, version, usage, no such path
//   status = shellRun(command, argc, argv);                   // the player (the preview is its own room)
//
// shellRun is the session's phases in a row; a host that owns the frame loop (the browser
// build) calls them itself, a slice of the demo build and then one main-loop frame per host
// frame:
//
//   ShellSession* session = shellSessionOpen(command, argc, argv, &status);   // null: ended
//   if (!shellSessionBuild(session, &status)) return status;   // the demo build in one go, or:
//     shellSessionBuildBegin(session);
//     while (shellSessionBuildSlice(session, 30)) shellSessionLoadingFrame(session);   // per host frame
//     if (!shellSessionBuildFinish(session, &status)) return status;
//   while (mainLoopStep(shellSessionLoop(session))) {}   // or one step per host frame
//   status = shellSessionClose(session);
//
// Everything runs on the main thread; the only other thread is the audio callback.
#pragma once
#include <cstdint>
#include <string>

#include "package.h"
#include "renderer.h"
#include "shell_clock.h"
#include "shell_command.h"

namespace qx {

// Loading frames drawn in the window while a demo is built.
struct LoadingFrames {
    const SceneSet* scene;   // the loading scene set; null when none was built (no frames)
    RenderCaps* caps;        // the loading copy of the capabilities
    uint32_t width;          // window pixels
    uint32_t height;         // window pixels
    float aspect;            // chosen screen shape
    LoadingGate gate;        // when the next frame is due, and the progress drawn so far
};

// The main loop, one frame at a time.
struct MainLoop {
    const SceneSet* demo;   // the built demo
    Package* package;       // closed by the step that ends the loop
    DemoClock clock;        // the demo time of the next frame
    uint32_t width;         // window pixels
    uint32_t height;        // window pixels
    float aspect;           // chosen screen shape
    RenderCaps* caps;       // the demo's capabilities
    bool loop;              // --loop: start again from time 0 when the timeline ends
    uint32_t frames;        // frames shown, for the benchmark line
};

// One run's state from the banner to "Bye!" (shell.cpp).
struct ShellSession;

// Answers the commands that end before anything is opened: help and version (standard output,
// 0), a usage error (one line on standard error, 2), a PACKAGE or DIRECTORY that does not exist
// (one line on standard error, 1); the Windows build writes them to "demo.log" as well. True
// with *status set when the program ends there.
bool shellCommandAnswer(const PlayerCommand& command, int* status);

// The player run of a parsed command (classic or play mode): banner, launcher, package, window,
// loading, music, main loop, "Bye!". argv is the classic run's own reading of -forcepbo.
// Returns the exit status (a quit request during the demo exits the process at once, 0): 1
// when no display or window can be opened, the package has no usable "demo.xmlz" (present but
// refused, or a table cut short before it; a package without one plays an empty demo), or the
// audio device cannot be opened.
int shellRun(const PlayerCommand& command, int argc, char** argv);

// Banner, launcher, package, OpenGL window, capability report, loading scene. Null with *status
// set when the run ends there (everything taken given back).
ShellSession* shellSessionOpen(const PlayerCommand& command, int argc, char** argv, int* status);
// The demo build with its loading frames (one after an item when one is due, as the loading
// gate says), the music or the tick clock, the main loop set up. False with *status set when
// the run ends there (the session is gone then). shellSessionBuildBegin, shellSessionBuildSlice
// until it says it is done, and shellSessionBuildFinish, in a row, are the same build, messages
// and statuses included, without the loading frames.
bool shellSessionBuild(ShellSession* session, int* status);
// Reads and checks the demo's description (a refused one has its first error printed; the
// run ends at shellSessionBuildFinish then) and starts its build.
void shellSessionBuildBegin(ShellSession* session);
// Builds items for budget_ms milliseconds of the tick count (one item at least, and the one
// under way when the time is up is finished). True while there is more to build.
bool shellSessionBuildSlice(ShellSession* session, uint32_t budget_ms);
// After the last slice: what shellSessionBuild does once the demo stands — the verdict on a
// demo that could not be built, the music or the tick clock, the main loop. False with *status
// set when the run ends there (the session is gone then).
bool shellSessionBuildFinish(ShellSession* session, int* status);
// Draws the loading scene at the progress of the demo build so far (0% before it begins; never
// below the progress drawn before) and swaps; returns that progress in percent. Nothing (0)
// when the package has no loading scene. For a host that draws the loading frames between
// slices of the build.
uint32_t shellSessionLoadingFrame(ShellSession* session);
// The session's main loop, for mainLoopStep.
MainLoop* shellSessionLoop(ShellSession* session);
// One frame: draws at the clock's time, reads the close request (the process ends at once, 0)
// and Escape, swaps, advances the clock. False once the loop has ended: the timeline ran out
// (benchmark line) or Escape; the package is closed then.
bool mainLoopStep(MainLoop* loop);
// After the main loop has ended: "Bye!", everything given back. Returns the exit status, 0.
int shellSessionClose(ShellSession* session);

// The caption "Quendrix Engine v0.256": banner, window title and icon title.
const char* shellCaption();

// The first directory entry of dir whose name ends in "dpk", in listing order; empty if none.
std::string shellFindPackage(const char* dir);

// Initialises SDL's video. False after one line saying so when there is no display to show a
// window on: on Linux when DISPLAY is not set (and SDL_VIDEODRIVER names no driver), when SDL
// cannot start a video driver, or when all it found is a text-mode one (aalib, caca: refused,
// a demo cannot be shown in a terminal). The run then ends with status 1.
bool shellVideoInit();

// ---------------------------------------------------------------------------------------------
// Input: taken from SDL's event queue, so that a press of any length is seen
// ---------------------------------------------------------------------------------------------

// What the user asked for since the last poll of the main loop.
enum ShellInput {
    kShellInputNone = 0,
    kShellInputEscape = 1,   // Escape was pressed (an event) or is held (the key state): the demo ends
    kShellInputQuit = 2,     // the window's close request, or Alt-F4: the process ends at once
};

// Empties the event queue once per frame: a close request or Alt-F4 among the events is a quit;
// an Escape press among them, or Escape held in the key state afterwards, ends the demo. Taking
// the events whole means a tap shorter than a frame is never lost.
//
// QX_TEST_FRAME_MS (environment, for tests only): when set to a number of milliseconds, every
// poll of the main loop, the preview and the launcher first waits that long, so that tests can
// drive the programs at a low frame rate with key and mouse events shorter than a frame.
ShellInput shellInputPoll();
// True for the key that closes a window where the window system leaves it to the program:
// Alt-F4 (SDL's Windows driver swallows it).
bool shellInputQuitKey(int sdl_key, int sdl_modifiers);
// The wait QX_TEST_FRAME_MS asks for before each poll (0 when it is not set); read once.
uint32_t shellInputTestDelay();

// The LoadingStep of a demo build (user is a LoadingFrames): draws a loading frame when one is
// due, swaps and clears.
void loadingFrameStep(uint32_t built, uint32_t total, void* user);

}   // namespace qx
