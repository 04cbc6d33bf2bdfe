// Player shell: the run sequence from banner to exit. Its parts have headers of their own: the
// launcher (shell_launcher.h), the command line (shell_command.h), the OpenGL window and
// capability report (shell_gl.h), and the demo clock and loading gate (shell_clock.h).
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

// Answers the commands that end before anything is opened: help and version (standard output,
// 0), a usage error (one line on standard error, 2), a PACKAGE or DIRECTORY that does not exist
// (one line on standard error, 1). True with *status set when the program ends there.
bool shellCommandAnswer(const PlayerCommand& command, int* status);

// The player run of a parsed command (classic or play mode): banner, launcher, package, window,
// loading, music, main loop, "Bye!". argv is the classic run's own reading of -forcepbo.
// Returns the exit status (a quit request during the demo exits the process at once, 0).
int shellRun(const PlayerCommand& command, int argc, char** argv);

// The caption "Quendrix Engine v0.256": banner, window title and icon title.
const char* shellCaption();

// The first directory entry of dir whose name ends in "dpk", in listing order; empty if none.
std::string shellFindPackage(const char* dir);

// The LoadingStep of a demo build (user is a LoadingFrames): draws a loading frame when one is
// due, swaps and clears.
void loadingFrameStep(uint32_t built, uint32_t total, void* user);

}   // namespace qx
