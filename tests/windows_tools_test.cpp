// The Windows tools under Wine: qxpack.exe writes and reads packages byte for byte as the Linux
// qxpack does (no text-mode translation anywhere), refuses entry names that would leave the
// target directory on Windows, and lists a module's rows as on Linux; qxrender.exe draws the
// sample demo's frames byte for byte as the Linux qxrender does and replaces existing frames.
// What needs the Linux build (onset and beat detection, video capture) says so in one line.

#include <cstdlib>
#include <cstring>

#include "test_media.h"
#include "windows_harness.h"

namespace {

const std::string kSample = std::string(QX_BINARY_DIR) + "/demo/sample.dpk";
const std::string kSampleMusic = std::string(QX_BINARY_DIR) + "/demo/sample.xm";

// Text as a Windows console program prints it: every LF preceded by a CR.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The names in a directory, one per line, sorted, hidden files included.
std::string listing(const TempDir& dir) {
    std::string names;
    runCommand("ls -A '" + dir.path + "' | LC_ALL=C sort", &names);
    return names;
}

// Bytes that a text-mode stream would change: LF, CR LF, a lone CR and Ctrl-Z (end of file for
// Microsoft's text mode).
Bytes awkwardBytes() {
    Bytes bytes;
    for (int i = 0; i < 600; ++i) {
        const uint8_t cycle[] = {'a', '\n', 'b', '\r', '\n', 0x1A, '\r', 0, 0xFF};
        bytes.push_back(cycle[i % sizeof cycle]);
    }
    return bytes;
}

// One time of the sample drawn by qxrender.exe and by the Linux qxrender.
struct FramePair {
    Picture windows, linux_image;
};

// Draws the sample at the times, 320 x 240, with both programs (one process each, the times in
// the order given); one pair per time, each read back and of that size, or none with *output
// saying why.
std::vector<FramePair> sampleFramesOnBoth(const std::vector<int>& times, std::string* output) {
    TempDir dir;
    std::string args = "--size 320x240 ";
    for (int time : times) args += "--time " + std::to_string(time) + " ";
    if (wineToolRun(dir, windowsBinaryPath("qxrender.exe"), args + "--out win-%d.png '" + kSample + "'", output) != 0 ||
        runCommand("cd '" + dir.path + "' && '" + binaryPath("qxrender") + "' " + args + "--out linux-%d.png '" +
                       kSample + "'",
                   output, true) != 0)
        return {};
    std::vector<FramePair> frames;
    for (int time : times) {
        FramePair pair{pngRead(dir.file("win-" + std::to_string(time) + ".png")),
                       pngRead(dir.file("linux-" + std::to_string(time) + ".png"))};
        for (const Picture* image : {&pair.windows, &pair.linux_image})
            if (image->width != 320 || image->height != 240) {
                *output = "time " + std::to_string(time) + ": a frame is missing or of another size";
                return {};
            }
        frames.push_back(pair);
    }
    return frames;
}

// Expects every pair the same byte for byte, naming the first pixel that differs; and each frame
// lit, so that two black frames do not pass for equal ones.
void expectSameFrames(const std::vector<int>& times, const std::vector<FramePair>& frames) {
    ASSERT_EQ(frames.size(), times.size());
    for (size_t k = 0; k < times.size(); ++k) {
        const int time = times[k];
        const Picture& windows = frames[k].windows;
        const Picture& linux_image = frames[k].linux_image;
        size_t differing = 0, first = 0, lit = 0;
        for (size_t i = 0; i < windows.rgb.size(); i += 3) {
            if (std::memcmp(&windows.rgb[i], &linux_image.rgb[i], 3) != 0 && differing++ == 0) first = i;
            if (windows.rgb[i] > 16 || windows.rgb[i + 1] > 16 || windows.rgb[i + 2] > 16) ++lit;
        }
        EXPECT_EQ(differing, 0u) << "time " << time << ": first at x " << first / 3 % 320 << ", y " << first / 3 / 320
                                 << ": Windows " << int(windows.rgb[first]) << " " << int(windows.rgb[first + 1]) << " "
                                 << int(windows.rgb[first + 2]) << ", Linux " << int(linux_image.rgb[first]) << " "
                                 << int(linux_image.rgb[first + 1]) << " " << int(linux_image.rgb[first + 2]);
        EXPECT_GT(lit, windows.rgb.size() / 3 / 5) << "time " << time << ": the frame is nearly black";
    }
}

}   // namespace

TEST(WindowsTools, QxpackAnswersItsVersionAsOnLinux) {
    TempDir dir;
    std::string windows, linux_output;
    EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "--version", &windows), 0) << windows;
    ASSERT_EQ(runCommand("'" + binaryPath("qxpack") + "' --version", &linux_output), 0);
    // Standard output of a console program keeps Windows' CR LF.
    EXPECT_EQ(windows, linux_output.substr(0, linux_output.size() - 1) + "\r\n");
}

TEST(WindowsTools, QxpackBuildsAndExtractsByteForByteAsOnLinux) {
    TempDir dir;
    writeFileBytes(dir.file("awkward.bin"), awkwardBytes());
    writeFileBytes(dir.file("text.txt"), bytesOf("line one\nline two\r\n\x1a after ctrl-z\n"));
    std::string output;
    ASSERT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "build windows.dpk awkward.bin text.txt", &output), 0)
        << output;
    ASSERT_EQ(runCommand("cd '" + dir.path + "' && '" + binaryPath("qxpack") + "' build linux.dpk awkward.bin text.txt",
                         &output, true),
              0)
        << output;
    const Bytes windows_package = readFileBytes(dir.file("windows.dpk"));
    ASSERT_FALSE(windows_package.empty());
    EXPECT_EQ(windows_package, readFileBytes(dir.file("linux.dpk")));

    // Extracting the Linux package on Windows gives the files back unchanged.
    ASSERT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "extract linux.dpk out", &output), 0) << output;
    EXPECT_EQ(readFileBytes(dir.file("out/awkward.bin")), awkwardBytes());
    EXPECT_EQ(readFileBytes(dir.file("out/text.txt")), bytesOf("line one\nline two\r\n\x1a after ctrl-z\n"));

    // Building over an existing package replaces it.
    writeFileBytes(dir.file("text.txt"), bytesOf("changed"));
    ASSERT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "build linux.dpk text.txt", &output), 0) << output;
    ASSERT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "extract linux.dpk again", &output), 0) << output;
    EXPECT_EQ(readFileBytes(dir.file("again/text.txt")), bytesOf("changed"));
}

TEST(WindowsTools, QxpackRefusesNamesThatLeaveTheDirectoryOnWindows) {
    // A backslash is a separator and a colon names a drive on Windows.
    const std::vector<std::string> names = {"..\\escaped.txt", "sub\\..\\..\\escaped.txt", "C:escaped.txt"};
    for (const std::string& name : names) {
        TempDir dir;
        writeTestPackage(dir.file("evil.dpk"), {{name, bytesOf("outside")}});
        std::string output;
        EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "extract evil.dpk out", &output), 1) << name;
        EXPECT_NE(output.find("refused"), std::string::npos) << name << ": " << output;
        EXPECT_TRUE(readFileBytes(dir.file("out/escaped.txt")).empty()) << name;
        EXPECT_TRUE(readFileBytes(dir.file("escaped.txt")).empty()) << name;
    }
}

TEST(WindowsTools, QxrenderDrawsTheSampleByteForByteAsTheLinuxRendererDoes) {
    // One frame in every scene: the projection's tangent and the curves' sines are the engine's
    // own (glibc's bits on both systems; MinGW-w64's runtime rounds 60 degrees' tangent, the
    // Dawn's and the Amoeba's camera, the other way), and Mesa draws the same. The Dawn (60
    // degrees), the Grid (65), the Water (its field of view a curve), the Swirl, the Screens,
    // the Amoeba (60; its textures grown from the engine's random numbers), the Finale (70),
    // the Dusk (55).
    const std::vector<int> times = {500, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 7500, 8500};
    std::string output;
    const std::vector<FramePair> frames = sampleFramesOnBoth(times, &output);
    ASSERT_EQ(frames.size(), times.size()) << output;
    expectSameFrames(times, frames);
}

TEST(WindowsTools, QxrenderPlaysTheRandomScenesByteForByteAsTheLinuxRendererDoes) {
    // In one process as in playback, frames 10 apart (the lake moves one step per 10 units, and
    // only between frames less than 20 apart): the engine's own random generator drops the same
    // drops into the lake and grows the same Amoeba textures on both systems (with the C
    // runtimes' generators up to half of these pixels differed). The Water from its start,
    // through 2720, whose field of view has a tangent the runtimes round apart; the Amoeba
    // from its start through its 60 degree camera; the grid (65 degrees), the finale (70) and
    // the dusk (55) between.
    std::vector<int> times = {1500};
    for (int time = 2560; time <= 2750; time += 10) times.push_back(time);
    for (int time = 5760; time <= 5900; time += 10) times.push_back(time);
    times.push_back(7200);
    times.push_back(8100);
    std::string output;
    const std::vector<FramePair> frames = sampleFramesOnBoth(times, &output);
    ASSERT_EQ(frames.size(), times.size()) << output;
    expectSameFrames(times, frames);
}

TEST(WindowsTools, QxrenderReplacesAnExistingFrame) {
    TempDir dir;
    writeFileBytes(dir.file("frame.png"), bytesOf("an older file in the way"));
    std::string output;
    ASSERT_EQ(wineToolRun(dir, windowsBinaryPath("qxrender.exe"),
                          "--size 64x48 --time 2000 --out frame.png '" + kSample + "'", &output),
              0)
        << output;
    const Picture frame = pngRead(dir.file("frame.png"));
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    EXPECT_EQ(listing(dir), "frame.png\n") << "no temporary file left behind";
}

TEST(WindowsTools, QxrenderVideoSaysItNeedsTheLinuxBuild) {
    TempDir dir;
    std::string output;
    EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxrender.exe"), "--video out.mp4 '" + kSample + "'", &output), 1);
    EXPECT_EQ(output, "qxrender: video capture needs the Linux build of qxrender (this build has no FFmpeg)\r\n");
    EXPECT_EQ(listing(dir), "") << "nothing written";
    // A bad command line is still a usage error.
    EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxrender.exe"), "--video out.avi '" + kSample + "'", &output), 2)
        << output;
}

TEST(WindowsTools, QxpackTimingListsModuleRowsAsOnLinux) {
    for (const std::string& args : {std::string(""), std::string(" --rows --csv")}) {
        TempDir dir;
        std::string windows, linux_output;
        EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "timing '" + kSampleMusic + "'" + args, &windows),
                  0)
            << windows;
        ASSERT_EQ(runCommand("'" + binaryPath("qxpack") + "' timing '" + kSampleMusic + "'" + args, &linux_output), 0);
        ASSERT_GT(linux_output.size(), 100u);
        EXPECT_EQ(windows, withCrLf(linux_output)) << args;
    }
}

TEST(WindowsTools, QxpackTimingSaysOnsetsAndBeatsNeedTheLinuxBuild) {
    for (const char* option : {"--onsets", "--beats", "--rows --beats"}) {
        TempDir dir;
        std::string output;
        EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), "timing '" + kSampleMusic + "' " + option, &output),
                  1)
            << option;
        EXPECT_EQ(output, "qxpack timing: " + kSampleMusic +
                              ": onset and beat detection needs the Linux build of the tools (this build has no "
                              "aubio)\r\n")
            << option;
    }
}

TEST(WindowsTools, QxrenderWritesIntoTheDirectoryABackslashNames) {
    TempDir dir;
    ASSERT_EQ(std::system(("mkdir '" + dir.file("sub") + "'").c_str()), 0);
    std::string output;
    ASSERT_EQ(wineToolRun(dir, windowsBinaryPath("qxrender.exe"),
                          "--size 64x48 --time 1000 --out 'sub\\f%d.png' '" + kSample + "'", &output),
              0)
        << output;
    EXPECT_EQ(pngRead(dir.file("sub/f1000.png")).width, 64) << output;
    EXPECT_EQ(listing(dir), "sub\n") << "nothing beside sub";
}

TEST(WindowsTools, QxpackCheckFindsTheMusicBesideAPackageGivenByAWindowsPath) {
    // Backslashes, and a folder named outside the ANSI code page, from another current directory.
    for (const std::string folder : {"demos", "Демо 日本"}) {
        TempDir dir, outer;
        const std::string where = outer.file(folder);
        ASSERT_EQ(std::system(("mkdir -p '" + where + "/music'").c_str()), 0);
        writeTestPackage(where + "/demo.dpk", {{"loading.xmlz", compressText(shortDemoXml(100))},
                                               {"demo.xmlz", compressText(shortDemoXml(100, "tune.xm"))}});
        const std::string check = "check --strict '" + wineWindowsPath(where + "/demo.dpk") + "'";
        std::string output;
        EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), check, &output), 1) << folder;
        EXPECT_NE(output.find("\"tune.xm\" is neither beside the package"), std::string::npos) << folder << output;
        writeFileBytes(where + "/music/tune.xm", readFileBytes(kSampleMusic));
        EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxpack.exe"), check, &output), 0) << folder << output;
        EXPECT_EQ(output, "") << folder;
    }
}
