// Player shell: the run sequence from banner to exit, the log sink, the launcher window, the
// OpenGL window and capability report, and the main loop with the demo clock and the
// benchmark line.
//
//   int status = shellRun(argc, argv);   // the whole program
//
// Everything runs on the main thread; the only other thread is the audio callback.
#pragma once
#include <cstdint>

#include "renderer.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Log sink
// ---------------------------------------------------------------------------------------------
// One sink for every message of the shell. Linux: standard output, one line per message ending
// in LF. Windows build: the file "demo.log", truncated at start, every line ending in CR LF and
// flushed at once. Both sinks are built on every platform so they can be tested anywhere.

enum LogMode { kLogStdout = 0, kLogFile = 1 };

// Opens the platform's sink (Windows build: "demo.log"; otherwise standard output).
void logOpen();
// Opens a file sink at path (created or truncated, owner read/write), replacing the current sink.
bool logOpenFile(const char* path);
// Writes one message followed by the sink's line end (LF, or CR LF in a file sink).
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes text without a line end (a line completed by a later logLine).
void logText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes one message followed by a bare LF in every sink (the fatal window messages).
void logLineBareLf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Closes a file sink and returns to standard output.
void logClose();
LogMode logMode();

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

LaunchOptions launchOptionsDefaults();

struct Resolution { uint32_t width, height; };
extern const Resolution kResolutions[16];
extern const float kAspects[3];      // 4/3, 16/9, 1.6 as floats

// The caption "Quendrix Engine v0.256".
const char* shellCaption();

// The whole program: returns the exit status.
int shellRun(int argc, char** argv);

}  // namespace qx
