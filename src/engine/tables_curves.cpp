// Parameters, curves and the shared cosine table.
//
// Curve arithmetic runs in double on the curves' float numbers, except the sine of the two
// sinus kinds, whose argument is rounded to float and whose sine is the engine's float sine
// (trig.h: glibc's sinf on every build); results are stored as float.
#include <cmath>
#include <cstring>
#include <limits>

#include "tables.h"
#include "trig.h"

namespace qx {

namespace {

// Loop points are floats used truncated toward zero. Values beyond what 64 bits hold (and NaN)
// become 0 rather than being undefined conversions.
int64_t loopPoint(float value) {
    if (!(std::fabs(value) < 9.0e18f)) return 0;
    return static_cast<int64_t>(value);
}

// Maps a time past loop_end back into the loop, in unsigned 32-bit arithmetic (a loop point
// below 0 wraps, as the format computes it). A curve whose loop cannot run does not loop.
uint32_t curveLoopTime(const Curve& curve, uint32_t t) {
    if (!curveLoopRuns(curve.loop_mode, curve.loop_begin, curve.loop_end)) return t;
    const uint32_t end = static_cast<uint32_t>(loopPoint(curve.loop_end));
    const uint32_t begin = static_cast<uint32_t>(loopPoint(curve.loop_begin));
    if (t <= end) return t;
    const uint32_t span = end - begin;
    if (curve.loop_mode == kLoopRepeat) return begin + (t - begin) % span;
    // Twice the span may not fit in 32 bits; beneath that the result is the 32-bit one.
    const uint64_t r = static_cast<uint64_t>(t - begin) % (2 * static_cast<uint64_t>(span));
    if (r <= span) return begin + static_cast<uint32_t>(r);
    return static_cast<uint32_t>(begin + 2 * static_cast<uint64_t>(span) - r);
}

// The Catmull-Rom spline through a segment's twelve (time, value) points, extended to
// sixteen: a far point and a point one unit before the first at the left, points that do not
// advance by one unit flattened onto their predecessor, and two far points at the right.
double splineValue(const float* v, double x) {
    double px[16];
    double py[16];
    px[0] = -999999.0;
    py[0] = v[1];
    px[1] = static_cast<double>(v[0]) - 1.0;
    py[1] = v[1];
    for (int m = 2; m <= 13; ++m) {
        px[m] = v[2 * (m - 2)];
        py[m] = v[2 * (m - 2) + 1];
        if (px[m - 1] + 1.0 > px[m]) {
            px[m] = px[m - 1] + 1.0;
            py[m] = py[m - 1];
        }
    }
    px[14] = px[13] + 999999.0;
    py[14] = py[13];
    px[15] = 9999999.0;
    py[15] = py[13];

    if (x <= px[1]) return py[0];
    // Beyond the last far point the tail holds its value.
    if (!(x <= px[14])) return py[14];
    int g = 2;
    while (x > px[g]) ++g;

    const double h = px[g] - px[g - 1];
    const double s = (x - px[g - 1]) / h;
    const double p1 = py[g - 1];
    const double p2 = py[g];
    const double p0 = p1 - h * (p1 - py[g - 2]) / (px[g - 1] - px[g - 2]);
    const double p3 = p2 + h * (py[g + 1] - p2) / (px[g + 1] - px[g]);
    return 0.5 * (2.0 * p1 + s * (p2 - p0) + s * s * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) +
                  s * s * s * (p3 + 3.0 * p1 - p0 - 3.0 * p2));
}

// sin(x * b - c) with the argument rounded to float and the float sine.
double sinusTerm(double x, float b, float c) { return static_cast<double>(trigSine(static_cast<float>(x * b - c))); }

float g_cos_table[kCosTableSize];
bool g_cos_table_built = false;

}   // namespace

bool curveLoopRuns(uint8_t loop_mode, float loop_begin, float loop_end) {
    if (loop_mode != kLoopRepeat && loop_mode != kLoopPingPong) return false;
    const int64_t begin = loopPoint(loop_begin), end = loopPoint(loop_end);
    return begin < end && static_cast<uint32_t>(end) != static_cast<uint32_t>(begin);
}

float paramBits(Param word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

Param paramFromFloat(float value) {
    Param word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

float curveEvaluate(Curve* curve, uint32_t time) {
    const uint32_t segment_count = curve->segment_count < kCurveSegments ? curve->segment_count : kCurveSegments;
    if (segment_count == 0) return 1.0f;
    if (time == curve->cached_time) return curve->cached_value;
    curve->cached_time = time;

    uint32_t t = curveLoopTime(*curve, time);
    uint32_t i = 0;
    while (t > static_cast<uint32_t>(curve->segment_lengths[i])) {
        if (i + 1 == segment_count) {
            t = static_cast<uint32_t>(curve->segment_lengths[i]);
            break;
        }
        t -= static_cast<uint32_t>(curve->segment_lengths[i]);
        ++i;
    }

    const float* v = curve->segment_values[i];
    const double x = t;
    const double a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
    double value;
    switch (curve->segment_kinds[i]) {
        case kSegmentConstant: value = a; break;
        case kSegmentLinear: value = a * x + b; break;
        case kSegmentQuadratic: value = a * (x - b) * (x - b) + c; break;
        case kSegmentSinus: value = a * sinusTerm(x, v[1], v[2]) + d; break;
        case kSegmentSpline: value = splineValue(v, x); break;
        case kSegmentSinusX: value = (a * x + e) * sinusTerm(x, v[1], v[2]) + d; break;
        default:
            // Unknown kinds give NaN; the cache keeps its value (its time is already updated).
            return std::numeric_limits<float>::quiet_NaN();
    }
    curve->cached_value = static_cast<float>(value);
    return curve->cached_value;
}

float paramValue(Param word, bool animated, const ObjectTable* curves, uint32_t time) {
    if (!animated) return paramBits(word);
    Curve* curve = tableRecord<Curve>(curves, word);
    return curve ? curveEvaluate(curve, time) : 0.0f;
}

void buildCosTable() {
    if (g_cos_table_built) return;
    g_cos_table[0] = 1.0f;
    for (int k = 1; k < kCosTableSize; ++k)
        g_cos_table[k] = static_cast<float>(std::cos(static_cast<double>(k * 3.14159265 / 2048)));
    g_cos_table_built = true;
}

const float* cosTable() {
    if (!g_cos_table_built) buildCosTable();
    return g_cos_table;
}

}   // namespace qx
