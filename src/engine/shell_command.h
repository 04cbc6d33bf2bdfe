// Player command line: what the arguments ask for, checked completely before anything runs.
//
//   PlayerCommand command = commandLineParse(argc, argv);
//   if (command.mode == kPlayerUsageError) ... commandLineUsageLine(command) ...;
//   LaunchOptions options = commandLineLaunchPreset(command);   // or commandLineLaunchDirect
//
// Without arguments, or with one argument that begins with "-forcepbo", the player is the
// classic one: launcher, package discovery in the current directory, every message as always.
// Anything else is read as
//
//   qxplayer [OPTIONS] [PACKAGE | DIRECTORY]
//   qxplayer --preview SOURCE [OPTIONS]
//
// and checked completely before anything else happens: a usage error is one line on standard
// error and status 2; a path that does not exist is one line naming it and status 1.
#pragma once
#include <cstdint>
#include <string>

#include "shell_launcher.h"

namespace qx {

enum PlayerMode {
    kPlayerClassic = 0,      // the launcher and the first package of the current directory
    kPlayerPlay = 1,         // options and/or a package or directory to play
    kPlayerPreview = 2,      // --preview SOURCE: a window at once, hot reload, pause and seek
    kPlayerHelp = 3,         // --help: the usage text on standard output, status 0
    kPlayerVersion = 4,      // --version: one line, status 0
    kPlayerUsageError = 5,   // problem holds the line to print; status 2
};

constexpr uint32_t kCommandSizeMin = 16;   // --size bounds in pixels, either side
constexpr uint32_t kCommandSizeMax = 16384;

struct PlayerCommand {
    PlayerMode mode;       // what the run does
    bool force_pbo;        // -forcepbo: pixel buffer objects even below OpenGL 2.1
    bool no_launcher;      // --no-launcher: the options below instead of the launcher's choice
    bool loop;             // --loop: the demo starts again when it ends, until Escape
    uint32_t width;        // --size, pixels; 0 when not given
    uint32_t height;       // --size, pixels; 0 when not given
    int aspect;            // --aspect as an index into kAspects; -1 when not given
    int fullscreen;        // 1 --fullscreen, -1 --windowed, 0 when neither is given (last wins)
    bool antialiasing;     // --aa
    bool no_music;         // --no-music
    bool no_vbo;           // --no-vbo
    uint8_t renderer;      // --renderer: RenderGlKind (render_gl.h); renderGlDefaultKind() when not given
    std::string path;      // PACKAGE, DIRECTORY or the preview's SOURCE; empty: none given
    std::string problem;   // kPlayerUsageError: what is wrong, one line
};

// Reads the arguments (argv[0] is the program). Never touches the file system.
PlayerCommand commandLineParse(int argc, char** argv);
// True when the first argument begins with "-forcepbo" (its first 9 characters): the classic
// run's own reading of its arguments, whatever else follows.
bool commandLineForcePbo(int argc, char** argv);
// "WxH": two decimal numbers (digits only) joined by 'x', each within min..max pixels. The
// player's window takes kCommandSizeMin..kCommandSizeMax; qxrender's offscreen frames 1 pixel
// and up. False, with width and height untouched, for anything else.
bool commandLineParseSize(const char* text, uint32_t min, uint32_t max, uint32_t* width, uint32_t* height);
// The index into kAspects of an aspect's name ("4:3", "16:9", "16:10"); -1 for any other text.
int commandLineAspectIndex(const char* text);
// The text --help prints.
const char* commandLineHelp();
// The one line a usage error prints: "qxplayer: PROBLEM (qxplayer --help shows the options)".
std::string commandLineUsageLine(const PlayerCommand& command);
// The launcher's start choice with the command's options applied (--size must then name one of
// the launcher's sizes, which commandLineParse has made sure of).
LaunchOptions commandLineLaunchPreset(const PlayerCommand& command);
// The choice --no-launcher and --preview run with: windowed unless --fullscreen, antialiasing
// only with --aa, music and VBO unless switched off. Width and height: --size or 1024 x 768.
LaunchOptions commandLineLaunchDirect(const PlayerCommand& command, uint32_t* width, uint32_t* height);

}   // namespace qx
