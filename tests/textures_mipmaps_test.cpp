// Mipmap builder: each level read back from OpenGL against averages worked out here, the
// one-dimensional rules, odd sizes, and the unpack alignment left behind.
#include <GL/glew.h>

#include <vector>

#include "test_support.h"
#include "textures.h"

using namespace qx;

namespace {

using Image = std::vector<uint8_t>;

// Repeatable pseudo-random bytes: the same seed gives the same image on every run.
Image patternImage(uint32_t w, uint32_t h, int c, uint32_t seed) {
    Image image(static_cast<size_t>(w) * h * c);
    for (uint8_t& b : image) {
        seed = seed * 747796405u + 2891336453u;
        // Takes the top byte because the low bits of such a sequence repeat after short periods.
        b = static_cast<uint8_t>(seed >> 24);
    }
    return image;
}

// The next level by the builder's rules, written out pixel by pixel.
Image expectedLevel(const Image& p, uint32_t w, uint32_t h, int c) {
    // w and h are the size of the new level, not of p. The source is read as if it were exactly
    // twice as large, so p must hold at least that many pixels.
    Image out(static_cast<size_t>(w) * h * c);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            for (int ch = 0; ch < c; ++ch) {
                size_t o = (static_cast<size_t>(y) * w + x) * c + ch;
                // Also applies when only the new level is one pixel wide or high. Going from 2 x 2
                // to 1 x 1 averages pixels 0 and 1 and ignores the second row.
                if (w == 1 || h == 1) {
                    uint32_t k = w == 1 ? y : x;
                    // The sum is formed as an int, so it cannot overflow a byte, and the division
                    // drops the fraction: (31 + 40) / 2 = 35.
                    out[o] = static_cast<uint8_t>((p[(2 * k) * c + ch] + p[(2 * k + 1) * c + ch]) / 2);
                } else {
                    // The row stride is 2 * w, not the real source width. For a 5 x 5 source w is
                    // 2, so rows are taken as four pixels long and drift against the real ones.
                    auto at = [&](uint32_t px, uint32_t py) {
                        return p[(static_cast<size_t>(py) * 2 * w + px) * c + ch];
                    };
                    out[o] = static_cast<uint8_t>(
                        (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) /
                        4);
                }
            }
        }
    }
    return out;
}

struct Level {
    uint32_t w, h;
    Image pixels;
};

// Entry e holds level e + 1. Level 0 needs at least two pixels, because the first step is always
// computed and reads a pair.
std::vector<Level> expectedChain(const Image& level0, uint32_t w0, uint32_t h0, int c) {
    std::vector<Level> chain;
    Image previous = level0;
    // Odd sizes round down and no side falls below 1: 10 x 20 gives 5 x 10, 2 x 5, 1 x 2 and 1 x
    // 1.
    uint32_t w = w0 / 2 ? w0 / 2 : 1, h = h0 / 2 ? h0 / 2 : 1;
    while (true) {
        // Each level comes from the one before it, so the truncation adds up along the chain just
        // as in the builder.
        Image next = expectedLevel(previous, w, h, c);
        chain.push_back({w, h, next});
        if (w == 1 && h == 1) break;
        previous = next;
        if (w >= 2) w /= 2;
        if (h >= 2) h /= 2;
    }
    return chain;
}

// Gives each test a fresh texture bound to GL_TEXTURE_2D, the target that the helpers upload to
// and read from.
class MipmapTest : public GlTest {
protected:
    GLuint texture = 0;
    void SetUp() override {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    void TearDown() override { glDeleteTextures(1, &texture); }

    void uploadLevel0(const Image& image, uint32_t w, uint32_t h, int c) {
        // Rows are tightly packed. With alignment 4 OpenGL would take a 5-pixel RGB row of 15
        // bytes as 16 and read past the buffer.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, c, w, h, 0, c == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    GLint levelSize(int level, GLenum which) {
        // A level that was never uploaded reports a width of 0, which the tests use to prove that
        // a level is absent.
        GLint v = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, which, &v);
        return v;
    }
    Image readLevel(int level, uint32_t w, uint32_t h, int c) {
        Image out(static_cast<size_t>(w) * h * c);
        // Without this, rows whose length is not a multiple of 4 would be padded and written past
        // the end of out.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, c == 3 ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return out;
    }
    void checkChain(uint32_t w0, uint32_t h0, int c, uint32_t seed) {
        // A fresh texture: levels left by an earlier case would hide missing ones.
        TearDown();
        SetUp();
        Image level0 = patternImage(w0, h0, c, seed);
        uploadLevel0(level0, w0, h0, c);
        buildMipmaps(w0, h0, level0.data(), c);
        // A failed ASSERT leaves only this helper, so the remaining cases in the calling loop
        // still run.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
        std::vector<Level> chain = expectedChain(level0, w0, h0, c);
        EXPECT_EQ(readLevel(0, w0, h0, c), level0);
        for (size_t e = 0; e < chain.size(); ++e) {
            int level = static_cast<int>(e + 1);
            ASSERT_EQ(levelSize(level, GL_TEXTURE_WIDTH), static_cast<GLint>(chain[e].w)) << "level " << level;
            ASSERT_EQ(levelSize(level, GL_TEXTURE_HEIGHT), static_cast<GLint>(chain[e].h)) << "level " << level;
            EXPECT_EQ(readLevel(level, chain[e].w, chain[e].h, c), chain[e].pixels)
                << w0 << " x " << h0 << " x " << c << ", level " << level;
        }
        // The chain has to end at 1 x 1, with nothing uploaded beyond it.
        EXPECT_EQ(levelSize(static_cast<int>(chain.size()) + 1, GL_TEXTURE_WIDTH), 0);
    }
};

}   // namespace

TEST_F(MipmapTest, ChainsMatchTheAveragesForSquareOddAndOneDimensionalSizes) {
    struct Case {
        uint32_t w, h;
        int c;
    };
    // Includes sizes that reach one dimension early, such as 12 x 3, which goes 6 x 1, 3 x 1, 1 x
    // 1, and 7 x 1, where the last pixel is dropped.
    const Case cases[] = {{256, 256, 3}, {64, 16, 4}, {4, 2, 4}, {1, 8, 3}, {5, 5, 3},
                          {6, 6, 3},     {12, 3, 3},  {7, 1, 4}, {2, 2, 3}, {10, 20, 3}};
    uint32_t seed = 1;
    for (const Case& c : cases) checkChain(c.w, c.h, c.c, seed++);
}

TEST_F(MipmapTest, Square256HasEightUniformLevels) {
    Image level0(256 * 256 * 3);
    // The channels hold 40, 90 and 140 everywhere. Averages of equal values change nothing, so any
    // mix-up of channels or stray read shows at once.
    for (size_t i = 0; i < level0.size(); ++i) level0[i] = static_cast<uint8_t>(40 + i % 3 * 50);
    uploadLevel0(level0, 256, 256, 3);
    buildMipmaps(256, 256, level0.data(), 3);
    uint32_t size = 128;
    for (int level = 1; level <= 8; ++level, size /= 2) {
        Image pixels = readLevel(level, size, size, 3);
        for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 40 + i % 3 * 50) << "level " << level;
    }
    EXPECT_EQ(levelSize(9, GL_TEXTURE_WIDTH), 0);
}

// Truncation at every level matters: the red values end at 51, while a single average of all eight
// (417 / 8) would give 52.
TEST_F(MipmapTest, OneByEightAveragesVerticalNeighbours) {
    const Image level0 = {10, 0, 0, 20, 0, 0, 31, 0, 0, 40, 0, 0, 100, 0, 0, 201, 0, 0, 7, 0, 0, 8, 0, 0};
    uploadLevel0(level0, 1, 8, 3);
    buildMipmaps(1, 8, level0.data(), 3);
    EXPECT_EQ(readLevel(1, 1, 4, 3), (Image{15, 0, 0, 35, 0, 0, 150, 0, 0, 7, 0, 0}));
    EXPECT_EQ(readLevel(2, 1, 2, 3), (Image{25, 0, 0, 78, 0, 0}));
    EXPECT_EQ(readLevel(3, 1, 1, 3), (Image{51, 0, 0}));
}

TEST_F(MipmapTest, FiveByFiveLevelOneReadsTheFirstSixteenPixelsAsRowsOfFour) {
    Image level0(5 * 5 * 3, 0);
    for (int p = 0; p < 16; ++p) level0[3 * p] = static_cast<uint8_t>(p * 10);
    // The last nine pixels are 255, so reading any of them would raise a result visibly.
    for (int p = 16; p < 25; ++p) level0[3 * p] = 255;
    uploadLevel0(level0, 5, 5, 3);
    buildMipmaps(5, 5, level0.data(), 3);
    // Rows of four: {0,10,20,30}, {40,50,60,70}, {80,...}, {120,...}.
    Image level1 = readLevel(1, 2, 2, 3);
    // Gives 25. With the true row length of five the second row would start at pixel 5 and the
    // result would be 30.
    EXPECT_EQ(level1[0], (0 + 10 + 40 + 50) / 4);
    EXPECT_EQ(level1[3], (20 + 30 + 60 + 70) / 4);
    EXPECT_EQ(level1[6], (80 + 90 + 120 + 130) / 4);
    EXPECT_EQ(level1[9], (100 + 110 + 140 + 150) / 4);
    // The 1 x 1 level averages the two upper pixels of the 2 x 2 level.
    EXPECT_EQ(readLevel(2, 1, 1, 3)[0], (level1[0] + level1[3]) / 2);
}

TEST_F(MipmapTest, OtherComponentCountsUploadNothingAndResetTheAlignment) {
    for (int c : {1, 2}) {
        Image level0(8 * 8 * c, 9);
        glTexImage2D(GL_TEXTURE_2D, 0, c, 8, 8, 0, c == 1 ? GL_LUMINANCE : GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                     level0.data());
        // Set to something other than 4 first, so the value read afterwards shows that the builder
        // itself resets it.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        buildMipmaps(8, 8, level0.data(), c);
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
        EXPECT_EQ(levelSize(1, GL_TEXTURE_WIDTH), 0);
    }
}

TEST_F(MipmapTest, OneByOneLevelZeroHasNoFurtherLevels) {
    Image level0 = {1, 2, 3};
    uploadLevel0(level0, 1, 1, 3);
    buildMipmaps(1, 1, level0.data(), 3);
    EXPECT_EQ(levelSize(1, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Calls the downsampling step directly on memory, so it needs neither a texture nor the OpenGL
// fixture.
TEST(MipmapDownsample, FourByTwoRgbaTakesThePairRules) {
    // The second row must not contribute: averaging four pixels would give 7 for the first red
    // value instead of 5.
    const Image level0 = {0, 0, 0, 0, 10, 20, 30, 40, 1, 1, 1, 1, 3,   3,   3,   255,
                          9, 9, 9, 9, 9,  9,  9,  9,  0, 0, 0, 0, 255, 255, 255, 255};
    Image level1(2 * 1 * 4);
    mipmapDownsample(level0.data(), 2, 1, 4, level1.data());
    // h = 1: pixel k averages pixels 2k and 2k + 1 in memory order (the first row).
    EXPECT_EQ(level1, (Image{5, 10, 15, 20, 2, 2, 2, 128}));
    Image level2(4);
    mipmapDownsample(level1.data(), 1, 1, 4, level2.data());
    // Pairs the two pixels of level 1, for example (5 + 2) / 2 = 3 and (20 + 128) / 2 = 74.
    EXPECT_EQ(level2, (Image{3, 6, 8, 74}));
}
