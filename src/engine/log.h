// Log sink: one sink for every message of the player. Linux: standard output, one line per
// message ending in LF. Windows build: the file "demo.log", truncated at start, every line ending
// in CR LF and flushed at once. Both sinks are built on every platform so they can be tested
// anywhere. The lowest module of the player: it includes nothing of the engine.
//
//   logOpen();                         // once at start
//   logLine("Found %s.", name);        // any module, main thread
#pragma once

namespace qx {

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

}   // namespace qx
