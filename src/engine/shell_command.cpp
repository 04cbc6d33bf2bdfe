// The player's command line: the classic form (nothing, or only -forcepbo) and the options that
// skip or preset the launcher, play a given package or directory, loop, and open the preview.
#include <cstdlib>
#include <cstring>

#include "render_gl.h"
#include "shell_command.h"
#include "shell_launcher.h"

namespace qx {
namespace {

// Turns argv into one PlayerCommand and then into the launcher's options. commandLineParse first
// sets the classic form aside, then reads the arguments left to right, stopping at the first
// mistake with a usage error whose text commandLineUsageLine prints. Checks that depend on several
// options wait until everything is read, so the order of the arguments does not matter to them. A
// play command then goes through commandLineLaunchPreset, which lays the given options over the
// launcher's defaults, or commandLineLaunchDirect, which settles every choice itself. The help
// text is written by hand, so a changed option, default or limit has to be changed here too.
const char kHelp[] =
    "usage: qxplayer [OPTIONS] [PACKAGE | DIRECTORY]\n"
    "       qxplayer --preview SOURCE [OPTIONS]\n"
    "\n"
    "Without arguments (or with only -forcepbo) the launcher opens and the first file in the\n"
    "current directory whose name ends in \"dpk\" is played, its music beside it or in music/.\n"
    "\n"
    "  PACKAGE          play this package; its music is looked up beside it, then in music/\n"
    "  DIRECTORY        play the first package in this directory\n"
    "  --no-launcher    start at once with the choices below instead of the launcher's\n"
    "  --size WxH       window size in pixels (default 1024x768; with the launcher, one of\n"
    "                   its sixteen sizes)\n"
    "  --aspect A       screen shape: 4:3, 16:9 or 16:10 (default 4:3)\n"
    "  --fullscreen     fill the screen (the launcher's default)\n"
    "  --windowed       in a window (the default with --no-launcher and --preview)\n"
    "  --aa             antialiasing (multisampling)\n"
    "  --no-music       no music: the demo runs on the system clock\n"
    "  --no-vbo         draw meshes without vertex buffer objects\n"
    "  --renderer R     fixed (OpenGL 1.x fixed function, the default) or shader (OpenGL ES 2.0\n"
    "                   programs, as in the browser)\n"
    "  --loop           start the demo again when it ends, until Escape\n"
    "  -forcepbo        pixel buffer objects even below OpenGL 2.1\n"
    "  --preview SOURCE open SOURCE, a package or a demo source directory (demo.xml,\n"
    "                   loading.xml, meshes, images, music), in a window at once, and build it\n"
    "                   again whenever one of its files changes\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Keys in the preview: Space pause or play; Left / Right one second back or on; Page Up /\n"
    "Page Down ten seconds; Home the start; comma / period one frame (1/60 s) while paused;\n"
    "[ and ] loop in and out (\\ clears the loop); R reload now; F12 screenshot; Escape quit.\n"
    "\n"
    "Exit status: 0 success, 1 a failed run or a path that does not exist, 2 bad usage.\n";

// Used as a pair by commandLineLaunchDirect when the command's width is 0.
constexpr uint32_t kDirectWidth = 1024;   // the launcher's start resolution
constexpr uint32_t kDirectHeight = 768;

// The position is the value stored in PlayerCommand::aspect and handed on to LaunchOptions, so the
// order has to follow kAspects: "16:9" gives 1.
const char* const kAspectNames[kAspectCount] = {"4:3", "16:9", "16:10"};   // as kAspects

// A decimal number (digits only, at least one) no larger than max.
bool parseDimension(const char* text, size_t length, uint32_t max, uint32_t* out) {
    // Refuses "x768" and "1024x", where one side of the x is empty.
    if (length == 0) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + uint64_t(text[i] - '0');
        // Checking after every digit stops a long number before it can overflow: value is at most
        // a 32-bit max before the next step, and ten times that plus 9 fits in 64 bits. Leading
        // zeros pass, so "0800" is 800.
        if (value > max) return false;
    }
    *out = uint32_t(value);
    return true;
}

// Row of the launcher's table with exactly this width and height, or -1; there is no rounding to a
// near size.
int launcherResolutionOf(uint32_t width, uint32_t height) {
    for (int i = 0; i < kResolutionCount; ++i)
        if (kResolutions[i].width == width && kResolutions[i].height == height) return i;
    return -1;
}

// Takes the command by value and keeps what was parsed so far; only the mode and the problem text
// are replaced.
PlayerCommand usageError(PlayerCommand command, const std::string& problem) {
    command.mode = kPlayerUsageError;
    command.problem = problem;
    return command;
}

// With two or more arguments the run is never classic, even when -forcepbo is the first; the
// option loop then handles it.
bool isClassic(int argc, char** argv) { return argc <= 1 || (argc == 2 && commandLineForcePbo(argc, argv)); }

}   // namespace

// Compares the first 9 characters only, so a longer argument beginning with -forcepbo counts too.
// The option loop in commandLineParse wants the exact word.
bool commandLineForcePbo(int argc, char** argv) {
    return argc > 1 && argv[1] && std::strncmp(argv[1], "-forcepbo", 9) == 0;
}

// Splits at the first x: "1024x768" gives 4 digits before it and "768" after. In "800x600x2" the
// second part is "600x2", which parseDimension refuses at its x. Width and height are written only
// when both numbers pass.
bool commandLineParseSize(const char* text, uint32_t min, uint32_t max, uint32_t* width, uint32_t* height) {
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    uint32_t w = 0, h = 0;
    if (!parseDimension(text, size_t(x - text), max, &w) || !parseDimension(x + 1, std::strlen(x + 1), max, &h))
        return false;
    // The upper limit was applied digit by digit; the lower one can only be judged on the finished
    // numbers.
    if (w < min || h < min) return false;
    *width = w;
    *height = h;
    return true;
}

int commandLineAspectIndex(const char* text) {
    for (int i = 0; i < kAspectCount; ++i)
        if (std::strcmp(text, kAspectNames[i]) == 0) return i;
    return -1;
}

PlayerCommand commandLineParse(int argc, char** argv) {
    // Zero means "not given" for width and fullscreen. Aspect needs -1 for that, because 0 is 4:3.
    PlayerCommand command{};
    command.mode = kPlayerPlay;
    command.aspect = -1;
    command.renderer = renderGlDefaultKind();
    if (isClassic(argc, argv)) {
        command.mode = kPlayerClassic;
        // In the classic form a second argv entry can only be the one commandLineForcePbo
        // accepted.
        command.force_pbo = argc == 2;
        return command;
    }
    bool help = false, version = false, preview = false, path_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_value = false;
        // --size=WxH and --size WxH are the same; only the options below take a value.
        const size_t equals = arg.find('=');
        // Only arguments starting with two dashes are split, so a path such as a=b.dpk stays
        // whole.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            has_value = true;
        }
        const bool takes_value = arg == "--size" || arg == "--aspect" || arg == "--preview" || arg == "--renderer";
        if (has_value && !takes_value) return usageError(command, "option " + arg + " takes no value");
        if (takes_value && !has_value) {
            if (i + 1 >= argc) return usageError(command, "option " + arg + " needs a value");
            // The next argument is taken whatever it looks like: in "--size --loop" the value is
            // "--loop", which then fails as a size.
            value = argv[++i];
        }
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--no-launcher") {
            command.no_launcher = true;
        } else if (arg == "--size") {
            if (!commandLineParseSize(value.c_str(), kCommandSizeMin, kCommandSizeMax, &command.width, &command.height))
                return usageError(command, "--size " + value + ": give WIDTHxHEIGHT in pixels, each " +
                                               std::to_string(kCommandSizeMin) + " to " +
                                               std::to_string(kCommandSizeMax));
        } else if (arg == "--aspect") {
            command.aspect = commandLineAspectIndex(value.c_str());
            if (command.aspect < 0) return usageError(command, "--aspect " + value + ": give 4:3, 16:9 or 16:10");
        } else if (arg == "--fullscreen") {
            // One field serves both switches, so the later of --fullscreen and --windowed wins.
            command.fullscreen = 1;
        } else if (arg == "--windowed") {
            command.fullscreen = -1;
        } else if (arg == "--aa") {
            command.antialiasing = true;
        } else if (arg == "--no-music") {
            command.no_music = true;
        } else if (arg == "--no-vbo") {
            command.no_vbo = true;
        } else if (arg == "--renderer") {
            if (!renderGlKindFromName(value.c_str(), &command.renderer))
                return usageError(command, "--renderer " + value + ": give fixed or shader");
        } else if (arg == "--loop") {
            command.loop = true;
        } else if (arg == "-forcepbo" || arg == "--forcepbo") {
            command.force_pbo = true;
        } else if (arg == "--preview") {
            if (preview) return usageError(command, "--preview is given twice");
            if (value.empty()) return usageError(command, "--preview needs a SOURCE");
            preview = true;
            command.path = value;
        } else if (arg == "--") {
            // Everything after "--" is a path, even when it begins with a dash.
            if (i + 1 < argc) {
                // Exactly one argument may follow, and none if a path came earlier. A "--" at the
                // very end is ignored.
                if (path_given || i + 2 < argc) return usageError(command, "more than one PACKAGE or DIRECTORY");
                command.path = argv[++i];
                path_given = true;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError(command, "unknown option " + arg);
        } else {
            if (path_given) return usageError(command, "more than one PACKAGE or DIRECTORY");
            command.path = arg;
            path_given = true;
        }
    }
    // Looked at after the loop, so a bad option beside --help is still a usage error. Help goes
    // before version, and version before preview.
    if (help) {
        command.mode = kPlayerHelp;
        return command;
    }
    if (version) {
        command.mode = kPlayerVersion;
        return command;
    }
    if (preview) {
        // Both forms write command.path, so path_given is what tells that a second path was there.
        if (path_given) return usageError(command, "--preview takes its SOURCE only, not another path");
        command.mode = kPlayerPreview;
        return command;
    }
    if (path_given && command.path.empty()) return usageError(command, "an empty PACKAGE or DIRECTORY");
    // Waits for the whole line because --no-launcher may come after --size. Without that option
    // the size has to be a launcher row, as the launcher's choice is a row number.
    if (!command.no_launcher && command.width != 0 && launcherResolutionOf(command.width, command.height) < 0)
        return usageError(command, "--size " + std::to_string(command.width) + "x" + std::to_string(command.height) +
                                       " is not one of the launcher's sizes; add --no-launcher for any size");
    return command;
}

const char* commandLineHelp() { return kHelp; }

std::string commandLineUsageLine(const PlayerCommand& command) {
    return "qxplayer: " + command.problem + " (qxplayer --help shows the options)";
}

// Touches only what the command line gave; everything else keeps the launcher's default.
LaunchOptions commandLineLaunchPreset(const PlayerCommand& command) {
    LaunchOptions options = launchOptionsDefaults();
    if (command.width != 0) {
        const int row = launcherResolutionOf(command.width, command.height);
        // A size without a row leaves the default resolution; commandLineParse already refuses
        // such a size when the launcher is to open.
        if (row >= 0) options.resolution = row;
    }
    if (command.aspect >= 0) options.aspect = command.aspect;
    if (command.fullscreen != 0) options.fullscreen = command.fullscreen;
    if (command.antialiasing) options.antialiasing = kSwitchOn;
    if (command.no_music) options.music = -kSwitchOn;
    if (command.no_vbo) options.vbo = -kSwitchOn;
    return options;
}

// Unlike the preset, this sets each switch on or off explicitly, so the launcher's defaults do not
// show through: without --fullscreen the result is a window. Width and height are always written,
// and the width alone decides whether the given pair or 1024x768 is used.
LaunchOptions commandLineLaunchDirect(const PlayerCommand& command, uint32_t* width, uint32_t* height) {
    LaunchOptions options = launchOptionsDefaults();
    options.aspect = command.aspect >= 0 ? command.aspect : 0;
    options.fullscreen = command.fullscreen == 1 ? kSwitchOn : -kSwitchOn;
    options.antialiasing = command.antialiasing ? kSwitchOn : -kSwitchOn;
    options.music = command.no_music ? -kSwitchOn : kSwitchOn;
    options.vbo = command.no_vbo ? -kSwitchOn : kSwitchOn;
    *width = command.width != 0 ? command.width : kDirectWidth;
    *height = command.width != 0 ? command.height : kDirectHeight;
    const int row = launcherResolutionOf(*width, *height);
    options.resolution = row >= 0 ? row : options.resolution;   // not read: the size is given
    return options;
}

}   // namespace qx
