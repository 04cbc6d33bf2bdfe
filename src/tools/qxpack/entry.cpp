// qxpack entry DEMO.dpk [--music FILE] [--players DIR] [--tools] --windows OUT.zip | --linux OUT.tar.gz
//
// One archive a party can take: a top folder named after OUT (its name without .zip, .tar.gz
// or .tgz) holding the player, the package, its music (where the player finds it, or --music)
// and a README.txt on running, options, quitting and sound. The Windows player is qxplayer.exe;
// the Linux player is the portable one: qxplayer with its lib/ folder of bundled libraries. Players are looked for in --players DIR (DIR itself, or the unpacked release archive
// qxplayer-windows-x64/ or qxplayer-linux-x64/ in it), else beside this program, else in the
// build trees next to its own (../build-windows, ../build-portable/qxplayer-linux-x64).
// --tools adds qxpack and qxrender from beside the player (the sample's own release has them).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "qxpack.h"
#include "release.h"
#include "shell_command.h"

namespace {

enum EntryPlatform { kEntryNone = 0, kEntryWindows = 1, kEntryLinux = 2 };

// What differs between the two platforms' entries.
struct EntryPlatformInfo {
    const char* option;         // the command's option
    const char* player;         // the player's file name
    const char* suffix;         // file name ending of the tools
    const char* release_dir;    // the release archive's top folder, looked for in --players DIR
    const char* build_dir;      // the build tree's folder beside qxpack's own build directory
    const char* title;          // how the README names the platform
    const char* line_end;       // the README's line ends
    bool whole_folder;          // the player's lib/ folder (its bundled libraries) ships too
};

const EntryPlatformInfo kPlatforms[] = {
    {"", "", "", "", "", "", "", false},
    {"--windows", "qxplayer.exe", ".exe", "qxplayer-windows-x64", "../build-windows", "Windows (64-bit)", "\r\n", false},
    {"--linux", "qxplayer", "", "qxplayer-linux-x64", "../build-portable/qxplayer-linux-x64", "Linux (x86-64)", "\n",
     true},
};

// The folder that holds the platform's player: the first candidate with the player file.
std::string entryFindPlayers(const EntryPlatformInfo& platform, const std::string& players_dir) {
    std::vector<std::string> candidates;
    if (!players_dir.empty()) {
        candidates = {players_dir, qx::pathJoin(players_dir, platform.release_dir)};
    } else {
        const std::string own = qx::fileProgramDirectory();
        candidates = {own, qx::pathJoin(own, platform.build_dir)};
    }
    for (const std::string& dir : candidates) {
        const qx::FileInfo info = qx::fileStat(qx::pathJoin(dir, platform.player));
        // A Linux player is one with bundled libraries: a plain build would not run elsewhere.
        if (info.regular && (!platform.whole_folder || qx::fileStat(qx::pathJoin(dir, "lib")).directory)) return dir;
    }
    return std::string();
}

// Adds every file under dir (its sub-folders too), named prefix + its path below dir. False
// when a folder cannot be listed.
bool entryAddFolder(qx::Release* release, const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    if (!qx::fileListDirectory(dir, &names)) {
        std::fprintf(stderr, "qxpack entry: cannot list %s\n", dir.c_str());
        return false;
    }
    for (const std::string& name : names) {
        const std::string path = qx::pathJoin(dir, name);
        const qx::FileInfo info = qx::fileStat(path);
        if (info.directory) {
            if (!entryAddFolder(release, path, prefix + name + "/")) return false;
        } else if (info.regular) {
            qx::releaseAddFile(release, prefix + name, path, info.executable);
        }
    }
    return true;
}

// The README of an entry, with the platform's line ends.
std::string entryReadme(const EntryPlatformInfo& platform, const std::string& package, const std::string& music,
                        bool tools) {
    const bool windows = platform.line_end[1] != 0;
    const std::string run = windows ? "qxplayer.exe" : "./qxplayer";
    std::string text;
    const std::string demo = package.size() > 4 && package.compare(package.size() - 4, 4, ".dpk") == 0
                                 ? package.substr(0, package.size() - 4)
                                 : package;
    const std::string title = demo + " for " + platform.title;
    text += title + "\n" + std::string(title.size(), '=') + "\n\n";
    text += "A real-time demo: every picture is computed live with OpenGL, timed by its music.\n\n";
    text += "Running\n";
    if (windows)
        text += "  Double-click qxplayer.exe in this folder. ";
    else
        text += "  In a terminal, in this folder, run ./qxplayer. ";
    text += "It plays " + package + (music.empty() ? std::string() : " with its music " + music) + ".\n";
    text += "  The launcher opens: pick a resolution, an aspect ratio and the switches (fullscreen,\n"
            "  antialiasing, music, VBO support), then press \"Start demo\"; Enter starts it too.\n\n";
    text += "On a party screen (no launcher, full screen at the projector's size):\n";
    text += "  " + run + " --no-launcher --fullscreen --size 1920x1080 --aspect 16:9\n\n";
    text += "Quitting\n"
            "  Escape ends the demo at once, as do Alt-F4 and the window's close box.\n"
            "  A demo that runs to its end prints its average frame rate (\"Benchmark result\").\n\n";
    text += "Sound\n"
            "  The music plays on the system's default sound device. Without one the player stops\n"
            "  with \"Couldn't open audio\"; " + run + " --no-music plays the demo without sound.\n";
    if (!windows)
        text += "  SDL_AUDIODRIVER=alsa (or pulse, dsp) chooses the sound system, AUDIODEV the device.\n";
    text += "\n";
    text += windows ? "Messages go to the file demo.log in this folder.\n"
                    : "Messages go to the terminal.\n";
    text += windows ? "Needs an OpenGL driver; nothing has to be installed.\n"
                    : "Needs the system's OpenGL, X11 and ALSA libraries; lib/ holds everything else.\n";
    if (tools) {
        text += "\nTools (run them from a command prompt)\n"
                "  qxpack" + std::string(platform.suffix) + "     lists, extracts, builds and checks demo packages (qxpack --help).\n"
                "  qxrender" + std::string(platform.suffix) + "   draws frames of a package into PNG files (qxrender --help).\n";
        if (windows)
            text += "  Mesh conversion, onsets and beats (qxpack mesh, timing) and video capture\n"
                    "  (qxrender --video) need the Linux build.\n";
    }
    text += "\nOptions of the player\n\n";
    text += qx::commandLineHelp();
    std::string ended;
    for (char c : text) {
        if (c == '\n')
            ended += platform.line_end;
        else
            ended += c;
    }
    return ended;
}

// The archive's top folder: OUT's base name without its archive ending (in any case).
std::string entryTopFolder(const std::string& output) {
    const std::string name = qx::pathBaseName(output);
    for (const char* end : {".tar.gz", ".tgz", ".zip"}) {
        const size_t n = std::strlen(end);
        if (name.size() > n && qx::releaseFormatOf(name.substr(name.size() - n)) == qx::releaseFormatOf(end))
            return name.substr(0, name.size() - n);
    }
    return name;
}

}   // namespace

int qxpackEntry(int argc, char** argv) {
    std::string package, music, players, output;
    EntryPlatform platform = kEntryNone;
    bool tools = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--music" && has_value) {
            music = argv[++i];
        } else if (arg == "--players" && has_value) {
            players = argv[++i];
        } else if (arg == "--tools") {
            tools = true;
        } else if ((arg == "--windows" || arg == "--linux") && has_value) {
            if (platform != kEntryNone) return qxpackUsageError("entry makes one archive: --windows or --linux");
            platform = arg == "--windows" ? kEntryWindows : kEntryLinux;
            output = argv[++i];
        } else if (arg[0] != '-' && package.empty()) {
            package = arg;
        } else {
            return qxpackUsageError(("entry: unexpected \"" + arg + "\"").c_str());
        }
    }
    if (package.empty() || platform == kEntryNone)
        return qxpackUsageError("entry takes a package and --windows OUT.zip or --linux OUT.tar.gz");
    const qx::ReleaseFormat format = qx::releaseFormatOf(output);
    if (platform == kEntryWindows ? format != qx::kReleaseZip : format != qx::kReleaseTarGz)
        return qxpackUsageError(platform == kEntryWindows ? "entry --windows writes a .zip"
                                                          : "entry --linux writes a .tar.gz");
    const EntryPlatformInfo& info = kPlatforms[platform];

    const std::string dir = entryFindPlayers(info, players);
    if (dir.empty()) {
        std::fprintf(stderr, "qxpack entry: no %s player (%s%s) found %s%s\n", info.title, info.player,
                     info.whole_folder ? " with its lib/ folder" : "",
                     players.empty() ? "beside qxpack or in " : "in ",
                     players.empty() ? (qx::fileProgramDirectory() + info.build_dir + " (give --players DIR)").c_str()
                                     : players.c_str());
        return 1;
    }
    qx::Release release;
    release.top = entryTopFolder(output);
    release.time = static_cast<int64_t>(std::time(nullptr));
    qx::releaseAddFile(&release, info.player, qx::pathJoin(dir, info.player), true);
    if (info.whole_folder && !entryAddFolder(&release, qx::pathJoin(dir, "lib"), "lib/")) return 1;
    if (tools) {
        for (const char* tool : {"qxpack", "qxrender"}) {
            const std::string name = tool + std::string(info.suffix);
            const std::string path = qx::pathJoin(dir, name);
            if (!qx::fileStat(path).regular) {
                std::fprintf(stderr, "qxpack entry: --tools: no %s beside the player in %s\n", name.c_str(), dir.c_str());
                return 1;
            }
            bool listed = false;
            for (const qx::ReleaseFile& file : release.files) listed = listed || file.name == name;
            if (!listed) qx::releaseAddFile(&release, name, path, true);
        }
    }
    std::string error;
    const size_t before = release.files.size();
    if (!qx::releaseAddDemo(&release, package, music, &error)) {
        std::fprintf(stderr, "qxpack entry: %s\n", error.c_str());
        return 1;
    }
    const std::string music_name = release.files.size() - before > 1 ? release.files.back().name : std::string();
    qx::releaseAddText(&release, "README.txt", entryReadme(info, qx::pathBaseName(package), music_name, tools), false);
    if (!qx::releaseWrite(release, format, output, &error)) {
        std::fprintf(stderr, "qxpack entry: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %s/ with %zu files\n", output.c_str(), release.top.c_str(), release.files.size());
    return 0;
}
