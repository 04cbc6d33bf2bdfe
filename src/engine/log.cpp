// The log sink: standard output on Linux, "demo.log" with CR LF line ends on Windows, and the
// two standard streams some messages go to in every build; or a capture the tools install.
#include <cstdarg>
#include <cstdio>

#include "files.h"
#include "log.h"

namespace qx {
namespace {

FILE* g_log_file = nullptr;            // the file sink, or null for standard output
LogCapture g_capture = {nullptr, nullptr};   // receives every message while set

void writeLine(LogStream stream, const char* line_end, const char* format, va_list args) {
    if (g_capture.line) {
        char text[2048];
        std::vsnprintf(text, sizeof text, format, args);
        g_capture.line(g_capture.user, stream, text);
        return;
    }
    FILE* out = stream == kLogToStdout ? stdout : stream == kLogToStderr ? stderr : g_log_file ? g_log_file : stdout;
    std::vfprintf(out, format, args);
    std::fputs(line_end, out);
    std::fflush(out);
}

}   // namespace

void logOpen() {
#ifdef QX_PLATFORM_WINDOWS
    logOpenFile("demo.log");
#endif
}

bool logOpenFile(const char* path) {
    logClose();
    g_log_file = fileCreateForOwner(path);
    return g_log_file != nullptr;
}

void logLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(kLogToSink, g_log_file ? "\r\n" : "\n", format, args);
    va_end(args);
}

void logText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(kLogToSink, "", format, args);
    va_end(args);
}

void logLineBareLf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(kLogToSink, "\n", format, args);
    va_end(args);
}

void logLineTo(LogStream stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(stream, stream == kLogToSink && g_log_file ? "\r\n" : "\n", format, args);
    va_end(args);
}

void logClose() {
    if (g_log_file) std::fclose(g_log_file);
    g_log_file = nullptr;
}

LogMode logMode() { return g_log_file ? kLogFile : kLogStdout; }

LogCapture logCaptureSet(LogCapture capture) {
    const LogCapture before = g_capture;
    g_capture = capture;
    return before;
}

void logPassOn(LogCapture before, LogStream stream, const char* text) {
    const LogCapture current = logCaptureSet(before);
    logLineTo(stream, "%s", text);
    logCaptureSet(current);
}

void logKeepFailures(void* before, LogStream stream, const char* text) {
    if (stream == kLogToStderr) logPassOn(*static_cast<const LogCapture*>(before), stream, text);
}

}   // namespace qx
