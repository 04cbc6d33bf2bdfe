// Runs the Windows programs of build-windows/ under Wine, each run on an X server of its own
// (tests/harness/wine_run.sh, wine_tool_run.sh), and drives qxplayer.exe like a user with the
// same driver functions as the Linux end-to-end tests (player_harness.h):
//
//   WineRun run = winePlayerRun(dir, wineDriver("switch_off 0; start_demo"));
//   EXPECT_EQ(run.status, 0);
//   EXPECT_EQ(run.log, "Quendrix Engine v0.256\r\n...");   // demo.log, byte for byte
//
// All runs share one Wine prefix in the build directory, made by wineboot alone the first
// time it is needed: nothing is ever installed into it. The tests that use it take the
// "wine" resource lock, so one Wine server runs at a time; it is ended after every run.
//
// Audio: the machine has no sound card. A run with `audio_file` set gets an ALSA default
// device (ALSA's file plugin over its null device) that Wine's audio driver opens like a
// sound card; it writes Wine's mixed output to that file as fast as it is produced. Without
// it, no audio device exists, and a program that opens one fails as it would on a Windows
// machine without sound.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "player_harness.h"

// The Windows build's directory (scripts/build-windows.sh makes it).
inline std::string windowsBinaryPath(const std::string& name) {
    return std::string(QX_WINDOWS_BINARY_DIR) + "/" + name;
}

// Wine's programs: Debian's wine64 keeps them in /usr/lib/wine, with no `wine` wrapper on the
// path unless the 32-bit package is installed too.
inline std::string wineProgram(const std::string& name) {
    const std::string debian = "/usr/lib/wine/" + name;
    return access(debian.c_str(), X_OK) == 0 ? debian : name;
}
inline std::string wineLoader() { return wineProgram("wine64"); }
inline std::string wineServer() { return wineProgram("wineserver"); }

// The environment every Wine run gets (after WINEPREFIX): no debug noise, and no offer to
// install Mono or Gecko into the prefix.
inline const char* kWineEnvironment = "WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='";

// The shared prefix, made on first use; empty when wineboot failed (its output goes to stderr).
inline std::string winePrefix() {
    const std::string prefix = std::string(QX_BINARY_DIR) + "/wine-prefix";
    const std::string ready = prefix + "/.made-by-wineboot";
    const std::string lock_path = std::string(QX_BINARY_DIR) + "/wine-prefix.lock";
    const int lock = open(lock_path.c_str(), O_CREAT | O_RDWR, 0600);
    if (lock >= 0) flock(lock, LOCK_EX);
    if (access(ready.c_str(), F_OK) != 0) {
        std::string output;
        const int status = runCommand("rm -rf '" + prefix + "' && env WINEPREFIX='" + prefix + "' " + kWineEnvironment +
                                          " '" + wineLoader() + "' wineboot -u && env WINEPREFIX='" + prefix + "' '" +
                                          wineServer() + "' -w && touch '" + ready + "'",
                                      &output, true);
        if (status != 0) std::fprintf(stderr, "wineboot failed (%d):\n%s\n", status, output.c_str());
    }
    if (lock >= 0) close(lock);
    return access(ready.c_str(), F_OK) == 0 ? prefix : std::string();
}

struct WineOptions {
    std::string driver;       // bash lines run once the launcher window is up ($W is its id)
    std::string program;      // the .exe to run; default the Windows build's qxplayer.exe
    std::string args;         // its arguments
    std::string audio_file;   // when set: the ALSA default device writes into this file
    std::string screen = "1920x1080x24";
};

inline WineOptions wineDriver(const std::string& driver) {
    WineOptions options;
    options.driver = driver;
    return options;
}

struct WineRun {
    int status = -1;           // the Windows program's exit status (137 when killed)
    std::string log;           // demo.log in the run's directory, byte for byte
    bool log_exists = false;   // whether the program made demo.log
    std::string out;           // standard output
    std::string err;           // standard error
    std::string driver_log;    // what the driver reported (failed waits)
    std::string seen;          // what the driver noted with `seen NAME VALUE`
};

// Runs the program in dir under Wine on a private X server. The driver's wait_out reads
// demo.log; gl_window is not needed (SDL keeps the launcher's window for OpenGL on Windows).
inline WineRun winePlayerRun(const TempDir& dir, const WineOptions& options) {
    WineRun run;
    const std::string prefix = winePrefix();
    if (prefix.empty()) {
        run.driver_log = "driver: no Wine prefix";
        return run;
    }
    TempDir control;   // the harness's files and the programs' home directory
    std::string alsa;
    if (!options.audio_file.empty()) {
        alsa = "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + options.audio_file +
               "\"\n  format \"raw\"\n}\n";
    }
    writeFileBytes(control.file(".asoundrc"), bytesOf(alsa));
    writeFileBytes(control.file("driver"), bytesOf(options.driver + "\n"));
    const std::string program = options.program.empty() ? windowsBinaryPath("qxplayer.exe") : options.program;
    std::string ignored;
    runCommand("bash " + shellQuoted(harnessScript("wine_run.sh")) + " " + shellQuoted(QX_BINARY_DIR) + " " +
                   shellQuoted(control.path) + " " + shellQuoted(dir.path) + " " + shellQuoted(options.screen) + " " +
                   shellQuoted(prefix) + " " + shellQuoted(kWineEnvironment) + " " + shellQuoted(wineLoader()) + " " +
                   shellQuoted(wineServer()) + " " + shellQuoted(program) + " " + shellQuoted(options.args) + " 2>" +
                   shellQuoted(control.file("driver.log")),
               &ignored);
    run.status = runFileStatus(control.file("status"));
    run.log_exists = access(dir.file("demo.log").c_str(), F_OK) == 0;
    run.log = runFileText(dir.file("demo.log"));
    run.out = runFileText(control.file("stdout"));
    run.err = runFileText(control.file("stderr"));
    run.driver_log = runFileText(control.file("driver.log"));
    run.seen = runFileText(control.file("seen"));
    return run;
}

// Runs a console program (qxpack.exe, qxrender.exe) under Wine in dir with an X server of its
// own (the hidden window of qxrender's context needs one). Returns the exit status; standard
// output and standard error go to *output.
inline int wineToolRun(const TempDir& dir, const std::string& program, const std::string& args, std::string* output) {
    const std::string prefix = winePrefix();
    if (prefix.empty()) return -1;
    TempDir control;   // the X server's display number
    return runCommand("bash " + shellQuoted(harnessScript("wine_tool_run.sh")) + " " + shellQuoted(control.path) + " " +
                          shellQuoted(dir.path) + " " + shellQuoted(prefix) + " " + shellQuoted(kWineEnvironment) +
                          " " + shellQuoted(wineLoader()) + " " + shellQuoted(wineServer()) + " " +
                          shellQuoted(program) + " " + shellQuoted(args),
                      output, true);
}

// True when every line of text ends in CR LF: no LF without a CR before it, no CR elsewhere,
// and the text ends with a line end.
inline bool allLinesEndInCrLf(const std::string& text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    }
    return true;
}

// The lines of a CR LF text, without their line ends.
inline std::vector<std::string> crLfLines(const std::string& text) { return linesEndingIn(text, "\r\n"); }

// The path Wine gives a Linux path: drive Z: is the root, backslashes separate.
inline std::string wineWindowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

// Moves the fresh directory to parent/name (any UTF-8 name); it is still removed with its
// contents when the object goes away.
inline void tempDirRename(TempDir* dir, const TempDir& parent, const std::string& name) {
    const std::string renamed = parent.file(name);
    if (std::rename(dir->path.c_str(), renamed.c_str()) == 0) dir->path = renamed;
}
