// The Windows release zip (build-windows/qxplayer-windows-x64.zip, made by `qxpack entry
// --tools`): one top folder holding what it should, a README a party can use, and the sample
// demo played to its end from the unpacked folder under Wine, with nothing installed into the
// Wine prefix.
#include <algorithm>

#include "windows_harness.h"

namespace {

const char kTop[] = "qxplayer-windows-x64";
const std::vector<std::string> kZipFiles = {"README.txt",   "qxpack.exe", "qxplayer.exe",
                                            "qxrender.exe", "sample.dpk", "sample.xm"};

std::string zipPath() { return windowsBinaryPath("qxplayer-windows-x64.zip"); }

// The zip unpacked in a directory of its own; path is its top folder (removed with it).
struct Unpacked {
    TempDir parent;
    TempDir top;
    Unpacked() {
        std::string output;
        EXPECT_EQ(runCommand("cd '" + parent.path + "' && unzip -q '" + zipPath() + "'", &output, true), 0) << output;
        runCommand("rmdir '" + top.path + "'", &output);
        top.path = parent.file(kTop);
    }
};

}   // namespace

TEST(WindowsZip, HoldsTheProgramsTheSampleAndAReadmeInCrLf) {
    std::string listing;
    ASSERT_EQ(runCommand("unzip -Z1 '" + zipPath() + "'", &listing), 0);
    std::vector<std::string> expected = {std::string(kTop) + "/"};
    for (const std::string& name : kZipFiles) expected.push_back(std::string(kTop) + "/" + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedLines(listing), expected);
    Unpacked unpacked;
    const TempDir& dir = unpacked.top;
    const Bytes readme = readFileBytes(dir.file("README.txt"));
    const std::string text(readme.begin(), readme.end());
    EXPECT_TRUE(allLinesEndInCrLf(text));
    // How to run it, on a party screen too, how to quit, and what to do without sound.
    for (const char* said : {"qxplayer.exe", "qxplayer.exe --no-launcher --fullscreen --size 1920x1080 --aspect 16:9",
                             "Escape", "Alt-F4", "--no-music", "demo.log", "qxpack.exe", "-forcepbo"})
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
    // The programs and the sample are the ones built.
    EXPECT_EQ(readFileBytes(dir.file("qxplayer.exe")), readFileBytes(windowsBinaryPath("qxplayer.exe")));
    EXPECT_EQ(readFileBytes(dir.file("sample.dpk")), readFileBytes(binaryPath("demo/sample.dpk")));
    EXPECT_EQ(readFileBytes(dir.file("sample.xm")), readFileBytes(binaryPath("demo/sample.xm")));
}

TEST(WindowsZip, TheUnpackedZipPlaysTheSampleToItsEnd) {
    TempDir device;
    Unpacked unpacked;
    const TempDir& dir = unpacked.top;
    // 320 x 240, windowed, music on: the picture shows, the music reaches the audio device.
    WineOptions options = wineDriver(
        "pick_resolution 25 17; switch_off 0; start_demo; wait_out 'Using '; "
        "waitpx 160 120 000000 not 120000");
    options.program = dir.file("qxplayer.exe");
    options.audio_file = device.file("device.raw");
    const WineRun run = winePlayerRun(dir, options);
    EXPECT_EQ(run.driver_log, "") << run.log;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(allLinesEndInCrLf(run.log)) << run.log;
    const std::vector<std::string> lines = crLfLines(run.log);
    ASSERT_GE(lines.size(), 6u) << run.log;
    EXPECT_EQ(lines[0], "Quendrix Engine v0.256");
    EXPECT_EQ(lines[1], "Found sample.dpk.");
    EXPECT_EQ(lines[lines.size() - 2].rfind("Benchmark result: ", 0), 0u) << run.log;
    EXPECT_EQ(lines.back(), "Bye!");
    const Bytes written = readFileBytes(options.audio_file);
    EXPECT_NE(std::find_if(written.begin(), written.end(), [](uint8_t b) { return b != 0; }), written.end())
        << written.size() << " bytes of silence";
    // The player wrote nothing beside its log.
    std::string listing;
    runCommand("ls -A '" + dir.path + "'", &listing);
    std::vector<std::string> expected = kZipFiles;
    expected.push_back("demo.log");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedLines(listing), expected);
}
