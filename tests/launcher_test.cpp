// The launcher's poll logic: hit areas, the start and toggle latches, and when it redraws.
#include <tuple>
#include <vector>

#include "assets/launcher_images.h"
#include "shell_launcher.h"
#include "test_support.h"

using namespace qx;

namespace {

// Resolution rows as the launcher lays them out: index, frame top, first and last mouse y.
const int kResolutionRowTable[16][4] = {
    {0, 17, 18, 36},     {1, 40, 37, 59},     {2, 62, 60, 83},     {3, 85, 84, 104},
    {4, 107, 105, 127},  {5, 129, 128, 150},  {6, 152, 151, 172},  {7, 174, 173, 195},
    {8, 197, 196, 217},  {9, 219, 218, 239},  {10, 242, 240, 262}, {11, 264, 263, 285},
    {12, 287, 286, 307}, {13, 309, 308, 329}, {14, 331, 330, 353}, {15, 354, 354, 373},
};
// Same columns as the resolution table. The frame top is not the first mouse y: row 0's frame sits
// at 17 while its mouse rows start at 19, so each is checked on its own.
const int kAspectRowTable[3][4] = {{0, 17, 19, 38}, {1, 39, 39, 61}, {2, 62, 62, 84}};

// 220, 185 lies well inside the button, whose edges StartButtonEdges pins at x 195 to 252 and y
// 165 to 206. The x also falls within the aspect column, which one test below uses.
constexpr int kStartX = 220, kStartY = 185;   // on the start button
constexpr int kBoxX = 163;                    // in the check-box column
const int kBoxY[4] = {299, 320, 343, 366};    // inside each box row

// Maps a box index, counted from the top, to the option it toggles, in the same order as kBoxY.
// The switches hold 1 for on and -1 for off, not 0. There is no range check, so i must be 0 to 3.
int* switchOf(LaunchOptions* o, int i) {
    int* fields[4] = {&o->fullscreen, &o->antialiasing, &o->music, &o->vbo};
    return fields[i];
}

}   // namespace

// Later tests lean on these values: resolution 5 stands for "nothing was selected", and a switch
// at 1 for "not toggled".
TEST(Launcher, StartsFromTheDefaultChoice) {
    const LauncherState s = launcherStateInitial();
    EXPECT_EQ(s.options.resolution, 5);
    EXPECT_EQ(s.options.aspect, 0);
    EXPECT_EQ(s.options.fullscreen, 1);
    EXPECT_EQ(s.options.antialiasing, 1);
    EXPECT_EQ(s.options.music, 1);
    EXPECT_EQ(s.options.vbo, 1);
    EXPECT_FALSE(s.start_latch);
    EXPECT_FALSE(s.toggle_latch);
}

// The mouse ranges in the table join without gaps, for example 18 to 36 and then 37 to 59, so each
// y from 18 to 373 belongs to exactly one row.
TEST(Launcher, ResolutionRowsCoverTheirMouseRowsAndFrames) {
    for (const auto& row : kResolutionRowTable) {
        EXPECT_EQ(launcherResolutionFrameY(row[0]), row[1]) << "row " << row[0];
        for (int y = row[2]; y <= row[3]; ++y) EXPECT_EQ(launcherResolutionRow(y), row[0]) << "y " << y;
    }
    // One pixel above the first row and one below the last give -1, meaning no row.
    EXPECT_EQ(launcherResolutionRow(17), -1);
    EXPECT_EQ(launcherResolutionRow(374), -1);
}

TEST(Launcher, AspectRowsCoverTheirMouseRowsAndFrames) {
    for (const auto& row : kAspectRowTable) {
        EXPECT_EQ(launcherAspectFrameY(row[0]), row[1]) << "row " << row[0];
        for (int y = row[2]; y <= row[3]; ++y) EXPECT_EQ(launcherAspectRow(y), row[0]) << "y " << y;
    }
    EXPECT_EQ(launcherAspectRow(18), -1);
    EXPECT_EQ(launcherAspectRow(85), -1);
}

// One state is carried through all the polls with the button held, as in a real drag. A redraw is
// due only when the row changes: y 18 moves 5 to 0 and redraws, y 19 stays on row 0 and is idle.
TEST(Launcher, DraggingDownTheResolutionColumnSelectsEveryRowInTurn) {
    LauncherState s = launcherStateInitial();
    int redraws = 0;
    for (int y = 18; y <= 373; ++y) {
        // Must be read before the step, which overwrites the selection in place.
        const int before = s.options.resolution;
        const LauncherAction a = launcherStep(&s, 60, y, true);
        EXPECT_EQ(s.options.resolution, launcherResolutionRow(y)) << "y " << y;
        EXPECT_EQ(a, s.options.resolution != before ? kLauncherRedraw : kLauncherIdle) << "y " << y;
        redraws += a == kLauncherRedraw;
    }
    // From row 5 the frame jumps to row 0, then moves down one row at a time to row 15.
    EXPECT_EQ(redraws, 16);
}

TEST(Launcher, ResolutionColumnEdgesAndRowsBelowChangeNothing) {
    // x 16 and 125 are inside the column; y 374 and below select nothing.
    const std::vector<std::tuple<int, int, int>> cases = {
        {16, 20, 0}, {125, 370, 15}, {15, 20, 5}, {126, 20, 5}, {60, 374, 5}, {60, 383, 5}, {60, 17, 5},
    };
    for (const auto& [x, y, want] : cases) {
        LauncherState s = launcherStateInitial();
        const LauncherAction a = launcherStep(&s, x, y, true);
        EXPECT_EQ(s.options.resolution, want) << x << "," << y;
        // No case selects row 5 itself, so a wanted 5 always means the press missed and the
        // default stayed. A new case on y 128 to 150 inside the column would break this shortcut.
        EXPECT_EQ(a, want != 5 ? kLauncherRedraw : kLauncherIdle) << x << "," << y;
    }
}

TEST(Launcher, AspectRowsSelectTheAspect) {
    LauncherState s = launcherStateInitial();
    // The x values 195 and 252 also pick the aspect, and y 50 falls in row 1 (39 to 61).
    EXPECT_EQ(launcherStep(&s, 195, 50, true), kLauncherRedraw);
    EXPECT_EQ(s.options.aspect, 1);
    EXPECT_EQ(launcherStep(&s, 252, 84, true), kLauncherRedraw);
    EXPECT_EQ(s.options.aspect, 2);
    EXPECT_EQ(launcherStep(&s, 230, 120, true), kLauncherIdle);   // between the rows and the button
    EXPECT_EQ(s.options.aspect, 2);
    EXPECT_FALSE(s.start_latch);
}

// The toggle latch is set by the first press and blocks further toggles until a release, so
// polling a held button does not flip the switch back and forth.
TEST(Launcher, HoldingOnABoxTogglesItsSwitchOnce) {
    for (int box = 0; box < 4; ++box) {
        LauncherState s = launcherStateInitial();
        EXPECT_EQ(launcherStep(&s, kBoxX, kBoxY[box], true), kLauncherRedraw);
        EXPECT_EQ(*switchOf(&s.options, box), -1);
        // Held: further polls, also on another box, toggle nothing.
        EXPECT_EQ(launcherStep(&s, kBoxX, kBoxY[box], true), kLauncherIdle);
        // The modulo wraps the neighbour, so box 3 is tried against box 0.
        EXPECT_EQ(launcherStep(&s, kBoxX, kBoxY[(box + 1) % 4], true), kLauncherIdle);
        EXPECT_EQ(*switchOf(&s.options, box), -1);
        EXPECT_EQ(*switchOf(&s.options, (box + 1) % 4), 1);
        // Released and pressed again: back on.
        EXPECT_EQ(launcherStep(&s, kBoxX, kBoxY[box], false), kLauncherIdle);
        EXPECT_EQ(launcherStep(&s, kBoxX, kBoxY[box], true), kLauncherRedraw);
        EXPECT_EQ(*switchOf(&s.options, box), 1);
    }
}

TEST(Launcher, BoxRowsHaveExactEdges) {
    // {y, switch toggled or -1}
    const std::vector<std::pair<int, int>> cases = {
        {292, -1}, {293, 0}, {305, 0}, {306, -1}, {314, -1}, {315, 1}, {325, 1}, {326, -1},
        {337, -1}, {338, 2}, {349, 2}, {350, -1}, {360, -1}, {361, 3}, {372, 3}, {373, -1},
    };
    for (const auto& [y, box] : cases) {
        // 157 and 169 are the first and last columns that hit a box; 156 and 170, tried after the
        // loop, just miss.
        for (int x : {157, 169}) {
            LauncherState s = launcherStateInitial();
            launcherStep(&s, x, y, true);
            // With y 315 only switch 1 becomes -1. With y 292 the box is -1, which equals no
            // index, so all four must still be 1.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(*switchOf(&s.options, i), i == box ? -1 : 1) << x << "," << y;
            EXPECT_EQ(s.toggle_latch, box >= 0);
        }
    }
    LauncherState s = launcherStateInitial();
    EXPECT_EQ(launcherStep(&s, 156, 299, true), kLauncherIdle);
    EXPECT_EQ(launcherStep(&s, 170, 299, true), kLauncherIdle);
}

TEST(Launcher, ReleasingOnStartAfterPressingThereStarts) {
    LauncherState s = launcherStateInitial();
    EXPECT_EQ(launcherStep(&s, kStartX, kStartY, true), kLauncherRedraw);   // the pressed image
    EXPECT_TRUE(s.start_latch);
    // The latch and the pressed flag are separate: the latch remembers that the button was armed,
    // while the flag follows whether the pressed image shows. They part when the mouse leaves the
    // button while held.
    EXPECT_TRUE(s.pressed);
    EXPECT_EQ(launcherStep(&s, kStartX, kStartY, true), kLauncherIdle);
    // The release is at another point of the button, its lower left corner. Any point inside will
    // do as long as the latch is set.
    EXPECT_EQ(launcherStep(&s, 195, 206, false), kLauncherStart);
}

TEST(Launcher, ReleasingOutsideStartDoesNotStart) {
    LauncherState s = launcherStateInitial();
    launcherStep(&s, kStartX, kStartY, true);
    // Leaving the button while held takes the pressed image away at once.
    EXPECT_EQ(launcherStep(&s, 260, kStartY, true), kLauncherRedraw);
    EXPECT_FALSE(s.pressed);
    EXPECT_TRUE(s.start_latch);
    EXPECT_EQ(launcherStep(&s, 260, kStartY, false), kLauncherIdle);
    EXPECT_FALSE(s.start_latch);
    // A release back on the button after that starts nothing: the latch is gone.
    EXPECT_EQ(launcherStep(&s, kStartX, kStartY, false), kLauncherIdle);
}

TEST(Launcher, PressOnAnAspectRowThenReleaseOnStartDoesNotStart) {
    LauncherState s = launcherStateInitial();
    // y 30 is in aspect row 0, already the default, so this press arms no start latch and the
    // release over the button finds nothing to act on.
    launcherStep(&s, kStartX, 30, true);
    EXPECT_EQ(launcherStep(&s, kStartX, kStartY, false), kLauncherIdle);
}

// The press need not begin on the button: a held poll over it is enough to set the latch, here at
// its top row, y 165. The resolution picked on the way is kept.
TEST(Launcher, DraggingOntoStartArmsTheLatch) {
    LauncherState s = launcherStateInitial();
    EXPECT_EQ(launcherStep(&s, 60, 30, true), kLauncherRedraw);   // resolution row 0
    EXPECT_FALSE(s.start_latch);
    EXPECT_EQ(launcherStep(&s, kStartX, 165, true), kLauncherRedraw);
    EXPECT_TRUE(s.start_latch);
    EXPECT_EQ(launcherStep(&s, 252, 206, false), kLauncherStart);
    EXPECT_EQ(s.options.resolution, 0);
}

TEST(Launcher, StartButtonEdges) {
    const std::vector<std::tuple<int, int, bool>> cases = {
        {195, 165, true}, {252, 206, true}, {194, 185, false}, {253, 185, false}, {220, 164, false}, {220, 207, false},
    };
    // Each point goes through both launcherOnStart and a whole step, so the hit test and the latch
    // cannot drift apart.
    for (const auto& [x, y, on] : cases) {
        EXPECT_EQ(launcherOnStart(x, y), on) << x << "," << y;
        LauncherState s = launcherStateInitial();
        launcherStep(&s, x, y, true);
        EXPECT_EQ(s.start_latch, on) << x << "," << y;
    }
}

TEST(Launcher, ReleaseClearsTheToggleLatchWithoutRedrawing) {
    LauncherState s = launcherStateInitial();
    launcherStep(&s, kBoxX, kBoxY[2], true);
    EXPECT_TRUE(s.toggle_latch);
    // The point 5, 5 is outside the areas tested here, so it is the release itself that clears the
    // latch, wherever the mouse is.
    EXPECT_EQ(launcherStep(&s, 5, 5, false), kLauncherIdle);
    EXPECT_FALSE(s.toggle_latch);
}

TEST(LauncherImages, TheEmbeddedImagesAreTheBmpFilesByteForByte) {
    struct Embedded {
        const char* file;
        const unsigned char* bytes;
        unsigned int size;
    };
    const Embedded images[] = {
        {"background.bmp", qx::kLauncherBackgroundBmp, qx::kLauncherBackgroundBmpSize},
        {"resolution_frame.bmp", qx::kLauncherResolutionFrameBmp, qx::kLauncherResolutionFrameBmpSize},
        {"aspect_frame.bmp", qx::kLauncherAspectFrameBmp, qx::kLauncherAspectFrameBmpSize},
        {"tick.bmp", qx::kLauncherTickBmp, qx::kLauncherTickBmpSize},
        {"pressed_button.bmp", qx::kLauncherPressedButtonBmp, qx::kLauncherPressedButtonBmpSize},
    };
    for (const Embedded& image : images) {
        const Bytes file = readFileBytes(std::string(QX_SOURCE_DIR) + "/src/engine/assets/" + image.file);
        // An empty file would compare equal to an embedded image of size 0, so the test stops here
        // instead of passing on nothing.
        ASSERT_FALSE(file.empty()) << image.file;
        // Comparing inside EXPECT_TRUE makes a mismatch report the file name without printing the
        // bytes of both images.
        EXPECT_TRUE(Bytes(image.bytes, image.bytes + image.size) == file) << image.file;
    }
}
