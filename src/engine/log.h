// Log sink: one sink for every message of the player. Linux: standard output, one line per
// message ending in LF. Windows build: the file "demo.log", truncated at start, every line ending
// in CR LF and flushed at once. Both sinks are built on every platform so they can be tested
// anywhere. The lowest module of the player: it includes nothing of the engine.
//
//   logOpen();                         // once at start
//   logLine("Found %s.", name);        // any module, main thread
//
// A few messages go to a standard stream whatever the sink is, in both builds: the package
// reader's diagnostics and the object table's reference lines on standard output, the audio
// failure (and running out of memory) on standard error. They are written with logLineTo so
// that every message of the engine passes here; a file sink receives them as well.
//
// The tools decide what the engine's messages mean to their user: a capture, while installed,
// receives every message of every stream instead of it (a finding to report, or nothing).
//
//   const LogCapture before = logCaptureSet(LogCapture{keepLine, &lines});
//   ... packageReadEntry(...) ...     // "End of object table reached!" reaches keepLine only
//   logCaptureSet(before);
#pragma once

namespace qx {

enum LogMode { kLogStdout = 0, kLogFile = 1 };

// Where a message goes when no capture is installed.
enum LogStream {
    kLogToSink = 0,     // the sink: standard output, or the file sink
    kLogToStdout = 1,   // standard output with LF in every build (package reader, object tables)
    kLogToStderr = 2,   // standard error with LF in every build (audio failure, out of memory)
};

// Receives the messages while installed: the stream each was meant for and its text without the
// line end (logText's pieces as they are written). Called on the thread that writes.
struct LogCapture {
    void (*line)(void* user, LogStream stream, const char* text);   // null: no capture
    void* user;                                                       // passed back to line
};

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
// Writes one message to the stream (kLogToSink: as logLine), flushed at once.
void logLineTo(LogStream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The program ends with a failure: in the Windows build, when nobody sees its standard streams
// (fileStandardOutputSeen), the last lines written are shown in a message box until the user
// closes it. Nothing happens otherwise, so scripts and tests never wait on it.
void logFatalShow();
// Writes a text of several lines (each ending in LF; a last line without one counts) to the
// stream, line by line, as logLineTo does.
void logLinesTo(LogStream stream, const char* text);
// Closes a file sink and returns to standard output.
void logClose();
LogMode logMode();

// Installs a capture ({nullptr, nullptr}: none) and returns the one it replaces, for the caller
// to put back when it is done.
LogCapture logCaptureSet(LogCapture capture);
// From inside a capture: writes a line it received where it would have gone with before
// installed in its place (before's capture, or the stream), for the lines a tool lets through.
void logPassOn(LogCapture before, LogStream stream, const char* text);
// A capture's line function for work whose messages repeat findings reported already (a set
// built after its check): lines for standard error (running out of memory) pass on to the
// LogCapture user points to, the others are dropped.
//   LogCapture before{nullptr, nullptr};
//   before = logCaptureSet(LogCapture{logKeepFailures, &before});
void logKeepFailures(void* before, LogStream stream, const char* text);

}   // namespace qx
