// The launcher window driven with the mouse: what it shows, what it starts, and what the
// choice does to the OpenGL window.
#include <cmath>

#include "player_harness.h"

namespace {

const std::string kBanner = "Quendrix Engine v0.256";

// Runs the driver in a directory without a package; the driver ends by closing the launcher,
// so a start the driver did not mean shows as "Sux... no dpk file." instead of "Bye!".
void expectLauncherOnly(const std::string& driver) {
    TempDir dir;
    const PlayerRun run = playerRun(dir, withDriver(driver + "; close_window"));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + "\nBye!\n");
}

}   // namespace

TEST(LauncherWindow, ClosingItSaysByeWithoutOpeningAnOpenGlWindow) {
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(100));
    const PlayerRun run = playerRun(dir, withDriver("close_window"));
    EXPECT_EQ(run.status, 0) << run.driver_log;
    EXPECT_EQ(run.out, kBanner + "\nBye!\n");
    EXPECT_EQ(run.driver_log, "");
}

TEST(LauncherWindow, FirstDrawingShowsTheStartChoice) {
    // Frames on 1024x768 and 4:3, ticks in all four boxes, the button not pressed.
    expectLauncherOnly(
        "waitpx 70 129 00ff00; waitpx 224 17 00ff00; waitpx 162 298 00ff00; waitpx 162 320 00ff00; "
        "waitpx 162 342 00ff00; waitpx 162 365 00ff00; waitpx 230 170 002800; waitpx 70 17 000100");
}

TEST(LauncherWindow, AClickTogglesASwitchOnceWhileHeld) {
    // Held on the fullscreen box, the tick goes once. Still held, the mouse drags up the
    // resolution column to row 0: the launcher keeps polling, and the tick stays off.
    const std::string driver =
        "press 162 298; waitpx 162 298 00ff00 not; move 162 300; move 60 30; "
        "waitpx 70 17 00ff00; waitpx 162 298 00ff00 not 0; release; "
        // pressed again, after a poll has seen the button up: back on
        "sleep 0.3; press 162 298; waitpx 162 298 00ff00; release";
    expectLauncherOnly(driver);
}

TEST(LauncherWindow, PressingStartAndReleasingOutsideDoesNotStart) {
    // The pressed image goes as soon as the mouse leaves the button.
    expectLauncherOnly("press 230 185; waitpx 230 170 00fa00; move 260 185; waitpx 230 170 002800; release");
}

TEST(LauncherWindow, APressDraggedOntoStartStartsOnRelease) {
    TempDir dir;   // no package: the start shows as "Sux... no dpk file."
    const PlayerRun run =
        playerRun(dir, withDriver("press 60 30; waitpx 70 17 00ff00; move 230 185; waitpx 230 170 00fa00; release"));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\nSux... no dpk file.\n");
}

TEST(LauncherWindow, DraggingAcrossTheResolutionColumnMovesTheFrameRowByRow) {
    std::string driver = "press 60 20; waitpx 70 17 00ff00; ";
    const int frame_y[16] = {17, 40, 62, 85, 107, 129, 152, 174, 197, 219, 242, 264, 287, 309, 331, 354};
    const int mouse_y[16] = {20, 45, 70, 95, 110, 140, 160, 180, 200, 230, 250, 270, 300, 320, 340, 360};
    for (int row = 1; row < 16; ++row) {
        driver += "move 60 " + std::to_string(mouse_y[row]) + "; waitpx 70 " + std::to_string(frame_y[row]) +
                  " 00ff00; waitpx 70 " + std::to_string(frame_y[row - 1]) + " 00ff00 not; ";
    }
    // Below the last row nothing changes: the frame stays on row 15.
    driver += "move 60 374; sleep 0.3; waitpx 70 354 00ff00 0; release";
    expectLauncherOnly(driver);
}

TEST(LauncherWindow, PressingBelowTheResolutionRowsChangesNothing) {
    expectLauncherOnly(
        "press 60 374; sleep 0.3; release; press 60 380; sleep 0.3; release; "
        "waitpx 70 129 00ff00 0; waitpx 70 354 00ff00 not 0");
}

TEST(LauncherWindow, TheChosenResolutionSizesTheOpenGlWindow) {
    TempDir dir;
    writeDemoPackage(dir, shortDemoXml(300));
    // 640x480 and 16:9, windowed.
    const std::string driver =
        "switch_off 0; pick_resolution 95 85; pick_aspect 50 39; start_demo; gl_window; "
        "seen size \"$(\"$B/qxwindow\" size \"$W\")\"";
    const PlayerRun run = playerRun(dir, withDriver(driver));
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.seen, "size 640 480\n");
    EXPECT_TRUE(hasLine(run.out, "Bye!")) << run.out;
}

TEST(LauncherWindow, TheChosenAspectShapesTheProjection) {
    // In a 640 x 480 window the square's right edge lies at (1 + f / (5 a)) * 320 pixels, with
    // f = 1 / tan(30 degrees): the chosen aspect a, not the window's, narrows it.
    const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
    struct Case {
        std::string pick;   // launcher clicks choosing the aspect
        double aspect;
    };
    const std::vector<Case> cases = {
        {"", 4.0 / 3.0}, {"pick_aspect 50 39; ", 16.0 / 9.0}, {"pick_aspect 70 62; ", 1.6}};
    for (const Case& c : cases) {
        TempDir dir;
        writeTestPackage(dir.file("demo.dpk"),
                         {{"demo.xmlz", compressText(squareDemoXml(3000))}, {"square.mesh", squareMesh()}});
        const int edge = static_cast<int>(std::lround((1 + f / (5 * c.aspect)) * 320));
        const int top = static_cast<int>(std::lround((1 - f / 5) * 240));
        const std::string driver = "switch_off 0; pick_resolution 95 85; " + c.pick +
                                   "start_demo; gl_window; waitpx 320 240 ff0000 20000; "
                                   "seen inside \"$(pixel " +
                                   std::to_string(edge - 3) +
                                   " 240)\"; "
                                   "seen outside \"$(pixel " +
                                   std::to_string(edge + 3) +
                                   " 240)\"; "
                                   "seen top \"$(pixel 320 " +
                                   std::to_string(top + 3) +
                                   ")\"; "
                                   "seen above \"$(pixel 320 " +
                                   std::to_string(top - 3) + ")\"; close_window";
        const PlayerRun run = playerRun(dir, withDriver(driver));
        EXPECT_EQ(run.driver_log, "") << run.out;
        EXPECT_EQ(run.seen, "inside 255 0 0\noutside 0 0 0\ntop 255 0 0\nabove 0 0 0\n") << c.aspect;
        EXPECT_EQ(run.status, 0);
    }
}

// Zero-length input: xdotool's clicks and key taps, with the launcher's polls slowed to 200 ms
// so that press and release always fall between two polls.
namespace {

PlayerRun runSlowLauncher(const TempDir& dir, const std::string& driver) {
    PlayerOptions options = withDriver("move 5 5; " + driver);
    options.env = "QX_TEST_FRAME_MS=200";
    return playerRun(dir, options);
}

}   // namespace

TEST(LauncherWindow, AClickShorterThanAPollTogglesASwitchAndStarts) {
    TempDir dir;   // no package: the start shows as "Sux... no dpk file."
    const PlayerRun run = runSlowLauncher(
        dir, "xdotool mousemove --window $W 162 298 click 1; waitpx 162 298 00ff00 not; seen fullscreen off; "
             "xdotool mousemove --window $W 230 185 click 1");
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.seen, "fullscreen off\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\nSux... no dpk file.\n");
}

TEST(LauncherWindow, KeysQuitOrStartAsItsCloseBoxAndStartButtonDo) {
    struct Case {
        std::string key;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"Escape", 0, kBanner + "\nBye!\n"},
        {"alt+F4", 0, kBanner + "\nBye!\n"},
        {"Return", 1, kBanner + "\nSux... no dpk file.\n"},   // Enter starts: no package here
        {"KP_Enter", 1, kBanner + "\nSux... no dpk file.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const PlayerRun run = runSlowLauncher(dir, "xdotool mousemove --window $W 5 5; xdotool key " + c.key);
        EXPECT_EQ(run.driver_log, "") << c.key;
        EXPECT_EQ(run.status, c.status) << c.key;
        EXPECT_EQ(run.out, c.out) << c.key;
    }
}
