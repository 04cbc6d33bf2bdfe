// The portable Linux player (build-portable/, scripts/build-portable.sh): what its archive holds,
// which system libraries and symbol versions it asks for, and the sample demo played to its end
// from the unpacked archive in a clean Debian 11 root with nothing of ours installed.
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "player_harness.h"   // logLines
#include "test_support.h"

namespace {

// The one name serves as the folder in the build directory, as the stem of the .tar.gz beside it
// and as the top-level entry inside the archive, so changing it moves all three.
const std::string kFolder = "qxplayer-linux-x64";

std::string portablePath(const std::string& name) { return std::string(QX_PORTABLE_BINARY_DIR) + "/" + name; }

// The programs and libraries of the player's folder, as paths inside it.
const std::vector<std::string> kElfFiles = {"qxplayer", "lib/libGLEW.so.2.1", "lib/libSDL-1.2.so.0"};

// What the player may ask of the system: the C library, OpenGL, X11 and ALSA (SDL opens X11 and
// ALSA itself when it starts), and the libraries that come with it.
const std::set<std::string> kSystemLibraries = {
    "libc.so.6",  "libm.so.6",  "libdl.so.2",      "libpthread.so.0", "librt.so.1",
    "libGL.so.1", "libX11.so.6", "libXext.so.6",   "libasound.so.2",  "ld-linux-x86-64.so.2"};

// Every match of the pattern's first group in the text.
std::set<std::string> matchesOf(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex re(pattern);
    // The iterator keeps a pointer to the pattern, so re has to be a named object that outlives
    // the loop. The set folds repeats: a version listed for many symbols is kept once.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1]);
    return found;
}

// "2.31" -> {2, 31}.
std::vector<int> versionNumbers(const std::string& version) {
    // Parts are compared as integers because text order is wrong for versions: "2.4" sorts after
    // "2.31", but {2, 4} is less than {2, 31}. A part that does not start with a number makes
    // std::stoi throw.
    std::vector<int> numbers;
    std::istringstream in(version);
    for (std::string part; std::getline(in, part, '.');) numbers.push_back(std::stoi(part));
    return numbers;
}

std::string readTextFile(const std::string& path) {
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string commandOutput(const std::string& command) {
    std::string output;
    // A failed command is recorded without stopping the test, as a fatal assertion cannot be used
    // in a function that returns a value. The caller goes on with whatever output was captured.
    EXPECT_EQ(runCommand(command, &output), 0) << command;
    return output;
}

}   // namespace

TEST(PortablePlayer, TheArchiveHoldsTheFolderTheSampleAndAReadme) {
    std::string listing;
    ASSERT_EQ(runCommand("tar -tzf " + shellQuoted(portablePath(kFolder + ".tar.gz")), &listing), 0);
    // Kept in sorted order to match the sorted listing, with the capital R of README before the
    // lower-case names. Equality of the whole list also catches an extra file.
    const std::vector<std::string> expected = {
        kFolder + "/",         kFolder + "/README.txt", kFolder + "/lib/",      kFolder + "/lib/libGLEW.so.2.1",
        kFolder + "/lib/libSDL-1.2.so.0", kFolder + "/qxplayer", kFolder + "/sample.dpk", kFolder + "/sample.xm"};
    EXPECT_EQ(sortedLines(listing), expected);
    TempDir dir;
    ASSERT_EQ(runCommand("tar -xzf " + shellQuoted(portablePath(kFolder + ".tar.gz")) + " -C " + shellQuoted(dir.path),
                         nullptr),
              0);
    const std::string unpacked = dir.file(kFolder);
    // The later tests inspect the build folder's binaries; this byte comparison is what makes
    // their findings hold for the archive too.
    for (const std::string& file : kElfFiles)
        EXPECT_EQ(readFileBytes(unpacked + "/" + file), readFileBytes(portablePath(kFolder + "/" + file))) << file;
    EXPECT_EQ(readFileBytes(unpacked + "/sample.dpk"), readFileBytes(binaryPath("demo/sample.dpk")));
    EXPECT_EQ(readFileBytes(unpacked + "/sample.xm"), readFileBytes(binaryPath("demo/sample.xm")));
    const Bytes readme = readFileBytes(unpacked + "/README.txt");
    const std::string text(readme.begin(), readme.end());
    EXPECT_NE(text.find("./qxplayer --no-music"), std::string::npos) << text;
}

TEST(PortablePlayer, FindsItsLibrariesBesideItAndAsksTheSystemOnlyForCOpenGlX11AndAlsa) {
    const std::string player = portablePath(kFolder + "/qxplayer");
    const std::string dynamic = commandOutput("readelf -d " + shellQuoted(player));
    // The pattern takes either tag, RUNPATH or RPATH. The loader replaces $ORIGIN with the
    // program's own directory, so the folder works wherever it is unpacked. A longer value such as
    // "$ORIGIN/lib:/usr/lib" is captured whole and fails the comparison.
    EXPECT_EQ(matchesOf(dynamic, R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\])"),
              std::set<std::string>{"$ORIGIN/lib"})
        << dynamic;
    std::set<std::string> bundled;
    // NEEDED entries carry bare names, so "lib/libGLEW.so.2.1" is cut to "libGLEW.so.2.1";
    // "qxplayer" lacks the prefix and is skipped.
    for (const std::string& file : kElfFiles)
        if (file.rfind("lib/", 0) == 0) bundled.insert(file.substr(4));
    for (const std::string& file : kElfFiles) {
        const std::string output = commandOutput("readelf -d " + shellQuoted(portablePath(kFolder + "/" + file)));
        for (const std::string& needed : matchesOf(output, R"(\(NEEDED\)\s+Shared library: \[([^\]]*)\])"))
            EXPECT_TRUE(kSystemLibraries.count(needed) || bundled.count(needed)) << file << " needs " << needed;
    }
}

TEST(PortablePlayer, AsksForNoGlibcSymbolVersionAfter2_31AndNoSystemCxxRuntime) {
    for (const std::string& file : kElfFiles) {
        const std::string path = shellQuoted(portablePath(kFolder + "/" + file));
        const std::string symbols = commandOutput("objdump -T " + path) + commandOutput("readelf -V " + path);
        // The underscore right after GLIBC keeps GLIBCXX names out, and the leading digit keeps
        // out GLIBC_PRIVATE.
        const std::set<std::string> glibc = matchesOf(symbols, R"(\bGLIBC_([0-9][0-9.]*[0-9])\b)");
        // Without this check, a pattern that matched nothing would let the loop below pass without
        // comparing anything.
        EXPECT_FALSE(glibc.empty()) << file;
        // For example, 2.2.5 passes because {2, 2, 5} is less than {2, 31}, while 2.34 fails.
        for (const std::string& version : glibc)
            EXPECT_LE(versionNumbers(version), versionNumbers("2.31")) << file << " asks for GLIBC_" << version;
        // These prefixes belong to libstdc++ and libgcc_s, so one match means a shared C++ or GCC
        // runtime is expected.
        EXPECT_EQ(matchesOf(symbols, R"(\b((?:GLIBCXX|CXXABI|GCC)_[0-9.]+)\b)"), std::set<std::string>{}) << file;
    }
}

TEST(PortablePlayer, TheUnpackedArchivePlaysTheSampleToItsEndInACleanDebian11Root) {
    TempDir control;
    std::string log;
    // The inner single quotes hand the player's options to the script as one argument. Results
    // come back as files in the control directory, read below.
    const int status =
        runCommand("bash " + shellQuoted(harnessScript("portable_run.sh")) + " " +
                       shellQuoted(portablePath(kFolder + ".tar.gz")) + " " + shellQuoted(control.path) +
                       " 1920x1080x24 300 '--no-launcher --size 640x480'",
                   &log, true);
    // Status 77 is the customary exit code for a skipped test, and has to be handled before the
    // assertion that demands 0.
    if (status == 77) GTEST_SKIP() << log;
    ASSERT_EQ(status, 0) << log;
    const std::string out = readTextFile(control.file("out"));
    const std::string err = readTextFile(control.file("err"));
    // The player's own exit status, recorded apart from the script's.
    EXPECT_EQ(readTextFile(control.file("status")), "0\n") << out << err;
    const std::vector<std::string> lines = logLines(out);
    // Fatal because the checks below index the first two and last two lines; four lines keep those
    // distinct.
    ASSERT_GE(lines.size(), 4u) << out << err;
    EXPECT_EQ(lines[0], "Quendrix Engine v0.256");
    EXPECT_EQ(lines[1], "Found sample.dpk.");
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex("Benchmark result: [0-9]+\\.[0-9]{2} fps")))
        << out << err;
    EXPECT_EQ(lines.back(), "Bye!");
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    // The sample's music reached the audio device.
    const Bytes played = readFileBytes(control.file("device.raw"));
    // One nonzero byte is enough, and an empty recording fails as well, since the search then
    // returns the end at once.
    EXPECT_NE(std::find_if(played.begin(), played.end(), [](uint8_t b) { return b != 0; }), played.end())
        << played.size() << " bytes of silence";
    // The unprivileged user unpacked every file; the player wrote nothing beside them.
    const std::vector<std::string> files = sortedLines(readTextFile(control.file("files")));
    const std::vector<std::string> expected = {"nobody .",
                                               "nobody ./README.txt",
                                               "nobody ./lib",
                                               "nobody ./lib/libGLEW.so.2.1",
                                               "nobody ./lib/libSDL-1.2.so.0",
                                               "nobody ./qxplayer",
                                               "nobody ./sample.dpk",
                                               "nobody ./sample.xm"};
    EXPECT_EQ(files, expected);
}
