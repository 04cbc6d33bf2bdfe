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
// build) calls them itself, one main-loop frame per host frame:
//
//   ShellSession* session = shellSessionOpen(command, argc, argv, &status);   // null: ended
//   shellSessionLoadingFrame(session);                  // optional: the loading scene at 0%
//   if (!shellSessionBuild(session, &status)) return status;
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
// (one line on standard error, 1). True with *status set when the program ends there.
bool shellCommandAnswer(const PlayerCommand& command, int* status);

// The player run of a parsed command (classic or play mode): banner, launcher, package, window,
// loading, music, main loop, "Bye!". argv is the classic run's own reading of -forcepbo.
// Returns the exit status (a quit request during the demo exits the process at once, 0).
int shellRun(const PlayerCommand& command, int argc, char** argv);

// Banner, launcher, package, OpenGL window, capability report, loading scene. Null with *status
// set when the run ends there (everything taken given back).
ShellSession* shellSessionOpen(const PlayerCommand& command, int argc, char** argv, int* status);
// Draws the loading scene at 0% and swaps; nothing when the package has none. For a host that
// shows a frame before the build blocks it.
void shellSessionLoadingFrame(ShellSession* session);
// The demo build with its loading frames, the music or the tick clock, the main loop set up.
// False with *status set when the run ends there (the session is gone then).
bool shellSessionBuild(ShellSession* session, int* status);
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

// The LoadingStep of a demo build (user is a LoadingFrames): draws a loading frame when one is
// due, swaps and clears.
void loadingFrameStep(uint32_t built, uint32_t total, void* user);

}   // namespace qx
