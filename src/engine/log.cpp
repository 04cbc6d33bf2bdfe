// The log sink: standard output on Linux, "demo.log" with CR LF line ends on Windows, and the
// two standard streams some messages go to in every build; or a capture the tools install.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "files.h"
#include "log.h"

namespace qx {
namespace {

FILE* g_log_file = nullptr;            // the file sink, or null for standard output
LogCapture g_capture = {nullptr, nullptr};   // receives every message while set

constexpr int kRecentLines = 3;              // what a failure's message box shows
std::string g_recent[kRecentLines];          // the last lines written, oldest first
bool g_recent_open = false;                  // the last piece had no line end (logText)

void rememberLine(const char* text, bool ended) {
    if (g_recent_open) {
        g_recent[kRecentLines - 1] += text;
    } else {
        for (int i = 0; i + 1 < kRecentLines; ++i) g_recent[i].swap(g_recent[i + 1]);
        g_recent[kRecentLines - 1] = text;
    }
    g_recent_open = !ended;
}

void writeLine(LogStream stream, const char* line_end, const char* format, va_list args) {
    char text[2048];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (g_capture.line) {
        g_capture.line(g_capture.user, stream, text);
        return;
    }
    rememberLine(text, *line_end != 0);
    FILE* out = stream == kLogToStdout ? stdout : stream == kLogToStderr ? stderr : g_log_file ? g_log_file : stdout;
    va_copy(copy, args);
    std::vfprintf(out, format, copy);
    va_end(copy);
    std::fputs(line_end, out);
    std::fflush(out);
    // The file sink keeps the standard streams' lines too: a program without a console
    // leaves its user nothing else to read.
    if (g_log_file && out != g_log_file) {
        std::vfprintf(g_log_file, format, args);
        std::fputs("\r\n", g_log_file);
        std::fflush(g_log_file);
    }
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

void logLinesTo(LogStream stream, const char* text) {
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        const int length = end ? int(end - line) : int(std::strlen(line));
        logLineTo(stream, "%.*s", length, line);
        line += length + (end ? 1 : 0);
    }
}

void logFatalShow() {
    if (fileStandardOutputSeen()) return;
    std::string text;
    for (const std::string& line : g_recent)
        if (!line.empty()) text += line + "\n";
    if (g_log_file) text += "\n(the whole log is in demo.log)";
    fileMessageBox("qxplayer", text);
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
