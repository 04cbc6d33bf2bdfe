// The comparison rule of two frames (picture_compare.h).
#include "picture_compare.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Equality is exact, with no slack, so a gradient of one level a pixel is not flat. Neighbours
// outside the frame are skipped: a corner pixel is judged by the four pixels of its 2 x 2 block.
// The caller must have checked that rgb holds width * height * 3 bytes.
bool flatAt(const Picture& p, int x, int y) {
    const uint8_t* centre = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
            if (std::memcmp(&p.rgb[(static_cast<size_t>(ny) * p.width + nx) * 3], centre, 3) != 0) return false;
        }
    }
    return true;
}

}   // namespace

PictureDifference pictureCompare(const Picture& reference, const Picture& other) {
    PictureDifference d;
    // This check also guards the indexing below: both buffers must have exactly the length their
    // size implies. On failure the counts stay 0.
    if (reference.width != other.width || reference.height != other.height ||
        reference.rgb.size() != other.rgb.size() ||
        reference.rgb.size() != static_cast<size_t>(reference.width) * reference.height * 3) {
        d.sizes_differ = true;
        return d;
    }
    d.pixels = static_cast<uint64_t>(reference.width) * reference.height;
    for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
            const size_t at = (static_cast<size_t>(y) * reference.width + x) * 3;
            // The worst of the three channels decides, so a pixel counts once: 10,10,10 against
            // 12,13,10 gives 3, which is over the slack of 2.
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                const int diff =
                    std::abs(static_cast<int>(reference.rgb[at + c]) - static_cast<int>(other.rgb[at + c]));
                worst = diff > worst ? diff : worst;
            }
            // Taken before the slack test, so a frame off by 2 everywhere reports largest 2 with
            // no differing pixels.
            if (worst > d.largest) d.largest = worst;
            if (worst <= kPictureChannelSlack) continue;
            ++d.differing;
            if (flatAt(reference, x, y)) {
                // Must run before the increment; the scan goes row by row, so this is the topmost,
                // then leftmost one.
                if (d.flat == 0) d.first_flat_x = x, d.first_flat_y = y;
                ++d.flat;
            }
        }
    }
    return d;
}

bool pictureDifferenceAcceptable(const PictureDifference& d) {
    // Multiplying avoids the rounding of a division: of 307200 pixels, 307 may differ (307000) but
    // 308 may not (308000).
    return !d.sizes_differ && d.flat == 0 && d.differing * kPicturePixelsPerDiffering <= d.pixels;
}

void pictureKeepIfAsked(const Picture& picture) {
    const char* dir = std::getenv("QX_TEST_PICTURE_DIR");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test info is null when no test is running.
    if (!dir || !*dir || !test) return;
    static std::string last_test;
    static int count = 0;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name)
        if (c == '/') c = '-';   // parameterised tests: one file name
    // Compared after the slashes are replaced, as last_test holds the replaced form.
    count = name == last_test ? count + 1 : 0;
    last_test = name;
    const Bytes png = pngOfPixels(picture.width, picture.height, picture.rgb.data());
    writeFileBytes(std::string(dir) + "/" + name + "." + std::to_string(count) + ".png", png);
}

std::string pictureDifferenceText(const PictureDifference& d) {
    if (d.sizes_differ) return "the frames differ in size";
    std::string text = std::to_string(d.differing) + " of " + std::to_string(d.pixels) +
                       " pixels differ by more than " + std::to_string(kPictureChannelSlack) + ", " +
                       std::to_string(d.flat) + " of them in flat areas";
    if (d.flat > 0) text += " (first at " + std::to_string(d.first_flat_x) + "," + std::to_string(d.first_flat_y) + ")";
    text += "; largest difference " + std::to_string(d.largest) + ": ";
    return text + (pictureDifferenceAcceptable(d) ? "within the rule" : "outside the rule");
}
