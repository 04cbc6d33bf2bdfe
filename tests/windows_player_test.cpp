// The Windows player (build-windows/qxplayer.exe) under Wine: what it links, its launcher, its
// demo.log with CR LF line ends, its exit statuses, a demo played to its end, music through an
// audio device, and fullscreen pictures centred on a screen that cannot switch to their size.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <regex>
#include <vector>

#include "picture_compare.h"
#include "shell_command.h"
#include "test_media.h"
#include "windows_harness.h"

namespace {

const std::string kBanner = "Quendrix Engine v0.256";
const std::string kRule(74, '=');
// Windowed, so that the X server's screen never changes mode.
const char* kStartWindowed = "switch_off 0; start_demo";

// The DLLs a program imports, as objdump reads its import table, upper case.
std::vector<std::string> importedDlls(const std::string& program) {
    std::string output;
    runCommand("x86_64-w64-mingw32-objdump -p '" + program + "'", &output);
    std::vector<std::string> dlls;
    const std::regex line("\\tDLL Name: (\\S+)");
    for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
        std::string name = (*it)[1];
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        dlls.push_back(name);
    }
    return dlls;
}

bool audible(const Bytes& device) {
    for (uint8_t b : device)
        if (b) return true;
    return false;
}

// A four-channel module with one looped square-wave note: audible from its first row.
Bytes squareModule() { return moduleOneNote(); }

// The red square of squareDemoXml on a blue background: linear fog far beyond the square
// (which it leaves red) whose colour, material 2, is the colour the frame is cleared with.
std::string squareOnBlueDemoXml(unsigned length) {
    std::vector<std::string> sections(13);
    sections[2] = "<mesh filename=\"square.mesh\"/>";
    sections[9] =
        "<m type=\"14\">" + constantParams({1, 0, 0, 1}) + "</m><m type=\"0\">" + constantParams({0, 0, 1, 1}) + "</m>";
    sections[11] = "<scene><item type=\"0\" object=\"1\" material=\"1\">" +
                   constantParams({0, 0, -5, 0, 0, 0, 1, 1, 1}) + "<v value=\"0\"/><t value=\"0\"/></item></scene>";
    sections[12] = "<track><entry id=\"1\" space_before=\"0\" length=\"" + std::to_string(length) +
                   "\" offset=\"0\" type=\"0\">" + constantParams({0, 0, 0, 0, 0, 0}) +
                   "<fov type=\"static\" value=\"60\"/><fog type=\"1\">" + constantParams({0, 100, 200}) +
                   "<c value=\"2\"/></fog></entry></track>";
    return descriptionXml(sections);
}

// A rectangle of screen pixels: columns x0..x1 - 1, rows y0..y1 - 1 counted from the top.
struct PixelBox {
    int x0, y0, x1, y1;
};

bool operator==(const PixelBox& a, const PixelBox& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

std::ostream& operator<<(std::ostream& out, const PixelBox& b) {
    return out << "columns " << b.x0 << ".." << b.x1 << ", rows " << b.y0 << ".." << b.y1;
}

// The smallest box holding every pixel for which `in` is true; x1 = 0 when there is none.
template <typename Test>
PixelBox boxWhere(const Picture& picture, Test in) {
    PixelBox box{picture.width, picture.height, 0, 0};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (in(picture.at(x, y)))
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
    return box;
}

bool isBlack(const std::vector<int>& rgb) { return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0; }

// Pixels outside the box that are not black.
int litOutside(const Picture& picture, const PixelBox& box) {
    int lit = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if ((x < box.x0 || x >= box.x1 || y < box.y0 || y >= box.y1) && !isBlack(picture.at(x, y))) ++lit;
    return lit;
}

// A screen of one mode, which no fullscreen size of the tests below is: SDL keeps its window at
// the screen's size.
constexpr int kScreenW = 1280, kScreenH = 1024;

// Where a w x h picture lies when it is centred on that screen, as SDL's X11 back end centres it.
PixelBox centredBox(int w, int h) {
    const int x0 = (kScreenW - w) / 2, y0 = (kScreenH - h) / 2;
    return {x0, y0, x0 + w, y0 + h};
}

// Runs the player fullscreen at w x h on that screen; the driver grabs the screen with
// `"$B/qxwindow" screen "$DIR/NAME.ppm"`.
WineRun wineFullscreenRun(const TempDir& dir, int w, int h, const std::string& driver) {
    WineOptions options = wineDriver(driver);
    options.args = "--no-launcher --fullscreen --size " + std::to_string(w) + "x" + std::to_string(h) + " --no-music";
    options.screen = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
    return winePlayerRun(dir, options);
}

// A grab of that screen (kept in QX_TEST_PICTURE_DIR when it is set); empty after a failure.
Picture screenGrab(const TempDir& dir, const std::string& name) {
    const Picture screen = pngRead(dir.file(name + ".ppm"));
    if (screen.width != kScreenW || screen.height != kScreenH) {
        ADD_FAILURE() << name << ": " << screen.width << " x " << screen.height;
        return Picture();
    }
    pictureKeepIfAsked(screen);
    return screen;
}

}   // namespace

TEST(WindowsPlayer, TheProgramsImportOnlyDllsEveryWindowsHas) {
    // The C++ runtime, libgcc, winpthreads and SDL are linked in; what is left is Windows itself.
    const std::vector<std::string> system = {"KERNEL32.DLL", "USER32.DLL",   "GDI32.DLL",  "OPENGL32.DLL",
                                             "WINMM.DLL",    "ADVAPI32.DLL", "MSVCRT.DLL", "SHELL32.DLL",
                                             "OLE32.DLL",    "IMM32.DLL",    "VERSION.DLL"};
    for (const char* program : {"qxplayer.exe", "qxpack.exe", "qxrender.exe"}) {
        const std::vector<std::string> dlls = importedDlls(windowsBinaryPath(program));
        ASSERT_FALSE(dlls.empty()) << program << ": no import table read";
        EXPECT_NE(std::find(dlls.begin(), dlls.end(), "KERNEL32.DLL"), dlls.end()) << program;
        for (const std::string& dll : dlls)
            EXPECT_NE(std::find(system.begin(), system.end(), dll), system.end()) << program << " imports " << dll;
    }
    // The player and the renderer draw with the system's OpenGL.
    const std::vector<std::string> player = importedDlls(windowsBinaryPath("qxplayer.exe"));
    EXPECT_NE(std::find(player.begin(), player.end(), "OPENGL32.DLL"), player.end());
}

TEST(WindowsPlayer, TheLauncherAppearsAndClosingItSaysBye) {
    // First drawing: frames on 1024x768 and 4:3, ticks in all four boxes, the button up.
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(100));
    const WineRun run = winePlayerRun(
        dir, wineDriver("waitpx 70 129 00ff00; waitpx 224 17 00ff00; waitpx 162 298 00ff00; waitpx 162 365 00ff00; "
                        "waitpx 230 170 002800; seen size \"$(\"$B/qxwindow\" size \"$W\")\"; close_window"));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.seen, "size 313 384\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.log, kBanner + "\r\nBye!\r\n");
    EXPECT_EQ(run.out, "");
}

TEST(WindowsPlayer, AnEmptyDirectoryHasNoPackage) {
    TempDir dir;
    const WineRun run = winePlayerRun(dir, wineDriver(kStartWindowed));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.log, kBanner + "\r\nSux... no dpk file.\r\n");
}

TEST(WindowsPlayer, AShortPackagePlaysToItsEndWithEveryLineInCrLf) {
    // A red square on 640 x 480, music off: the picture shows, the demo ends by itself.
    TempDir dir;
    writeTestPackage(dir.file("demo.dpk"),
                     {{"demo.xmlz", compressText(squareDemoXml(500))}, {"square.mesh", squareMesh()}});
    const WineRun run = winePlayerRun(
        dir, wineDriver("switch_off 2; pick_resolution 95 85; switch_off 0; start_demo; wait_out 'Using '; "
                        "waitpx 320 240 ff0000 60000; seen size \"$(\"$B/qxwindow\" size \"$W\")\""));
    EXPECT_EQ(run.driver_log, "") << run.log;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.seen, "size 640 480\n");
    EXPECT_TRUE(allLinesEndInCrLf(run.log)) << run.log;
    const std::vector<std::string> lines = crLfLines(run.log);
    ASSERT_EQ(lines.size(), 15u) << run.log;
    EXPECT_EQ(lines[0], kBanner);
    EXPECT_EQ(lines[1], "Found demo.dpk.");
    EXPECT_EQ(lines[2], "Starting the demo.");
    EXPECT_EQ(lines[3], kRule);
    EXPECT_EQ(lines[4], "VBO support detected.");
    EXPECT_EQ(lines[10], "Using 4 texture units + NV_texture_env_combine4.");
    EXPECT_EQ(lines[11], kRule);
    // The package reader's line (standard output) reaches the log too: no loading.xmlz here.
    EXPECT_EQ(lines[12], "End of object table reached!");
    std::smatch fps;
    ASSERT_TRUE(std::regex_match(lines[13], fps, std::regex("Benchmark result: ([0-9]+\\.[0-9]{2}) fps"))) << run.log;
    EXPECT_GT(std::stod(fps[1]), 0.0);
    EXPECT_EQ(lines[14], "Bye!");
}

TEST(WindowsPlayer, MusicPlaysThroughTheAudioDevice) {
    TempDir dir, device;
    writeDemoPackage(dir, shortDemoXml(200, "song.mod"));
    writeFileBytes(dir.file("song.mod"), squareModule());
    WineOptions options = wineDriver(kStartWindowed);
    options.audio_file = device.file("device.raw");
    const WineRun run = winePlayerRun(dir, options);
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Couldn't open audio"), std::string::npos) << run.err;
    const std::vector<std::string> lines = crLfLines(run.log);
    ASSERT_GE(lines.size(), 2u) << run.log;
    EXPECT_EQ(lines[lines.size() - 2].rfind("Benchmark result: ", 0), 0u) << run.log;
    EXPECT_EQ(lines.back(), "Bye!");
    // The device received the music: the file exists and is not silence.
    const Bytes written = readFileBytes(options.audio_file);
    EXPECT_GT(written.size(), 0u);
    EXPECT_TRUE(audible(written));
}

TEST(WindowsPlayer, WithoutAnAudioDeviceMusicEndsTheRunWithStatus1) {
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(200, "song.mod"));
    writeFileBytes(dir.file("song.mod"), squareModule());
    const WineRun run = winePlayerRun(dir, wineDriver(kStartWindowed));   // no audio device at all
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Couldn't open audio: "), std::string::npos) << run.err;
    // After the capability report the log holds what standard error said: the reason (never
    // empty) and how to play without sound; no benchmark line, no "Bye!".
    EXPECT_TRUE(allLinesEndInCrLf(run.log)) << run.log;
    const std::vector<std::string> lines = crLfLines(run.log);
    ASSERT_GE(lines.size(), 3u) << run.log;
    EXPECT_NE(std::find(lines.begin(), lines.end(), kRule), lines.end()) << run.log;
    EXPECT_EQ(run.log.find("Benchmark result"), std::string::npos) << run.log;
    EXPECT_EQ(lines[lines.size() - 2].rfind("Couldn't open audio: ", 0), 0u) << run.log;
    EXPECT_GT(lines[lines.size() - 2].size(), std::strlen("Couldn't open audio: ")) << run.log;
    EXPECT_EQ(lines.back(), "qxplayer --no-music plays the demo without sound") << run.log;
}

TEST(WindowsPlayer, EscapeEndsTheDemoWithoutABenchmarkLine) {
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(6000));
    const WineRun run = winePlayerRun(
        dir, wineDriver("switch_off 2; switch_off 0; start_demo; wait_out 'Using '; sleep 1; move 20 20; "
                        "xdotool keydown Escape; for i in $(seq 1200); do kill -0 $P 2>/dev/null || break; sleep 0.05; "
                        "done; xdotool keyup Escape"));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(allLinesEndInCrLf(run.log)) << run.log;
    EXPECT_EQ(run.log.find("Benchmark result"), std::string::npos) << run.log;
    EXPECT_EQ(crLfLines(run.log).back(), "Bye!");
}

TEST(WindowsPlayer, AltF4QuitsTheLauncherAndTheDemoAtOnce) {
    TempDir launcher_dir;
    writeDemoPackage(launcher_dir, shortDemoXml(6000));
    const WineRun launcher = winePlayerRun(launcher_dir, wineDriver("sleep 1; move 20 20; xdotool key alt+F4"));
    EXPECT_EQ(launcher.driver_log, "");
    EXPECT_EQ(launcher.status, 0) << launcher.err;
    EXPECT_EQ(launcher.log, kBanner + "\r\nBye!\r\n");

    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(6000));
    const WineRun run = winePlayerRun(
        dir, wineDriver("switch_off 2; switch_off 0; start_demo; wait_out 'Using '; sleep 1; move 20 20; "
                        "xdotool key alt+F4"));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.log.find("Benchmark result"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Bye!"), std::string::npos) << run.log;
}

TEST(WindowsPlayer, EveryMessageOfAFailedOrAnsweredCommandReachesDemoLog) {
    struct Case {
        std::string args;
        int status;
        std::string log;   // demo.log, lines without their CR LF
    };
    std::string help = qx::commandLineHelp();
    std::string help_log;
    for (const std::string& line : linesEndingIn(help, "\n")) help_log += line + "\r\n";
    const std::vector<Case> cases = {
        {"--help", 0, help_log},
        {"--version", 0, "qxplayer 0.256\r\n"},
        {"--bogus", 2, "qxplayer: unknown option --bogus (qxplayer --help shows the options)\r\n"},
        {"no-such.dpk", 1, "qxplayer: no-such.dpk: no such file or directory\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string output;
        EXPECT_EQ(wineToolRun(dir, windowsBinaryPath("qxplayer.exe"), c.args, &output), c.status) << c.args << output;
        EXPECT_EQ(runFileText(dir.file("demo.log")), c.log) << c.args;
    }
}

TEST(WindowsPlayer, ATruncatedPackageNamesItsCauseInDemoLogAndEndsWithStatus1) {
    TempDir whole_dir, dir;
    writeTestPackage(whole_dir.file("demo.dpk"),
                     {{"demo.xmlz", compressText(squareDemoXml(100))}, {"square.mesh", squareMesh()}});
    const Bytes whole = readFileBytes(whole_dir.file("demo.dpk"));
    writeFileBytes(dir.file("demo.dpk"), Bytes(whole.begin(), whole.end() - 10));
    const WineRun run = winePlayerRun(dir, wineDriver(kStartWindowed));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(allLinesEndInCrLf(run.log)) << run.log;
    // The package reader's own line and the refusal that names it.
    EXPECT_TRUE(std::regex_search(run.log, std::regex("\r\nentry \"square\\.mesh\": bytes [0-9.]+ lie outside the package")))
        << run.log;
    EXPECT_NE(run.log.find("mesh file \"square.mesh\" cannot be read: entry \"square.mesh\""), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("is missing"), std::string::npos) << run.log;
}

TEST(WindowsPlayer, AFailureNobodyCanReadIsShownInAMessageBoxUntilClosed) {
    // Started as Explorer starts it (no console, no standard handles): the usage error waits
    // in a message box; closing it ends the program with its status. The other Windows tests
    // redirect the output, so nothing ever waits on a box there.
    TempDir dir, control;
    runCommand("cp " + shellQuoted(windowsBinaryPath("qxplayer.exe")) + " " + shellQuoted(dir.path), nullptr);
    const std::string prefix = winePrefix();
    ASSERT_FALSE(prefix.empty());
    std::string ignored;
    runCommand("bash " + shellQuoted(harnessScript("wine_box_run.sh")) + " " + shellQuoted(QX_BINARY_DIR) + " " +
                   shellQuoted(control.path) + " " + shellQuoted(dir.path) + " " + shellQuoted(prefix) + " " +
                   shellQuoted(kWineEnvironment) + " " + shellQuoted(wineLoader()) + " " + shellQuoted(wineServer()) +
                   " " + shellQuoted(dir.file("qxplayer.exe")) + " --bogus 2>" + shellQuoted(control.file("driver.log")),
               &ignored);
    EXPECT_EQ(runFileText(control.file("driver.log")), "");
    EXPECT_EQ(runFileText(control.file("seen")), "waiting yes\n");
    EXPECT_EQ(runFileStatus(control.file("status")), 2);
    EXPECT_EQ(runFileText(dir.file("demo.log")),
              "qxplayer: unknown option --bogus (qxplayer --help shows the options)\r\n");
}

TEST(WindowsPlayer, ClosingTheWindowDuringTheDemoEndsAtOnceWithStatus0) {
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(6000));
    const WineRun run = winePlayerRun(
        dir, wineDriver("switch_off 2; switch_off 0; start_demo; wait_out 'Using '; sleep 1; close_window"));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.log.find("Benchmark result"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Bye!"), std::string::npos) << run.log;
    // The last line is the package reader's, about the missing loading.xmlz, after the report.
    const std::vector<std::string> lines = crLfLines(run.log);
    ASSERT_GE(lines.size(), 2u) << run.log;
    EXPECT_EQ(lines[lines.size() - 2], kRule) << run.log;
    EXPECT_EQ(lines.back(), "End of object table reached!") << run.log;
}

TEST(WindowsPlayer, APackageGivenByAWindowsPathFindsItsMusicBesideIt) {
    // What drag-and-drop passes: the package's whole path, from another current directory.
    TempDir dir, elsewhere, device;
    writeDemoPackage(elsewhere, shortDemoXml(200, "song.mod"));
    writeFileBytes(elsewhere.file("song.mod"), squareModule());
    const std::string package = wineWindowsPath(elsewhere.file("demo.dpk"));
    WineOptions options = wineDriver(kStartWindowed);
    options.args = "'" + package + "'";
    options.audio_file = device.file("device.raw");
    const WineRun run = winePlayerRun(dir, options);
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = crLfLines(run.log);
    ASSERT_GE(lines.size(), 3u) << run.log;
    EXPECT_EQ(lines[1], "Found " + package + ".");
    EXPECT_EQ(run.log.find("Error: cannot open"), std::string::npos) << run.log;
    EXPECT_EQ(lines.back(), "Bye!");
    EXPECT_TRUE(audible(readFileBytes(options.audio_file))) << "the music played";
}

TEST(WindowsPlayer, AFolderNamedOutsideTheAnsiCodePageIsFoundByDiscoveryAndByArgument) {
    TempDir outer, folder;
    tempDirRename(&folder, outer, "Демо 日本");
    ASSERT_EQ(folder.path, outer.file("Демо 日本"));
    writeDemoPackage(folder, shortDemoXml(100));

    // Run in the folder: discovery finds the package there (demo.log is written there too).
    const WineRun here = winePlayerRun(folder, wineDriver(kStartWindowed));
    EXPECT_EQ(here.driver_log, "");
    EXPECT_EQ(here.status, 0) << here.err;
    std::vector<std::string> lines = crLfLines(here.log);
    ASSERT_GE(lines.size(), 2u) << here.log;
    EXPECT_EQ(lines[1], "Found demo.dpk.");
    EXPECT_EQ(lines.back(), "Bye!");

    // Given as the argument: the package is found inside it.
    WineOptions options = wineDriver(kStartWindowed);
    options.args = "'" + wineWindowsPath(folder.path) + "'";
    const WineRun given = winePlayerRun(outer, options);
    EXPECT_EQ(given.driver_log, "");
    EXPECT_EQ(given.status, 0) << given.err;
    lines = crLfLines(given.log);
    ASSERT_GE(lines.size(), 2u) << given.log;
    EXPECT_EQ(lines[1], "Found " + wineWindowsPath(folder.file("demo.dpk")) + ".");
    EXPECT_EQ(lines.back(), "Bye!");
}

TEST(WindowsPlayer, FullscreenAtASizeTheScreenCannotTakeShowsThePictureCentredInBlack) {
    // The picture sits in the middle of SDL's screen-sized window, the rest black, as SDL's X11
    // back end shows it on Linux: the blue frame fills exactly the centred box, the red square
    // lies in the screen's middle. The second size leaves margins of different widths.
    struct Case {
        int width, height;
    };
    for (const Case& c : std::vector<Case>{{1024, 768}, {800, 600}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        TempDir dir;
        writeTestPackage(dir.file("demo.dpk"),
                         {{"demo.xmlz", compressText(squareOnBlueDemoXml(6000))}, {"square.mesh", squareMesh()}});
        const WineRun run = wineFullscreenRun(dir, c.width, c.height,
                                              "wait_out 'Using '; waitpx 640 512 ff0000 60000; sleep 1; "
                                              "\"$B/qxwindow\" screen \"$DIR/screen.ppm\"; close_window");
        EXPECT_EQ(run.driver_log, "") << size;
        EXPECT_EQ(run.status, 0) << size << run.err;
        const Picture screen = screenGrab(dir, "screen");
        ASSERT_GT(screen.width, 0) << size;

        const PixelBox centred = centredBox(c.width, c.height);
        EXPECT_EQ(boxWhere(screen, [](const std::vector<int>& p) { return !isBlack(p); }), centred) << size;
        EXPECT_EQ(litOutside(screen, centred), 0) << size;
        EXPECT_EQ(screen.at(centred.x0, centred.y0), (std::vector<int>{0, 0, 255})) << size;
        EXPECT_EQ(screen.at(centred.x1 - 1, centred.y1 - 1), (std::vector<int>{0, 0, 255})) << size;
        const PixelBox square = boxWhere(screen, [](const std::vector<int>& p) { return p[0] > 200 && p[2] < 50; });
        EXPECT_NEAR((square.x0 + square.x1) / 2.0, kScreenW / 2.0, 1.0) << size << ": " << square;
        EXPECT_NEAR((square.y0 + square.y1) / 2.0, kScreenH / 2.0, 1.0) << size << ": " << square;
    }
}

TEST(WindowsPlayer, TheSampleInFullscreenOnALargerScreenShowsItsLoadingSceneAndDemoCentred) {
    // The first picture drawn is the loading scene; a few seconds later the demo plays. Both
    // reach every edge of the centred box and nothing outside it.
    TempDir dir;
    ASSERT_EQ(runCommand("cp " + shellQuoted(binaryPath("demo/sample.dpk")) + " " + shellQuoted(dir.path), nullptr), 0);
    const WineRun run = wineFullscreenRun(dir, 1024, 768,
                                          "wait_out 'Using '; waitpx 640 512 000000 not 60000; "
                                          "\"$B/qxwindow\" screen \"$DIR/loading.ppm\"; sleep 6; "
                                          "\"$B/qxwindow\" screen \"$DIR/demo.ppm\"; close_window");
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.err;
    const PixelBox centred = centredBox(1024, 768);
    for (const char* name : {"loading", "demo"}) {
        const Picture screen = screenGrab(dir, name);
        ASSERT_GT(screen.width, 0) << name;
        EXPECT_EQ(boxWhere(screen, [](const std::vector<int>& p) { return !isBlack(p); }), centred) << name;
        EXPECT_EQ(litOutside(screen, centred), 0) << name;
    }
}
