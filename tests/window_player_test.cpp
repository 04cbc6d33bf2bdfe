// The whole program from the launcher to its last line: messages, exit statuses, the
// capability report, the end of the demo, Escape and the window closed during the demo.
#include <unistd.h>

#include <cstring>
#include <regex>

#include "player_harness.h"
#include "test_media.h"

namespace {

// The tests compare this with the player's first output line, several of them as part of the whole
// output, so it must follow the player's text to the letter.
const std::string kBanner = "Quendrix Engine v0.256";
// The parentheses matter: with braces the string would be built from a character list and hold two
// characters, 'J' (74) and '='.
const std::string kRule(74, '=');
// Driver steps for a start in a window. Switch 0 is the fullscreen box; in the tests below 1 is
// antialiasing, 2 is music and 3 is VBO. The text ends in "; " so that further steps can be
// appended, while switches to be set must go in front of it, since it already presses Start.
const char* kStartWindowed = "switch_off 0; start_demo; ";

// Lines of the report between its two rules (empty when there are not two rules).
std::vector<std::string> reportLines(const std::string& out) {
    const std::vector<std::string> lines = logLines(out);
    std::vector<std::string> report;
    // Counts the rules passed so far: 0 is before the report, 1 inside it. The second rule returns
    // at once, so later lines such as the benchmark or "Bye!" do not reach the result.
    int rules = 0;
    for (const std::string& line : lines) {
        if (line == kRule) {
            if (++rules == 2) return report;
            continue;
        }
        if (rules == 1) report.push_back(line);
    }
    // A report cut off before its closing rule drops what was collected, so that callers checking
    // the size see 0 and not a partial count. Two rules with nothing between them give the same
    // empty result.
    return std::vector<std::string>();
}

// Finds the text anywhere, also inside a line, which makes it the stricter check when a word must
// be absent from the whole output.
bool mentions(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Plays a generated demo without music in a directory of its own, which lives until the player has
// ended. The length is in hundredths of a second: 200 is two seconds, 6000 a minute. The variables
// in env go to the player's options and those in xvfb_env to the X server's, a difference the
// multisampling test depends on.
PlayerRun runDemo(unsigned length, const std::string& driver, const std::string& env = std::string(),
                  const std::string& args = std::string(), const std::string& xvfb_env = std::string()) {
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(length));
    PlayerOptions options = withDriver(driver);
    options.env = env;
    options.args = args;
    options.xvfb_env = xvfb_env;
    return playerRun(dir, options);
}

}   // namespace

// The directory is searched after Start is pressed, so the driver finishes its steps without
// complaint while the run still fails. Comparing the whole output also shows that neither "Found"
// nor "Starting the demo." was printed.
TEST(Player, AnEmptyDirectoryHasNoPackage) {
    TempDir dir;
    const PlayerRun run = playerRun(dir, withDriver(kStartWindowed));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\nSux... no dpk file.\n");
}

// There is one matching name on purpose: the order in which a directory lists its entries is not
// fixed, so with two packages the expected "Found" line could vary. The text file has to be passed
// over wherever it is listed.
TEST(Player, TakesTheFirstEntryEndingInDpkEvenWithoutADot) {
    TempDir dir;
    writeTestPackage(dir.file("mydemodpk"), {{"demo.xmlz", compressText(shortDemoXml(10))}});
    writeFileBytes(dir.file("notes.txt"), bytesOf("not a package"));
    // Antialiasing and music are switched off and fullscreen stays on, as kStartWindowed is not
    // used here.
    const PlayerRun run = playerRun(dir, withDriver("switch_off 1; switch_off 2; start_demo"));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Found mydemodpk.");
}

TEST(Player, APackageThatCannotBeOpenedEndsWithStatus1) {
    TempDir dir;
    // A link to nothing is listed in the directory, so the name is found, but opening it fails for
    // any user. A file without read permission would still open for root.
    ASSERT_EQ(symlink("no-such-file", dir.file("broken.dpk").c_str()), 0);
    const PlayerRun run = playerRun(dir, withDriver(kStartWindowed));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.out, kBanner + "\nFound broken.dpk.\nError: cannot open package broken.dpk!\n");
}

TEST(Player, AShortRunGoesFromBannerToBye) {
    const PlayerRun run = runDemo(200, "start_demo");   // fullscreen, as the launcher starts
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = logLines(run.out);
    // The indexing below, from the front and from the back, relies on this: an ASSERT leaves the
    // test here, where an EXPECT would go on to read past the end of a short output.
    ASSERT_GE(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], kBanner);
    EXPECT_EQ(lines[1], "Found demo.dpk.");
    EXPECT_EQ(lines[2], "Starting the demo.");
    EXPECT_EQ(lines[3], kRule);
    const std::vector<std::string> report = reportLines(run.out);
    ASSERT_EQ(report.size(), 7u) << run.out;   // VBO, PBO, NPOT, DOT3, cube maps, compression, units
    EXPECT_EQ(report[0], "VBO support detected.");
    EXPECT_EQ(report[6], "Using 4 texture units + NV_texture_env_combine4.");
    std::smatch fps;
    // The benchmark is the line before "Bye!". It is kept in a named string because the match
    // results point into the text they were made from, and fps[1] is read after the match.
    const std::string benchmark = lines[lines.size() - 2];
    // regex_match has to cover the whole line, so a rate with one or three decimals, or with text
    // after "fps", fails.
    ASSERT_TRUE(std::regex_match(benchmark, fps, std::regex("Benchmark result: ([0-9]+\\.[0-9]{2}) fps"))) << run.out;
    EXPECT_GT(std::stod(fps[1]), 0.0);
    EXPECT_EQ(lines.back(), "Bye!");
}

TEST(Player, EscapeEndsTheDemoWithoutABenchmarkLine) {
    // The key is held down until the player is gone, so its release cannot be what ends the demo.
    // "kill -0" sends no signal and just asks whether process $P still exists; 1200 rounds of 0.05
    // s bound the wait at about 60 s. 'Using ' begins the last line of the report, so Escape comes
    // after the context has been set up.
    const std::string driver = std::string(kStartWindowed) +
                               "gl_window; wait_out 'Using '; move 20 20; xdotool keydown Escape; "
                               "for i in $(seq 1200); do kill -0 $P 2>/dev/null || break; sleep 0.05; done; "
                               "xdotool keyup Escape";
    // The demo lasts a minute, and if Escape were ignored it would run to its end and print the
    // benchmark line that is checked for below.
    const PlayerRun run = runDemo(6000, driver);
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(mentions(run.out, "Benchmark result")) << run.out;
    EXPECT_EQ(logLines(run.out).back(), "Bye!");
}

TEST(Player, KeyTapsShorterThanAFrameEndTheDemoOrTheProgram) {
    // Frames slowed to about 7 per second: a key tap from xdotool lasts far less than a frame.
    struct Case {
        std::string key;
        bool bye;   // Escape ends the demo with "Bye!"; Alt-F4 ends the program at once
    };
    const std::vector<Case> cases = {{"Escape", true}, {"alt+F4", false}};
    for (const Case& c : cases) {
        // The second of sleep covers about six frames at 150 ms each, so the tap falls into a demo
        // already being drawn.
        const std::string driver = std::string(kStartWindowed) +
                                   "gl_window; wait_out 'Using '; move 20 20; sleep 1; xdotool key " + c.key;
        const PlayerRun run = runDemo(3000, driver, "QX_TEST_FRAME_MS=150");
        EXPECT_EQ(run.driver_log, "") << c.key;
        EXPECT_EQ(run.status, 0) << c.key;
        EXPECT_FALSE(mentions(run.out, "Benchmark result")) << c.key << "\n" << run.out;
        // The missing "Bye!" is what tells the two keys apart, since both end with status 0 and
        // without a benchmark. Alt-F4 behaves here like the window being closed in the next test.
        EXPECT_EQ(mentions(run.out, "Bye!"), c.bye) << c.key << "\n" << run.out;
        if (c.bye) {
            EXPECT_EQ(logLines(run.out).back(), "Bye!") << run.out;
        }
    }
}

TEST(Player, ClosingTheWindowDuringTheDemoEndsAtOnce) {
    const std::string driver = std::string(kStartWindowed) + "gl_window; wait_out 'Using '; close_window";
    const PlayerRun run = runDemo(6000, driver);
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(mentions(run.out, "Benchmark result")) << run.out;
    EXPECT_FALSE(mentions(run.out, "Bye!")) << run.out;
    // Seven lines mean that the report was complete, closing rule included, before the window was
    // closed: reportLines gives none for an unfinished one.
    EXPECT_EQ(reportLines(run.out).size(), 7u) << run.out;
}

TEST(Player, WithTheVboSwitchOffTheReportHasNoVboLine) {
    // The extra switch stands before kStartWindowed because a click after Start would come too
    // late for the launcher.
    const PlayerRun run = runDemo(10, std::string("switch_off 3; ") + kStartWindowed);
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> report = reportLines(run.out);
    ASSERT_EQ(report.size(), 6u) << run.out;
    // With the VBO line gone the others move up by one, so the PBO line is at index 0 here and at
    // index 1 in the seven-line reports.
    EXPECT_EQ(report[0], "PBO support detected.");
    EXPECT_FALSE(mentions(run.out, "VBO"));
}

TEST(Player, BelowOpenGl21PixelBuffersNeedForcePbo) {
    // One output line, split here for width. It is compared whole, so the literals must join with
    // a single space and no line break.
    const std::string slow =
        "PBO support detected, but it may be slow (opengl version is lower than 2.1), so i "
        "disable it. Use -forcepbo to enable it.";
    struct Case {
        std::string args;
        std::string line;
    };
    // The third case shows that text following -forcepbo does not stop the option from being
    // recognised. The last one puts another option in front of it.
    const std::vector<Case> cases = {{"", slow},
                                     {"-forcepbo", "PBO support detected."},
                                     {"-forcepbo-please", "PBO support detected."},
                                     // Among other options -forcepbo may stand anywhere.
                                     {"--fullscreen -forcepbo", "PBO support detected."}};
    for (const Case& c : cases) {
        // Mesa reports the version given in this variable whatever it really supports, which
        // brings up the message for old contexts on a new driver.
        const PlayerRun run = runDemo(10, kStartWindowed, "MESA_GL_VERSION_OVERRIDE=2.0", c.args);
        EXPECT_EQ(run.status, 0);
        const std::vector<std::string> report = reportLines(run.out);
        ASSERT_EQ(report.size(), 7u) << run.out;
        EXPECT_EQ(report[1], c.line) << c.args;
    }
}

TEST(Player, AContextWithoutMultitexturingEndsWithOneLineAndStatus1) {
    // Mesa then leaves glActiveTextureARB null: drawing any material would call it.
    const PlayerRun run = runDemo(10, kStartWindowed, "MESA_EXTENSION_OVERRIDE=-GL_ARB_multitexture");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error: OpenGL has no multitexturing (GL_ARB_multitexture), which every material needs.");
    EXPECT_TRUE(reportLines(run.out).empty()) << "no report is printed for a context that cannot be used";
}

TEST(Player, WithoutMultisamplingTheWindowOpensOnTheSecondTry) {
    // Mesa's softpipe driver offers the X server no multisample visuals.
    const PlayerRun run = runDemo(10, kStartWindowed, "", "", "GALLIUM_DRIVER=softpipe");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_GE(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[2], "Starting the demo.");
    EXPECT_EQ(lines[3], "Failed to create opengl context, trying without antialiasing.");
    EXPECT_EQ(lines[4], "Success! :)");
    // The retry adds two lines, so the report's first rule stands at index 5. In the run below,
    // without a retry, it is at index 3, directly after "Starting the demo.".
    EXPECT_EQ(lines[5], kRule);
    EXPECT_EQ(lines.back(), "Bye!");

    // With antialiasing off nothing is retried.
    const PlayerRun plain =
        runDemo(10, std::string("switch_off 1; ") + kStartWindowed, "", "", "GALLIUM_DRIVER=softpipe");
    EXPECT_EQ(plain.status, 0);
    EXPECT_FALSE(mentions(plain.out, "antialiasing")) << plain.out;
    EXPECT_EQ(logLines(plain.out)[3], kRule);
}

TEST(Player, AModeTheScreenCannotTakeEndsWithStatus1) {
    // 1920x1080 fullscreen on a 640x480 screen: no mode, with or without antialiasing. The
    // messages are the player's own; the status says the run failed.
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(10));
    // Fullscreen is left on, since the point is a mode change the screen has to refuse.
    PlayerOptions options = withDriver("pick_resolution 360 354; start_demo");
    options.screen = "640x480x24";
    const PlayerRun run = playerRun(dir, options);
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1);
    // The whole output is compared, so this also shows that no report, benchmark or "Bye!" follows
    // the error.
    EXPECT_EQ(run.out, kBanner +
                           "\nFound demo.dpk.\nStarting the demo.\n"
                           "Failed to create opengl context, trying without antialiasing.\n"
                           "Error, failed to create opengl context, plase try another resolution.\n");
}

namespace {

// A description with a module named by its music element; the device is SDL's disk writer.
PlayerRun runWithMusic(const TempDir& dir, const std::string& music_file, const std::string& device_file,
                       const std::string& driver) {
    // The demo lasts one second. The caller puts the module into dir beforehand, or leaves it out
    // to test its absence, and owns the directory of the device file so that it can read the sound
    // after the run.
    writeDemoPackage(dir, shortDemoXml(100, music_file));
    PlayerOptions options = withDriver(driver);
    // The disk driver writes the samples to a file instead of a sound card and pauses for the
    // delay, in milliseconds, with each buffer. Without that pause the audio clock would run far
    // ahead of real time, which DemoTimeFollowsTheAudioDevice uses on purpose.
    options.env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=186 SDL_DISKAUDIOFILE='" + device_file + "'";
    return playerRun(dir, options);
}

// A four-channel module with one looped square-wave note: audible from its first frame.
Bytes squareModule() { return moduleOneNote(); }

bool audible(const Bytes& device) {
    // Silence is written as zero bytes, so the first other byte settles it. An empty recording
    // counts as silent as well.
    for (uint8_t b : device)
        if (b) return true;
    return false;
}

}   // namespace

TEST(PlayerMusic, TheDemoPlaysInStepWithItsMusicFoundUnderMusic) {
    TempDir dir, device;
    ASSERT_EQ(runCommand("mkdir '" + dir.file("music") + "'", nullptr), 0);
    // The description names plain "tune.mod" while the file lies under music/ and not beside the
    // package, so sound in the recording proves that the subdirectory was searched.
    writeFileBytes(dir.file("music/tune.mod"), squareModule());
    const PlayerRun run = runWithMusic(dir, "tune.mod", device.file("device.raw"), kStartWindowed);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Bye!");
    // Searching backwards from position 0 can match at the start of the line and nowhere else, so
    // 0 means that the line begins with this text. The rate itself varies from run to run and is
    // left out.
    EXPECT_EQ(lines[lines.size() - 2].rfind("Benchmark result: ", 0), 0u) << run.out;
    EXPECT_FALSE(mentions(run.out, "Error"));
    // One second of demo on the audio clock: the device took at least that much music.
    const Bytes played = readFileBytes(device.file("device.raw"));
    // 176400 bytes are one second of sound, the length of this demo. The size alone would also
    // accept silence, hence the check that follows.
    EXPECT_GE(played.size(), 176400u) << run.out;
    EXPECT_TRUE(audible(played));
}

TEST(PlayerMusic, AMissingMusicFileFallsBackToTheTickClock) {
    TempDir dir, device;
    const PlayerRun run = runWithMusic(dir, "nothere.xm", device.file("device.raw"), kStartWindowed);
    // A missing module is reported but is no failure: the demo still runs to its benchmark. A
    // device that cannot be opened, by contrast, ends the run with status 1.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(hasLine(run.out, "Error: cannot open nothere.xm!")) << run.out;
    const std::vector<std::string> lines = logLines(run.out);
    EXPECT_EQ(lines[lines.size() - 2].rfind("Benchmark result: ", 0), 0u) << run.out;
    EXPECT_EQ(lines.back(), "Bye!");
    EXPECT_FALSE(audible(readFileBytes(device.file("device.raw"))));   // no device was opened
}

TEST(PlayerMusic, WithTheMusicSwitchOffNoDeviceIsOpened) {
    TempDir dir, device;
    // The module is present, so the silence can only come from the switch and not from a file that
    // was not found.
    writeFileBytes(dir.file("tune.mod"), squareModule());
    const PlayerRun run =
        runWithMusic(dir, "tune.mod", device.file("device.raw"), "switch_off 2; " + std::string(kStartWindowed));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(logLines(run.out).back(), "Bye!");
    EXPECT_TRUE(readFileBytes(device.file("device.raw")).empty());
    EXPECT_FALSE(mentions(run.err, "disk writer"));   // SDL's audio was never started
}

TEST(PlayerMusic, AnAudioDeviceThatCannotOpenEndsWithStatus1) {
    TempDir dir;
    writeFileBytes(dir.file("tune.mod"), squareModule());
    writeDemoPackage(dir, shortDemoXml(100, "tune.mod"));
    PlayerOptions options = withDriver(kStartWindowed);
    // SDL knows no driver of this name, so starting its audio fails on any machine, with or
    // without a sound card.
    options.env = "SDL_AUDIODRIVER=no-such-driver";
    const PlayerRun run = playerRun(dir, options);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_FALSE(mentions(run.out, "Benchmark result"));
    EXPECT_FALSE(mentions(run.out, "Bye!"));
    EXPECT_NE(run.err.find("Couldn't open audio: "), std::string::npos) << run.err;
    // The reason, never empty, then how to play the demo anyway.
    const std::vector<std::string> lines = logLines(run.err);
    // Without this flag the loop would check nothing, and pass, if the message never stood on a
    // line with another one after it.
    bool told = false;
    // Written as i + 1 < size() so that lines[i + 1] exists, and so that an empty log does not
    // wrap around as size() - 1 would.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("Couldn't open audio: ", 0) != 0) continue;
        EXPECT_GT(lines[i].size(), std::strlen("Couldn't open audio: ")) << run.err;
        EXPECT_EQ(lines[i + 1], "qxplayer --no-music plays the demo without sound") << run.err;
        told = true;
    }
    EXPECT_TRUE(told) << run.err;
}

namespace {

// An uncompressed 24-bit BMP of size x size pixels, grey.
Bytes greyBmp(int size) {
    // BMP rows are padded to a multiple of four bytes. None is added here, so size must be a
    // multiple of 4: 2048 pixels give rows of 6144 bytes.
    const int row = size * 3;
    // Fills the pixels by giving each byte the value 0x80. The 54 bytes in front are the file
    // header (14) and the info header (40); for size 2048 the whole is 54 + 6144 * 2048 = 12582966
    // bytes.
    Bytes bmp(54 + static_cast<size_t>(row) * size, 0x80);
    // Stores a number with its lowest byte first, as BMP wants it on any machine: 2048 (0x800) at
    // offset 18 becomes 00 08 00 00.
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Has to come before the fields are written. It clears the 0x80 filling from the header, so
    // that the fields not set below, compression among them, read as 0.
    std::fill(bmp.begin(), bmp.begin() + 54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    le32(2, static_cast<uint32_t>(bmp.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, static_cast<uint32_t>(size));
    le32(22, static_cast<uint32_t>(size));
    // Planes and bits per pixel are 16-bit fields. Both values fit into the low byte, and the high
    // byte is already zero.
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

}   // namespace

TEST(PlayerDocuments, LoadingFramesShowTheLoadingSceneWhileTheDemoIsBuilt) {
    // The loading scene is the red square over the whole progress range; the demo is an empty
    // scene, slow to build (ten large images, each decoded and mipmapped).
    TempDir dir;
    // The position in this list decides which part of the description a text becomes: 6 holds the
    // images, 11 the scenes and 12 the timeline. The rest stay empty.
    std::vector<std::string> sections(13);
    for (int i = 0; i < 10; ++i) sections[6] += "<image filename=\"big.bmp\"/>";
    sections[11] = "<scene/>";
    sections[12] = singleEntryTimeline(100);
    writeTestPackage(dir.file("demo.dpk"), {{"loading.xmlz", compressText(squareDemoXml(101))},
                                            {"square.mesh", squareMesh()},
                                            {"big.bmp", greyBmp(2048)},
                                            {"demo.xmlz", compressText(descriptionXml(sections))}});
    // In the 640 x 480 window the point (320, 240) is the centre, which the square covers. Red
    // there can only be the loading scene, and black afterwards is the empty scene that replaces
    // it. The order of the two waits is the test: red has to be seen before the demo takes over.
    const std::string driver =
        "switch_off 0; pick_resolution 95 85; start_demo; gl_window; "
        "waitpx 320 240 ff0000 30000; seen loading red; waitpx 320 240 000000 30000";
    const PlayerRun run = playerRun(dir, withDriver(driver));
    EXPECT_EQ(run.driver_log, "") << run.out;
    EXPECT_EQ(run.seen, "loading red\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(logLines(run.out).back(), "Bye!");
    // This message stands for a document missing from the package. Both are present here, so it
    // must not appear.
    EXPECT_FALSE(mentions(run.out, "End of object table reached!")) << run.out;
}

TEST(PlayerDocuments, ARefusedDemoDocumentEndsTheRunWithStatus1AfterItsMessage) {
    TempDir dir;
    // The entry itself is intact and unpacks normally. What is refused is the text inside, which
    // breaks off in the middle of a tag.
    writeTestPackage(dir.file("demo.dpk"), {{"demo.xmlz", compressText("<?xml version=\"1.0\"?><s0><broken")}});
    const PlayerRun run = playerRun(dir, withDriver(kStartWindowed));
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_GE(lines.size(), 1u);
    // The document's one line ends the run: there is no demo to play.
    EXPECT_NE(lines.back().find("demo.xmlz"), std::string::npos) << run.out;
    EXPECT_FALSE(mentions(run.out, "Benchmark result")) << run.out;
    EXPECT_FALSE(mentions(run.out, "Bye!")) << run.out;
}

TEST(PlayerDocuments, ATruncatedPackageNamesTheCauseAndEndsWithStatus1) {
    // The complete package is made in a directory of its own, so the player finds just the
    // shortened copy in the one it runs in.
    TempDir whole_dir, dir;
    writeTestPackage(whole_dir.file("demo.dpk"),
                     {{"demo.xmlz", compressText(squareDemoXml(100))}, {"square.mesh", squareMesh()}});
    const Bytes whole = readFileBytes(whole_dir.file("demo.dpk"));
    writeFileBytes(dir.file("demo.dpk"), Bytes(whole.begin(), whole.end() - 10));   // cut inside the mesh
    const PlayerRun run = playerRun(dir, withDriver(kStartWindowed));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1);
    // The dots and brackets of the message are escaped to be taken literally, and the byte
    // positions are left open because they depend on how well the document compresses.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("mesh file \"square\\.mesh\" cannot be read: entry "
                                                      "\"square\\.mesh\": bytes [0-9]+\\.\\.[0-9]+ lie outside "
                                                      "the package \\([0-9]+ bytes\\)")))
        << run.out;
    // An entry that is listed but cut off must not be reported like one that is absent, as the
    // remedies differ.
    EXPECT_FALSE(mentions(run.out, "is missing")) << run.out;
    EXPECT_FALSE(mentions(run.out, "Bye!")) << run.out;
}

TEST(PlayerDocuments, WithoutDemoXmlzTheMusicElementOfLoadingXmlzIsUsed) {
    TempDir dir;
    // The tune does not exist on purpose: the error line then names the file that was tried, which
    // shows where the name came from without any sound being needed.
    writeTestPackage(dir.file("demo.dpk"), {{"loading.xmlz", compressText(shortDemoXml(10, "loading-tune.xm"))}});
    const PlayerRun run = playerRun(dir, withDriver(kStartWindowed));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(hasLine(run.out, "End of object table reached!")) << run.out;   // no demo.xmlz
    EXPECT_TRUE(hasLine(run.out, "Error: cannot open loading-tune.xm!")) << run.out;
    EXPECT_EQ(logLines(run.out).back(), "Bye!");
}

TEST(PlayerDocuments, AnEmptyPackageRunsWithoutScenesOrMusic) {
    TempDir dir;
    writeTestPackage(dir.file("demo.dpk"), {{"readme.txt", bytesOf("no documents here")}});
    const PlayerRun run = playerRun(dir, withDriver(kStartWindowed));
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_GE(lines.size(), 5u);
    // Both documents are missing; the demo ends at once and the benchmark divides 0 by 0.
    EXPECT_EQ(lines[lines.size() - 4], "End of object table reached!");
    EXPECT_EQ(lines[lines.size() - 3], "End of object table reached!");
    // With no frames and no time the rate is 0 / 0, which is not a number. Its sign is not fixed,
    // and on x86 it is usually printed as "-nan", so the minus is optional.
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex("Benchmark result: -?nan fps"))) << run.out;
    EXPECT_EQ(lines.back(), "Bye!");
}

TEST(PlayerMusic, DemoTimeFollowsTheAudioDevice) {
    // The disk writer without delay takes sound far faster than real time: a demo of 200 s
    // on the audio clock ends in moments (on the tick clock it would outlast the 120 s limit).
    TempDir dir, device;
    writeFileBytes(dir.file("tune.mod"), squareModule());
    writeDemoPackage(dir, shortDemoXml(20000, "tune.mod"));
    PlayerOptions options = withDriver(kStartWindowed);
    options.env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE='" + device.file("device.raw") + "'";
    const PlayerRun run = playerRun(dir, options);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = logLines(run.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("Benchmark result: ", 0), 0u) << run.out;
    EXPECT_EQ(lines.back(), "Bye!");
    // At least the 200 s of sound went to the device.
    EXPECT_GE(readFileBytes(device.file("device.raw")).size(), 200u * 176400u);
}

TEST(Player, TheCursorIsHiddenOnlyInFullscreen) {
    struct Case {
        std::string driver;   // launcher clicks before Start
        std::string cursor;
    };
    const std::vector<Case> cases = {{"", "hidden"}, {"switch_off 0; ", "visible"}};
    for (const Case& c : cases) {
        // The cursor is queried while the demo is running, after a move and half a second for the
        // change to take effect. The window is then closed, as the demo would go on for a minute.
        const std::string driver = c.driver +
                                   "start_demo; gl_window; wait_out 'Using '; move 100 100; sleep 0.5; "
                                   "seen cursor \"$(\"$B/qxwindow\" cursor)\"; close_window";
        const PlayerRun run = runDemo(6000, driver);
        EXPECT_EQ(run.driver_log, "");
        EXPECT_EQ(run.seen, "cursor " + c.cursor + "\n") << c.driver;
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Player, WithoutADisplayItSaysSoInOneLineAndEndsWithStatus1) {
    struct Case {
        std::string env;    // what the display is
        std::string args;
        std::string line;   // the line after the banner (a prefix)
    };
    const std::string unset = "Error: no display to open a window on (DISPLAY is not set).";
    const std::vector<Case> cases = {
        {"-u DISPLAY", "", unset},
        {"-u DISPLAY", "--no-launcher", unset},
        {"-u DISPLAY", "--preview .", unset},
        // SDL's text-mode drivers are never tried: a display that is not there is no display.
        {"DISPLAY=:99999", "", "Error: no display to open a window on ("},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeDemoPackage(dir, shortDemoXml(10));
        std::string out;
        // The program is started directly, so that env can remove or replace DISPLAY.
        // SDL_VIDEODRIVER is removed too, since an inherited value would choose the video driver.
        // Each case's text comes after that option and may be another option or an assignment.
        // Input from /dev/null keeps the program from waiting at a terminal.
        const int status = runCommand("cd " + shellQuoted(dir.path) + " && env -u SDL_VIDEODRIVER " + c.env + " " +
                                          shellQuoted(binaryPath("qxplayer")) + " " + c.args + " </dev/null",
                                      &out, true);
        EXPECT_EQ(status, 1) << c.env << " " << c.args << "\n" << out;
        const std::vector<std::string> lines = logLines(out);
        ASSERT_EQ(lines.size(), 2u) << c.env << " " << c.args << "\n" << out;
        EXPECT_EQ(lines[0], kBanner);
        // Compared as a prefix because the text in the last case's brackets is not fixed here.
        EXPECT_EQ(lines[1].rfind(c.line, 0), 0u) << out;
        // The byte 0x1b opens terminal control sequences, so finding none shows that no text-mode
        // display was started.
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << "nothing drawn in the terminal";
    }
}

TEST(Player, VsyncOptionsAskForTheSwapIntervalAndThePlayerRunsEither) {
    // The loop variable is a std::string and not a char pointer, which is what lets the option be
    // joined to the literal below.
    for (const std::string args : {"--vsync", "--no-vsync"}) {
        TempDir dir;
        writeDemoPackage(dir, shortDemoXml(100));
        // Without the launcher there is nothing to click, so the driver has no steps and the demo
        // ends by itself after its one second.
        PlayerOptions options = withDriver("");
        options.args = "--no-launcher " + args;
        const PlayerRun run = playerRun(dir, options);
        EXPECT_EQ(run.status, 0) << args << run.out << run.err;
        const std::vector<std::string> lines = logLines(run.out);
        ASSERT_GE(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[lines.size() - 2].rfind("Benchmark result: ", 0), 0u) << run.out;
        EXPECT_EQ(lines.back(), "Bye!");
    }
}
