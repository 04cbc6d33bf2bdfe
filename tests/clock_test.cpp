// The demo clock in both modes, loading progress and the benchmark figure.
#include <cmath>
#include <cstdint>
#include <vector>

#include "shell_clock.h"
#include "test_support.h"

using namespace qx;

TEST(DemoClock, TickModeStartsAtZeroAndFollowsTheTickCount) {
    DemoClock clock = demoClockStartTicks(1000);
    EXPECT_EQ(clock.mode, kClockTicks);
    EXPECT_EQ(clock.demo_ms, 0u);   // the first frame is drawn at time 0
    EXPECT_EQ(demoClockTime(clock), 0u);
    demoClockUpdate(&clock, 1000 + 1234, 999999, 777);   // audio values are ignored
    EXPECT_EQ(clock.demo_ms, 1234u);
    EXPECT_EQ(demoClockTime(clock), 123u);   // hundredths, truncated
    demoClockUpdate(&clock, 1000 + 60009, 0, 0);
    EXPECT_EQ(demoClockTime(clock), 6000u);
}

TEST(DemoClock, TickModeAcrossTheTickCountWrap) {
    DemoClock clock = demoClockStartTicks(0xFFFFFF00u);
    demoClockUpdate(&clock, 0x100, 0, 0);
    EXPECT_EQ(clock.demo_ms, 0x200u);
}

TEST(DemoClock, AudioModeStartsFromTheLatestCallback) {
    EXPECT_EQ(demoClockStartAudio(5000, 0).demo_ms, 0u);   // no callback yet
    const DemoClock clock = demoClockStartAudio(5000, 4930);
    EXPECT_EQ(clock.mode, kClockAudio);
    EXPECT_EQ(clock.demo_ms, 70u);
}

TEST(DemoClock, AudioModeIsTheBufferStartPlusTheTimeSinceItsCallback) {
    struct Case {
        uint32_t now, bytes_before, callback_ticks;
    };
    const std::vector<Case> cases = {
        {5000, 0, 5000},           // right after the first callback: 0
        {5040, 32768 * 3, 5000},   // three buffers before, 40 ms later
        {9000, 32768, 8999},
        {123456, 32768u * 1000, 123271},   // 185 ms since: the last whole millisecond of the buffer
        {70000, 4000000000u, 69990},       // far into a long piece
    };
    for (const Case& c : cases) {
        DemoClock clock = demoClockStartAudio(c.now, c.callback_ticks);
        demoClockUpdate(&clock, c.now, c.bytes_before, c.callback_ticks);
        const double want = c.bytes_before / 176.4 + double(c.now - c.callback_ticks);
        EXPECT_EQ(clock.demo_ms, static_cast<uint32_t>(want)) << c.bytes_before << " " << c.now;
    }
}

TEST(DemoClock, AudioModeBeforeTheFirstCallbackIsZero) {
    DemoClock clock = demoClockStartAudio(5000, 0);
    demoClockUpdate(&clock, 9000, 65536, 0);
    EXPECT_EQ(clock.demo_ms, 0u);
}

TEST(DemoClock, AudioModeGrowsWithTheTickCountBetweenCallbacks) {
    DemoClock clock = demoClockStartAudio(1000, 1000);
    uint32_t last = 0;
    for (uint32_t now = 1000; now < 1186; now += 5) {
        demoClockUpdate(&clock, now, 32768, 1000);
        EXPECT_EQ(clock.demo_ms, static_cast<uint32_t>(32768 / 176.4) + (now - 1000));
        EXPECT_GE(clock.demo_ms, last);
        last = clock.demo_ms;
    }
}

TEST(DemoClock, ACallbackStampedAfterTheTickCountAddsNoTime) {
    DemoClock clock = demoClockStartAudio(1000, 1000);
    demoClockUpdate(&clock, 4999, 32768 * 2, 5000);
    EXPECT_EQ(clock.demo_ms, static_cast<uint32_t>(32768 * 2 / 176.4));
}

TEST(DemoClock, ALateCallbackHoldsTheClockAtTheEndOfItsBuffer) {
    // Callbacks due every 185.76 ms; the one after 1000 comes at 1600 (the audio thread starved).
    DemoClock clock = demoClockStartAudio(1000, 1000);
    const uint32_t buffer_end = static_cast<uint32_t>(32768 * 3 / 176.4);   // where the next buffer starts
    uint32_t last = 0;
    for (uint32_t now = 1000; now < 1600; ++now) {
        demoClockUpdate(&clock, now, 32768 * 2, 1000);
        EXPECT_GE(clock.demo_ms, last) << now;
        EXPECT_LE(clock.demo_ms, buffer_end) << now;
        last = clock.demo_ms;
    }
    EXPECT_EQ(last, buffer_end);
    demoClockUpdate(&clock, 1600, 32768 * 3, 1600);   // the late callback
    EXPECT_EQ(clock.demo_ms, buffer_end);
    demoClockUpdate(&clock, 1650, 32768 * 3, 1600);
    EXPECT_EQ(clock.demo_ms, buffer_end + 50);
    // The same from a buffer far into a long piece, where the sums are large.
    for (uint32_t k : {1000u, 100000u, 131070u}) {
        demoClockUpdate(&clock, 5000, 32768 * k, 4000);
        const uint32_t held = clock.demo_ms;
        demoClockUpdate(&clock, 5000, 32768 * (k + 1), 5000);
        EXPECT_EQ(clock.demo_ms, held) << k;
    }
}

TEST(Benchmark, AverageFramesPerSecondOfTheRun) {
    EXPECT_DOUBLE_EQ(demoClockFps(3000, 60000), 50.0);
    EXPECT_DOUBLE_EQ(demoClockFps(3001, 60010), 3001 / 60.01);
    EXPECT_DOUBLE_EQ(demoClockFps(0, 10), 0.0);
    EXPECT_TRUE(std::isnan(demoClockFps(0, 0)));   // ended on the very first frame
}

TEST(Loading, ProgressIsPercentTruncatedAndNeverAbove100) {
    struct Case {
        uint32_t built, total, want;
    };
    const std::vector<Case> cases = {
        {0, 10, 0},
        {1, 3, 33},
        {2, 3, 66},
        {3, 3, 100},
        {7, 3, 100},
        {5, 0, 0},
        {4000000000u, 4000000000u, 100},
        {3999999999u, 4000000000u, 99},
    };
    for (const Case& c : cases) EXPECT_EQ(loadingGateProgress(c.built, c.total), c.want) << c.built << "/" << c.total;
    uint32_t last = 0;
    for (uint32_t built = 0; built <= 1000; ++built) {
        const uint32_t p = loadingGateProgress(built, 997);
        EXPECT_GE(p, last);
        EXPECT_LE(p, 100u);
        last = p;
    }
}

TEST(Loading, AFrameIsDueOnlyAfterMoreThan50Ms) {
    EXPECT_FALSE(loadingGateDue(1050, 1000));
    EXPECT_TRUE(loadingGateDue(1051, 1000));
    EXPECT_FALSE(loadingGateDue(1000, 1000));
    // Unsigned difference across the wrap of the tick count.
    EXPECT_FALSE(loadingGateDue(10, 0xFFFFFFF0u));
    EXPECT_TRUE(loadingGateDue(100, 0xFFFFFFF0u));
}

TEST(Loading, TheGateDrawsAtMostOncePer50MsWithProgressThatNeverFalls) {
    struct Step {
        uint32_t built, total, now;
        bool due;
        uint32_t progress;   // when due
    };
    // The build started at tick 1000; a frame at `now` is followed by the tick count `now + 5`.
    const std::vector<Step> steps = {
        {1, 10, 1010, false, 0},   {2, 10, 1050, false, 0},   {3, 10, 1051, true, 30},
        {4, 10, 1100, false, 0},   {5, 10, 1107, true, 50},   {5, 20, 1200, true, 50},   // 25 % would fall
        {20, 20, 1300, true, 100}, {25, 20, 1400, true, 100},                            // capped
    };
    LoadingGate gate{1000, 0};
    for (const Step& s : steps) {
        uint32_t progress = 12345;
        const bool due = loadingGateStep(&gate, s.built, s.total, s.now, &progress);
        EXPECT_EQ(due, s.due) << s.now;
        if (!due) continue;
        EXPECT_EQ(progress, s.progress) << s.now;
        gate.last_frame_ticks = s.now + 5;
    }
}

// The browser draws a loading frame after every slice of the build, whatever the time: the
// progress it draws follows the build and never falls, and a due frame of the gate goes on from it.
TEST(Loading, AdvancingTheGateRaisesItsProgressAndNeverLowersIt) {
    struct Case {
        uint32_t built, total;
        uint32_t progress;
    };
    const std::vector<Case> cases = {
        {0, 0, 0}, {1, 10, 10}, {7, 10, 70}, {7, 20, 70}, {19, 20, 95}, {30, 20, 100},
    };
    LoadingGate gate{1000, 0};
    for (const Case& c : cases) EXPECT_EQ(loadingGateAdvance(&gate, c.built, c.total), c.progress) << c.built;
    EXPECT_EQ(gate.last_frame_ticks, 1000u) << "advancing draws nothing: the schedule is untouched";
    uint32_t progress = 0;
    gate.progress = 40;
    ASSERT_TRUE(loadingGateStep(&gate, 1, 4, 2000, &progress));
    EXPECT_EQ(progress, 40u);
}
