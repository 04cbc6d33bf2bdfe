// Curves, parameters and the cosine table: segment search, looping, every segment kind, the
// spline's extended points, the one-entry cache, and parameter words.
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tables.h"
#include "test_support.h"

using namespace qx;

namespace {

struct SegmentSpec {
    int32_t kind;
    int32_t length;
    std::vector<float> values;
};

// A freshly loaded curve: cache empty, segments in order.
Curve makeCurve(std::initializer_list<SegmentSpec> segments, uint8_t loop_mode = kLoopOff, float loop_begin = 0,
                float loop_end = 0) {
    Curve c;
    std::memset(&c, 0, sizeof c);
    for (const SegmentSpec& s : segments) {
        const int i = c.segment_count++;
        c.segment_kinds[i] = s.kind;
        c.segment_lengths[i] = s.length;
        for (size_t k = 0; k < s.values.size(); ++k) c.segment_values[i][k] = s.values[k];
    }
    c.loop_mode = loop_mode;
    c.loop_begin = loop_begin;
    c.loop_end = loop_end;
    c.cached_value = 0;
    c.cached_time = 0xFFFFFFFFu;
    return c;
}

// f(x) = x over a long segment: the value shows the local time reached.
Curve identityCurve(uint8_t loop_mode, float loop_begin, float loop_end) {
    return makeCurve({{kSegmentLinear, 100000, {1, 0}}}, loop_mode, loop_begin, loop_end);
}

// The Catmull-Rom cubic through p1 (s = 0) and p2 (s = 1).
double catmullRom(double p0, double p1, double p2, double p3, double s) {
    return 0.5 * ((2 * p1) + (-p0 + p2) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s);
}

// A spline value expected at a local time.
struct SplineCase {
    uint32_t x;
    double expected;
};

// Evaluates afresh at each time (cache emptied) and compares with the expected values.
void expectSplineValues(Curve* curve, const std::vector<SplineCase>& cases) {
    for (const SplineCase& c : cases) {
        curve->cached_time = 0xFFFFFFFFu;
        EXPECT_FLOAT_EQ(curveEvaluate(curve, c.x), float(c.expected)) << "x " << c.x;
    }
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}   // namespace

TEST(Curve, NoSegmentsIsOneAndLeavesTheCache) {
    Curve c = makeCurve({});
    for (uint32_t t : {0u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(curveEvaluate(&c, t), 1.0f) << t;
    EXPECT_EQ(c.cached_time, 0xFFFFFFFFu);
    EXPECT_EQ(c.cached_value, 0.0f);
}

TEST(Curve, SegmentSearchAndHoldPastTheEnd) {
    // Segment 0: f = x; segment 1: f = x + 1000, so the value tells segment and local time.
    struct Case {
        uint32_t time;
        float value;
    };
    const Case cases[] = {{0, 0},      {99, 99},    {100, 100},  {101, 1001},        {149, 1049},
                          {150, 1050}, {151, 1050}, {500, 1050}, {0xFFFFFFFEu, 1050}};
    for (const Case& c : cases) {
        Curve curve = makeCurve({{kSegmentLinear, 100, {1, 0}}, {kSegmentLinear, 50, {1, 1000}}});
        EXPECT_EQ(curveEvaluate(&curve, c.time), c.value) << c.time;
    }
}

TEST(Curve, LengthsCompareUnsigned) {
    // A length of -1 is 0xFFFFFFFF: every time lies inside the first segment.
    Curve curve = makeCurve({{kSegmentLinear, -1, {1, 0}}, {kSegmentConstant, 10, {-5}}});
    EXPECT_EQ(curveEvaluate(&curve, 3000000), 3000000.0f);
}

TEST(Curve, LoopModesMapTimesPastTheEnd) {
    struct Case {
        uint8_t mode;
        float begin, end;
        uint32_t time;
        float evaluated_as;
    };
    const Case cases[] = {
        {kLoopRepeat, 20, 70, 69, 69},
        {kLoopRepeat, 20, 70, 70, 70},
        {kLoopRepeat, 20, 70, 71, 21},
        {kLoopRepeat, 20, 70, 119, 69},
        {kLoopRepeat, 20, 70, 120, 20},
        {kLoopRepeat, 20, 70, 1021, 21},
        {kLoopPingPong, 20, 70, 70, 70},
        {kLoopPingPong, 20, 70, 71, 69},
        {kLoopPingPong, 20, 70, 119, 21},
        {kLoopPingPong, 20, 70, 120, 20},
        {kLoopPingPong, 20, 70, 121, 21},
        {kLoopPingPong, 20, 70, 170, 70},
        {kLoopPingPong, 20, 70, 171, 69},
        // Loop points truncate toward zero.
        {kLoopRepeat, 20.9f, 70.7f, 71, 21},
        {kLoopPingPong, 20.9f, 70.7f, 71, 69},
        // Other modes, an empty span and a begin above the end do not loop.
        {kLoopOff, 20, 70, 71, 71},
        {3, 20, 70, 71, 71},
        {255, 20, 70, 500, 500},
        {kLoopRepeat, 50, 50, 500, 500},
        {kLoopPingPong, 50, 50, 500, 500},
        {kLoopRepeat, 70, 20, 500, 500},
        {kLoopPingPong, 70, 20, 500, 500},
        // Loop from 0.
        {kLoopRepeat, 0, 10, 25, 5},
        {kLoopPingPong, 0, 10, 25, 5},
        {kLoopPingPong, 0, 10, 15, 5},
    };
    for (const Case& c : cases) {
        Curve curve = identityCurve(c.mode, c.begin, c.end);
        EXPECT_EQ(curveEvaluate(&curve, c.time), c.evaluated_as)
            << "mode " << int(c.mode) << " [" << c.begin << ", " << c.end << "] t " << c.time;
        EXPECT_EQ(curve.cached_time, c.time);   // the cache keys on the time asked for
    }
}

TEST(Curve, FormulaKindsAtLocalTime) {
    // Expected values from the formulas: double arithmetic on the float numbers, the sine's
    // argument rounded to float and its sine in float.
    auto sinus = [](double x, float b, float c) { return double(sinf(float(x * b - c))); };
    struct Case {
        int32_t kind;
        std::vector<float> values;
        uint32_t x;
        float expected;
    };
    const std::vector<Case> cases = {
        {kSegmentConstant, {7.25f, 1, 2, 3, 4}, 9, 7.25f},
        {kSegmentLinear, {2, 5}, 3, 11},
        {kSegmentLinear, {0.1f, 0.3f}, 7, float(double(0.1f) * 7 + double(0.3f))},
        {kSegmentQuadratic, {1, 2, 0}, 5, 9},
        {kSegmentQuadratic, {0.5f, 1.5f, -2}, 4, float(0.5 * 2.5 * 2.5 - 2)},
        {kSegmentSinus, {1, 0, 0, 4}, 17, 4},
        {kSegmentSinus, {2, 0.1f, 0.3f, 1}, 7, float(2 * sinus(7, 0.1f, 0.3f) + 1)},
        {kSegmentSinus, {1.5f, 0.01f, -0.7f, -2}, 123, float(double(1.5f) * sinus(123, 0.01f, -0.7f) - 2)},
        {kSegmentSinusX, {0.5f, 0.2f, 0.1f, 3, 2}, 11, float((0.5 * 11 + 2) * sinus(11, 0.2f, 0.1f) + 3)},
        {kSegmentSinusX, {0, 1, 0, 0, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        Curve curve = makeCurve({{c.kind, 1000, c.values}});
        EXPECT_EQ(curveEvaluate(&curve, c.x), c.expected) << "kind " << c.kind << " x " << c.x;
    }
}

TEST(Curve, UnknownKindsGiveNaNAndAreNotStored) {
    for (int32_t kind : {6, -1, 100}) {
        Curve curve = makeCurve({{kSegmentConstant, 10, {3}}, {kind, 10, {1, 2, 3}}});
        EXPECT_EQ(curveEvaluate(&curve, 5), 3.0f);
        EXPECT_TRUE(std::isnan(curveEvaluate(&curve, 15))) << kind;
        EXPECT_EQ(curve.cached_value, 3.0f);
        EXPECT_EQ(curve.cached_time, 15u);
    }
}

TEST(Curve, CacheAnswersTheSameTimeAndRefreshesOnANewOne) {
    Curve curve = makeCurve({{kSegmentLinear, 1000, {2, 5}}});
    EXPECT_EQ(curveEvaluate(&curve, 3), 11.0f);
    EXPECT_EQ(curve.cached_time, 3u);
    EXPECT_EQ(curve.cached_value, 11.0f);
    curve.segment_values[0][1] = 100;   // not seen while the time stays
    EXPECT_EQ(curveEvaluate(&curve, 3), 11.0f);
    EXPECT_EQ(curveEvaluate(&curve, 4), 108.0f);
    EXPECT_EQ(curve.cached_time, 4u);
    EXPECT_EQ(curve.cached_value, 108.0f);
}

TEST(Spline, TwoPointsAndAFlatTail) {
    // Points (0, 0), (10, 10), the other ten left at (0, 0).
    Curve curve = makeCurve({{kSegmentSpline, 1000, {0, 0, 10, 10}}});
    // Extended points: X1 = -1, X2 = 0, X3 = 10, X4 = 11 (flattened, Y 10). Between X2 and X3 the
    // neighbours rescaled to h = 10 are P0 = 0 (flat left) and P3 = 10 (flat right).
    expectSplineValues(&curve, {
                                   {0, 0},
                                   {5, catmullRom(0, 0, 10, 10, 0.5)},
                                   {3, catmullRom(0, 0, 10, 10, 0.3)},
                                   {10, 10},
                                   {20, 10},
                                   {500, 10},
                               });
    curve.cached_time = 0xFFFFFFFFu;
    const float mid = curveEvaluate(&curve, 5);
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 10.0f);
}

TEST(Spline, NeighboursAreRescaledAlongTheirSlopes) {
    // Points (0, 0), (10, 10), (15, 4), (30, 8), then zeros flattened to (31, 8), (32, 8), ...
    Curve curve = makeCurve({{kSegmentSpline, 1000, {0, 0, 10, 10, 15, 4, 30, 8}}});
    // Between (10, 10) and (15, 4): h = 5, left neighbour (0, 0) moved to distance 5 along its
    // slope: 10 - 5 * (10 - 0) / 10 = 5; right neighbour (30, 8): 4 + 5 * (8 - 4) / 15.
    const double p3_mid = 4 + 5.0 * 4 / 15;
    // Between (15, 4) and (30, 8): h = 15, left (10, 10): 4 - 15 * (4 - 10) / 5 = 22; right is
    // the flattened (31, 8): 8 + 15 * 0 / 1 = 8.
    // Between (0, 0) and (10, 10): h = 10, left is (-1, 0): P0 = 0; right (15, 4):
    // 10 + 10 * (4 - 10) / 5 = -2.
    expectSplineValues(&curve, {
                                   {12, catmullRom(5, 10, 4, p3_mid, 0.4)},
                                   {14, catmullRom(5, 10, 4, p3_mid, 0.8)},
                                   {20, catmullRom(22, 4, 8, 8, 5.0 / 15)},
                                   {7, catmullRom(0, 0, 10, -2, 0.7)},
                                   {15, 4},
                                   {30, 8},
                                   {31, 8},
                               });
}

TEST(Spline, BeforeTheFirstPointAndBeyondTheLastFarPoint) {
    // First point at time 5, value 3: X1 = 4, X2 = 5.
    Curve curve = makeCurve({{kSegmentSpline, 3000000, {5, 3, 20, 9}}});
    expectSplineValues(&curve, {
                                   {0, 3},
                                   {4, 3},
                                   {5, 3},
                                   // The zero pairs flatten to (21, 9) .. (30, 9): past X13 = 30 the value is 9 up to
                                   // X14 = 30 + 999999, and held beyond.
                                   {31, 9},
                                   {1000029, 9},
                                   {1000030, 9},
                                   {2999999, 9},
                               });
}

TEST(Spline, PointsThatDoNotAdvanceAreFlattened) {
    // (0, 0), (10, 6), (10.5, 50), (20, 2): the third point is less than one unit past the
    // second and becomes (11, 6); so between 10 and 11 the value stays 6 along a flat piece.
    Curve curve = makeCurve({{kSegmentSpline, 1000, {0, 0, 10, 6, 10.5f, 50, 20, 2}}});
    // Between (11, 6) and (20, 2): h = 9, left (10, 6) flat: P0 = 6; right is (21, 2): P3 = 2.
    expectSplineValues(&curve, {{11, 6}, {14, catmullRom(6, 6, 2, 2, 3.0 / 9)}});

    // A point exactly one unit past its predecessor keeps its own value.
    Curve step = makeCurve({{kSegmentSpline, 1000, {0, 0, 1, 5, 10, 5}}});
    EXPECT_FLOAT_EQ(curveEvaluate(&step, 1), 5.0f);
}

TEST(Param, ConstantWordsAreFloatBits) {
    struct Case {
        uint32_t word;
    };
    const Case cases[] = {{0x3F800000u}, {0x00000000u}, {0x80000000u}, {0xC0200000u}, {0x7FC00001u}, {0x00000001u}};
    for (const Case& c : cases) {
        EXPECT_EQ(bitsOf(paramValue(c.word, false, nullptr, 5)), c.word) << std::hex << c.word;
        EXPECT_EQ(paramFromFloat(paramBits(c.word)), c.word);
    }
    EXPECT_EQ(paramValue(0x3F800000u, false, nullptr, 0), 1.0f);
    EXPECT_EQ(paramBits(paramFromFloat(-2.5f)), -2.5f);
}

TEST(Param, AnimatedWordsEvaluateTheirCurveOrGiveZero) {
    ObjectTable* curves = tableCreate(sizeof(Curve));
    const Handle first = tableAppend(curves);
    const Handle second = tableAppend(curves);
    *tableRecord<Curve>(curves, first) = makeCurve({{kSegmentLinear, 100, {2, 5}}});
    *tableRecord<Curve>(curves, second) = makeCurve({{kSegmentConstant, 100, {-1}}});
    tableRemoveAt(2, curves);   // slot 2 is now free
    struct Case {
        uint32_t word;
        const ObjectTable* table;
        float expected;
    };
    const Case cases[] = {
        {first, curves, 11}, {0, curves, 0},           {second, curves, 0}, {3, curves, 0},
        {4097, curves, 0},   {0xFFFFFFFFu, curves, 0}, {first, nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(paramValue(c.word, true, c.table, 3), c.expected) << c.word;
    tableDestroy(curves);
}

TEST(Param, FlagBitsRunFromTheMostSignificantBit) {
    uint8_t bits[4] = {0, 0, 0, 0};
    paramSetFlag(bits, 0);
    paramSetFlag(bits, 9);
    paramSetFlag(bits, 31);
    EXPECT_EQ(bits[0], 0x80);
    EXPECT_EQ(bits[1], 0x40);
    EXPECT_EQ(bits[3], 0x01);
    EXPECT_TRUE(paramFlag(bits, 9));
    EXPECT_FALSE(paramFlag(bits, 8));
}

TEST(CosTable, EntriesFollowTheWrittenConstant) {
    buildCosTable();
    const float* table = cosTable();
    EXPECT_EQ(table[0], 1.0f);
    for (int k : {1, 2, 100, 1024, 2047, 2048, 3000, 4095, 4096, 5120, 6144, 8191})
        EXPECT_EQ(table[k], float(std::cos(double(k * 3.14159265 / 2048)))) << k;
    EXPECT_NEAR(table[4096 + 1024], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(table[4096 - 2048], -1.0f);
    buildCosTable();   // a second build changes nothing
    EXPECT_EQ(cosTable(), table);
}

TEST(CosTable, LookupReducesWithTruncatingRemainder) {
    const float* table = cosTable();
    struct Case {
        int32_t k;
        int index;
    };
    const Case cases[] = {
        {0, 4096},
        {1, 4097},
        {-1, 4095},
        {4095, 8191},
        {-4095, 1},
        {4096, 4096},
        {-4096, 4096},
        {5000, 4096 + 904},
        {-5000, 4096 - 904},
        {INT_MIN, 4096},
        {INT_MAX, 4096 + 4095},
    };
    for (const Case& c : cases) EXPECT_EQ(cosLookup(c.k), table[c.index]) << c.k;
}
