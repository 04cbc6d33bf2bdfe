// qxpack: lists, extracts, builds and edits demo packages, writes and reads compressed entries,
// and runs the description check, mesh conversion and document compression.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "files.h"
#include "qxpack.h"

namespace {

const char kVersion[] = "0.256";

// One text serves both a request for help, where it goes to stdout, and every usage error, where
// it follows the complaint on stderr. Nothing ties it to kCommands, so a command added, renamed or
// given new options there has to be described here by hand as well.
const char kUsage[] =
    "usage: qxpack COMMAND ARGUMENT...\n"
    "  list PACKAGE              one line per entry in table order: size in bytes, name\n"
    "  extract PACKAGE [DIR]     writes every entry into DIR (default: the current directory)\n"
    "  build [-v] OUTPUT FILE... a new package of the files in order, each named after its base\n"
    "                            name; NAME=FILE chooses the name; -v prints the layout\n"
    "  add PACKAGE FILE...       adds files (or NAME=FILE), replacing an entry of the same name\n"
    "                            in place\n"
    "  remove PACKAGE NAME...    removes the named entries\n"
    "  compress IN OUT           writes IN as a compressed entry (size, then a zlib stream)\n"
    "  decompress IN OUT         inflates a compressed entry\n"
    "  check [--strict] PACKAGE|DIRECTORY\n"
    "                            checks the description documents and music of a package or\n"
    "                            of a demo source directory; --strict fails on warnings too\n"
    "  mesh IN OUT [--uv-sets N] [--mesh NAME] [--scale S] [--center] [--rotate X,Y,Z]\n"
    "                            converts a model file (glTF, OBJ, FBX, PLY, STL, ...) into a\n"
    "                            mesh entry and prints its counts and bounding box\n"
    "  mesh --info IN [OPTIONS]  the same line, without writing\n"
    "  mesh --list IN            lists the meshes of a model file\n"
    "  xmlz IN.xml OUT.xmlz      turns a description source into a compressed document:\n"
    "                            comments removed, named records (qx:name, @NAME) resolved\n"
    "  xmlz --map IN.xml [OUT]   also lists every record: section, handle, name, line\n"
    "  build-dir DIRECTORY OUTPUT   a package from a demo source directory (demo.xml,\n"
    "                            loading.xml, meshes with models.txt's options, images; the\n"
    "                            music is copied beside it),\n"
    "                            the package `qxplayer --preview DIRECTORY` plays\n"
    "  timing MUSIC [--rows] [--onsets] [--beats] [--csv]\n"
    "                            when the music's order positions (or rows), onsets and beats\n"
    "                            come, in hundredths of a second as the demo clock counts\n"
    "  entry PACKAGE [--music FILE] [--players DIR] [--tools] --windows OUT.zip | --linux OUT.tar.gz\n"
    "                            one archive for a party: a folder holding the player (from DIR,\n"
    "                            the unpacked release archives, or the build tree), the package,\n"
    "                            its music (where the player finds it, or FILE) and a README.txt;\n"
    "                            --tools adds qxpack and qxrender\n"
    "  web PACKAGE OUTDIR [--aspect 4:3|16:9|16:10] [--music FILE] [--player DIR]\n"
    "                            a folder for any static web server: index.html, the player\n"
    "                            built for the web (from DIR, default build-web), the package\n"
    "                            and its music (where the player finds it, or FILE); the page\n"
    "                            shows the demo at the aspect (16:9)\n"
    "  --help, --version\n"
    "Exit status: 0 success, 1 a failed operation, 2 bad usage.\n";

// Binds a command word to its handler. All handlers share this one signature, which lets main call
// them without knowing anything about their arguments; each checks its own count and options.
struct Command {
    const char* name;                    // first argument that selects it
    int (*run)(int argc, char** argv);   // receives the arguments after the name
};

// Searched from the top with whole-string comparison, so "build" and "build-dir" don't clash and
// abbreviations aren't accepted. Names must be unique, since a second row of the same name would
// never be reached.
const Command kCommands[] = {
    {"list", qxpackList},     {"extract", qxpackExtract},   {"build", qxpackBuild},           {"add", qxpackAdd},
    {"remove", qxpackRemove}, {"compress", qxpackCompress}, {"decompress", qxpackDecompress}, {"check", qxpackCheck},
    {"mesh", qxpackMesh},     {"xmlz", qxpackXmlz},         {"build-dir", qxpackBuildDir},    {"timing", qxpackTiming},
    {"entry", qxpackEntry},
    {"web", qxpackWeb},
};

}   // namespace

// The problem text needs no newline or "qxpack:" prefix, as both are added here. It is passed as
// an argument and not as the format, so a user's argument quoted in it may hold a percent sign.
// Handlers return this result directly as their exit status.
int qxpackUsageError(const char* problem) {
    std::fprintf(stderr, "qxpack: %s\n%s", problem, kUsage);
    return 2;
}

// Settles the cases that need no handler first (no command, help, version), then hands everything
// after the command word to the matching row of kCommands. The handler's return value becomes the
// process's exit status unchanged.
int main(int argc, char** argv) {
    // Takes both variables by address and so may replace them. It has to run before argc is tested
    // or argv is read, so that the checks below and the handlers all see the same arguments.
    qx::fileArgumentsUtf8(&argc, &argv);
    // With only the program name there is no argv[1] to compare, so this check must stay ahead of
    // the strcmp calls.
    if (argc < 2) return qxpackUsageError("no command given");
    const char* command = argv[1];
    // Recognised only as the first argument: "qxpack list --help" reaches qxpackList, which takes
    // "--help" as a package name.
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(command, "--version") == 0) {
        std::printf("qxpack %s\n", kVersion);
        return 0;
    }
    for (const Command& entry : kCommands) {
        // Drops the program name and the command word: for "qxpack add a.dpk b.txt" argc is 4, and
        // the handler gets 2 with argv[0] being "a.dpk". The check above guarantees argc is at
        // least 2, so the count passed on can be 0 but not negative.
        if (std::strcmp(command, entry.name) == 0) return entry.run(argc - 2, argv + 2);
    }
    // The joined string is a temporary that lives until the call returns, long enough for the
    // message to be printed.
    return qxpackUsageError((std::string("unknown command \"") + command + "\"").c_str());
}
