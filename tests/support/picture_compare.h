// Frames of the two GL paths (or a browser's) compared by one rule: a pixel differs when any
// channel is more than kPictureChannelSlack levels from the reference; at most one in
// kPicturePixelsPerDiffering pixels may differ (the edges of triangles), and none where the
// reference is flat — a pixel whose 3 x 3 neighbourhood in the reference frame (cut at the
// frame's border) is one colour.
#pragma once
#include <cstdint>
#include <string>

#include "test_media.h"

constexpr int kPictureChannelSlack = 2;                 // levels of 255 a channel may be off
constexpr uint64_t kPicturePixelsPerDiffering = 1000;   // at most 0.1% of the pixels may differ

struct PictureDifference {
    uint64_t pixels = 0;      // pixels compared
    uint64_t differing = 0;   // pixels off by more than the slack in a channel
    uint64_t flat = 0;        // of those, pixels in a flat area of the reference
    int largest = 0;          // largest channel difference seen
    int first_flat_x = -1;    // the first flat differing pixel (for messages), -1 for none
    int first_flat_y = -1;
    bool sizes_differ = false;
};

// Compares other with the reference frame (RGB, top row first).
PictureDifference pictureCompare(const Picture& reference, const Picture& other);
// True when the difference keeps to the rule above.
bool pictureDifferenceAcceptable(const PictureDifference& d);
// With QX_TEST_PICTURE_DIR set, writes the picture there as SUITE.TEST.N.png (N counting the
// pictures the running test has taken from 0), for the paths' test to compare; else nothing.
void pictureKeepIfAsked(const Picture& picture);

// One line: pixels, differing, flat differing, largest difference, the verdict.
std::string pictureDifferenceText(const PictureDifference& d);
