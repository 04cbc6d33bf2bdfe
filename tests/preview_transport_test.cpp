// The preview's transport: keys, where seeks and frame steps land, the loop range, the caption,
// screenshot names and the clock measured from the latest seek.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "preview.h"

using namespace qx;

TEST(PreviewTransport, EachKeyHasItsAction) {
    // The last two rows are keys without an action, which must give kPreviewKeyNone rather than
    // fall through to some other key's action.
    const std::vector<std::pair<int, PreviewKey>> cases = {
        {SDLK_SPACE, kPreviewKeyPause},
        {SDLK_LEFT, kPreviewKeyBack},
        {SDLK_RIGHT, kPreviewKeyForward},
        {SDLK_PAGEUP, kPreviewKeyBackLong},
        {SDLK_PAGEDOWN, kPreviewKeyForwardLong},
        {SDLK_HOME, kPreviewKeyHome},
        {SDLK_COMMA, kPreviewKeyStepBack},
        {SDLK_PERIOD, kPreviewKeyStepForward},
        {SDLK_LEFTBRACKET, kPreviewKeyLoopIn},
        {SDLK_RIGHTBRACKET, kPreviewKeyLoopOut},
        {SDLK_BACKSLASH, kPreviewKeyLoopClear},
        {SDLK_r, kPreviewKeyReload},
        {SDLK_F12, kPreviewKeyScreenshot},
        {SDLK_ESCAPE, kPreviewKeyQuit},
        {SDLK_a, kPreviewKeyNone},
        {SDLK_RETURN, kPreviewKeyNone},
    };
    for (const auto& c : cases) EXPECT_EQ(previewKeyOf(c.first), c.second) << c.first;
}

TEST(PreviewTransport, SeeksMoveBySecondsAndStopAtZero) {
    struct Case {
        PreviewKey key;
        uint32_t from_ms;
        uint32_t to_ms;
    };
    // The short keys move 1000 ms and the long ones 10000 ms. Times are unsigned, so a seek back
    // from 500 has to stop at 0 instead of wrapping round. A key that does not seek, such as
    // pause, returns the time it was given.
    const std::vector<Case> cases = {
        {kPreviewKeyBack, 5000, 4000},      {kPreviewKeyBack, 500, 0},      {kPreviewKeyForward, 5000, 6000},
        {kPreviewKeyBackLong, 12345, 2345}, {kPreviewKeyBackLong, 9999, 0}, {kPreviewKeyForwardLong, 0, 10000},
        {kPreviewKeyHome, 98765, 0},        {kPreviewKeyPause, 4321, 4321},
    };
    for (const Case& c : cases) EXPECT_EQ(previewSeekTarget(c.key, c.from_ms), c.to_ms) << c.key << " " << c.from_ms;
}

TEST(PreviewTransport, StepsLandOnTheSixtiethsOfASecond) {
    struct Case {
        uint32_t from_ms;
        int direction;
        uint32_t to_ms;
    };
    // Step n lies at n * 1000 / 60 ms, rounded to the nearest: 16.67 gives 17, 33.33 gives 33, 50
    // is exact. A time between two steps goes to the neighbour in that direction, so 16 forward is
    // 17 and 90 back is 83.
    const std::vector<Case> cases = {
        {0, 1, 17},   {17, 1, 33}, {16, 1, 17}, {33, 1, 50}, {1000, 1, 1017}, {100, -1, 83},
        {90, -1, 83}, {17, -1, 0}, {10, -1, 0}, {0, -1, 0},  {1000, -1, 983},
    };
    for (const Case& c : cases) EXPECT_EQ(previewStepTarget(c.from_ms, c.direction), c.to_ms) << c.from_ms;
    // Sixty steps are one second, there and back.
    uint32_t ms = 0;
    // Each step starts from the rounded result of the one before. Adding a fixed 17 ms would end
    // at 1020, so the target has to come from the step's number.
    for (int i = 0; i < 60; ++i) ms = previewStepTarget(ms, 1);
    EXPECT_EQ(ms, 1000u);
    for (int i = 0; i < 60; ++i) ms = previewStepTarget(ms, -1);
    EXPECT_EQ(ms, 0u);
}

TEST(PreviewTransport, TheLoopRangeHoldsPlaybackWhenBothMarksAreInOrder) {
    PreviewTransport t{false, 0, 1000, 2000};
    EXPECT_TRUE(previewLoopActive(t));
    // The out mark is exclusive: 1999 still plays and 2000 already wraps.
    EXPECT_FALSE(previewLoopWraps(t, 1999));
    EXPECT_TRUE(previewLoopWraps(t, 2000));
    EXPECT_TRUE(previewLoopWraps(t, 5000));
    // Reversed marks, equal marks and a missing mark at either end. 5000 is past every mark set
    // here and still must not wrap.
    const std::vector<PreviewTransport> inactive = {{false, 0, 2000, 1000},
                                                    {false, 0, 1000, 1000},
                                                    {false, 0, kPreviewNoMark, 2000},
                                                    {false, 0, 1000, kPreviewNoMark}};
    for (const PreviewTransport& i : inactive) {
        EXPECT_FALSE(previewLoopActive(i));
        EXPECT_FALSE(previewLoopWraps(i, 5000));
    }
}

TEST(PreviewTransport, TheCaptionShowsTimePauseLoopAndReload) {
    EXPECT_EQ(previewSeconds(0), "0.00");
    // Hundredths are cut, not rounded: 999 ms stays below 1.00.
    EXPECT_EQ(previewSeconds(999), "0.99");
    EXPECT_EQ(previewSeconds(12345), "12.34");
    EXPECT_EQ(previewSeconds(600000), "600.00");

    const char* base = "Quendrix Engine v0.256";
    // Empty status and position texts leave out their separators too.
    EXPECT_EQ(previewCaption(base, 1230, PreviewTransport{false, 0, kPreviewNoMark, kPreviewNoMark}, "", ""),
              "Quendrix Engine v0.256 | 1.23 s");
    EXPECT_EQ(
        previewCaption(base, 4500, PreviewTransport{true, 4500, 1000, 2500}, "reload ok", "order 3 pattern 5 row 12"),
        "Quendrix Engine v0.256 | 4.50 s | paused | loop 1.00-2.50 | reload ok | order 3 pattern 5 row 12");
    EXPECT_EQ(previewCaption(base, 0, PreviewTransport{false, 0, 1000, kPreviewNoMark}, "reload failed", ""),
              "Quendrix Engine v0.256 | 0.00 s | loop 1.00-? | reload failed");
    // The number is the time in hundredths, 12345 / 10 = 1234, padded to six digits.
    EXPECT_EQ(previewScreenshotName(12345), "shot-001234.png");
    EXPECT_EQ(previewScreenshotName(0), "shot-000000.png");
}

TEST(PreviewTransport, TheClockCountsFromTheLatestSeek) {
    // Ticks: the origin plus the ticks since the seek.
    EXPECT_EQ(previewClockNow(PreviewClock{kClockTicks, 5000, 100}, 350, 0, 0), 5250u);
    // Audio: the origin until the first callback after the seek, then the bytes played since.
    const PreviewClock audio{kClockAudio, 2000, 0};
    // A last argument of 0 means no callback has come yet, so the 900 ticks do not count.
    EXPECT_EQ(previewClockNow(audio, 900, 0, 0), 2000u);
    EXPECT_EQ(previewClockNow(audio, 1000, 0, 1000), 2000u);
    // 176400 bytes are 44100 frames of 4 bytes; the 100 ms are the ticks since the callback at
    // 1000.
    EXPECT_EQ(previewClockNow(audio, 1100, 176400, 1000), 3100u);   // one second of bytes + 100 ms
}
