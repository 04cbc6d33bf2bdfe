// Layer generators: every kind byte for byte against values worked out here from the kind's
// formula, the tone table and maze tiles, and the generators' own random sequence.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "random.h"
#include "test_support.h"
#include "textures.h"

using namespace qx;

namespace {

// Side of every test image in pixels. Maze cells of 2 to 128 pixels divide it evenly, so n / e
// below has no remainder.
constexpr int n = 256;

// trunc toward zero, low 8 bits.
uint8_t byteOf(double v) { return static_cast<uint8_t>(static_cast<long long>(v) & 255); }

// Owns the pixel buffer that layer.image points into. A copy would still point at the original's
// buffer, so each test builds its own objects in place.
struct Layer {
    TextureLayer layer = {};
    // The 0xAB fill matches no test's expected black, so a pixel the generator fails to write
    // shows up as a mismatch.
    std::vector<uint8_t> image = std::vector<uint8_t>(n * n * 3, 0xAB);
    Layer(int kind, std::vector<float> values) {
        layer.kind = kind;
        // The number of values is not checked against the array. Values that are not given stay as
        // the empty initialiser left them.
        for (size_t i = 0; i < values.size(); ++i) layer.values[i] = values[i];
        layer.image = image.data();
    }
    // Rows are stored one after another without padding, three bytes per pixel in R, G, B order.
    const uint8_t* at(int x, int y) const { return &image[3 * (n * y + x)]; }
    void generate() { generateLayer(&layer, n); }
};

// The sequence the generators draw from: s = s * 1103515245 + 12345, u = bits 16..30 / 32768.
struct Lcg {
    // Seed at first, then the full 32-bit state. Unsigned arithmetic wraps modulo 2^32, which the
    // sequence depends on.
    uint32_t s;
    float next() {
        s = s * 1103515245u + 12345u;
        // The state advances before it is read, so the seed itself is never output. The result
        // lies in 0 to 32767/32768 and never reaches 1. Seed 0 gives state 12345, whose bits 16 to
        // 30 are 0, so its first value is 0.
        return static_cast<float>((s >> 16) & 0x7FFF) / 32768.0f;
    }
};

void expectPixel(const Layer& l, int x, int y, int r, int g, int b) {
    const uint8_t* p = l.at(x, y);
    EXPECT_EQ(p[0], r) << "pixel (" << x << ", " << y << ") R";
    EXPECT_EQ(p[1], g) << "pixel (" << x << ", " << y << ") G";
    EXPECT_EQ(p[2], b) << "pixel (" << x << ", " << y << ") B";
}

}   // namespace

// Entry i is 255 * (1 - cos(pi * i / 512)), rounded to nearest. For i = 128 that is 255 * 0.2929 =
// 74.7, so 75. The last entry stops at 253 because the angle stays just short of a quarter turn.
TEST(ToneTable, EveryEntryIsTheRaisedCosine) {
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(kToneTable[i], static_cast<int>(std::lround(255.0 * (1.0 - std::cos(M_PI * i / 512.0))))) << i;
    EXPECT_EQ(kToneTable[0], 0);
    EXPECT_EQ(kToneTable[128], 75);
    EXPECT_EQ(kToneTable[255], 253);
}

// Each tile is a sum of bilinear corner weights scaled to 0..255, truncated to an index and passed
// through the tone table. The tiles have to be built before they are read.
TEST(MazeTiles, TilesAreTheCornerBlendsThroughTheToneTable) {
    buildMazeTiles();
    const MazeTiles* tiles = mazeTiles();
    for (int L = 1; L <= 7; ++L) {
        const int e = 1 << L;
        // Dividing by e - 1 makes the weights exactly 0 and 1 on the first and last pixel. At
        // level 1 this is 1, so the division stays valid.
        const float b = static_cast<float>(e - 1);
        for (int j = 0; j < e; ++j) {
            for (int k = 0; k < e; ++k) {
                float fj = j, fk = k;
                // Tile 0 lights the corner at [0][0] only. The grouping of the float operations
                // matters here and below: truncation follows, so a rounding difference could
                // select the neighbouring table entry.
                int t0 = static_cast<int>((b - fk) * ((b - fj) / b) / b * 255.0f);
                // Tile 1 lights both corners of the last row, which makes a ramp that grows with
                // j.
                int t1 = static_cast<int>((fj / b) * fk / b * 255.0f + (b - fk) * (fj / b) / b * 255.0f);
                // Tile 2 lights two opposite corners, [0][m] and [m][0].
                int t2 = static_cast<int>(((b - fj) / b) * fk / b * 255.0f + (b - fk) * (fj / b) / b * 255.0f);
                // Tile 3 lights every corner except [0][0]. The three weights never add up to more
                // than one whole corner, so the index stays within the table.
                int t3 = static_cast<int>(((b - fj) / b) * fk / b * 255.0f + (b - fk) * (fj / b) / b * 255.0f +
                                          fk * (fj / b) / b * 255.0f);
                const int expected[4] = {t0, t1, t2, t3};
                for (int t = 0; t < 4; ++t)
                    ASSERT_EQ(tiles->tiles[L - 1][t][j * e + k], kToneTable[expected[t]])
                        << "level " << L << " tile " << t << " [" << j << "][" << k << "]";
            }
        }
        const int m = e - 1;
        // Lit corners reach 253 through the tone curve.
        EXPECT_EQ(tiles->tiles[L - 1][0][0], 253);
        EXPECT_EQ(tiles->tiles[L - 1][1][m * e + 0], 253);
        EXPECT_EQ(tiles->tiles[L - 1][1][m * e + m], 253);
        EXPECT_EQ(tiles->tiles[L - 1][2][0 * e + m], 253);
        EXPECT_EQ(tiles->tiles[L - 1][2][m * e + 0], 253);
        EXPECT_EQ(tiles->tiles[L - 1][3][0], 0);
    }
}

TEST(LayerColor, FillsEveryPixelThroughToByte) {
    struct Case {
        float r, g, b;
        int er, eg, eb;
    };
    // Products are truncated and cut to their low 8 bits, not rounded or clamped: 0.5 * 255 =
    // 127.5 gives 127, and values outside 0..255 wrap around.
    const Case cases[] = {
        {1.0f, 0.5f, 0.0f, 255, 127, 0},
        {1.2f, -0.1f, 2.0f, 50, 231, 254},   // 306 -> 50, -25.5 -> -25 -> 231, 510 -> 254
    };
    for (const Case& c : cases) {
        Layer l(kLayerColor, {c.r, c.g, c.b});
        l.generate();
        for (int p = 0; p < n * n; ++p) {
            ASSERT_EQ(l.image[3 * p], c.er);
            ASSERT_EQ(l.image[3 * p + 1], c.eg);
            ASSERT_EQ(l.image[3 * p + 2], c.eb);
        }
    }
}

// With both repeat counts at 0 each sine is sin(0) = 0, which leaves the middle value 127. The
// factors then give 127, 63 (from 63.5) and 254.
TEST(LayerSinusPlasma, ZeroRepeatsGiveFlat127TimesTheFactors) {
    Layer l(kLayerSinusPlasma, {1.0f, 0.5f, 2.0f, 0.0f, 0.0f});
    l.generate();
    for (int p = 0; p < n * n; ++p) {
        ASSERT_EQ(l.image[3 * p], 127);
        ASSERT_EQ(l.image[3 * p + 1], 63);
        ASSERT_EQ(l.image[3 * p + 2], 254);
    }
}

TEST(LayerSinusPlasma, PixelsFollowTheTwoSines) {
    const float v[5] = {1.0f, 0.7f, 1.9f, 3.0f, 5.5f};
    Layer l(kLayerSinusPlasma, {v[0], v[1], v[2], v[3], v[4]});
    l.generate();
    // One full sine period spans the image width, so v[3] and v[4] count the periods across x and
    // y.
    const float k = static_cast<float>(2.0 * M_PI / n);
    const float fx = v[3] * k, fy = k * v[4];
    const int points[][2] = {{0, 0}, {1, 0}, {17, 3}, {64, 200}, {255, 255}, {100, 31}, {203, 77}};
    for (auto& pt : points) {
        int x = pt[0], y = pt[1];
        float ax = static_cast<float>(x) * fx, ay = static_cast<float>(y) * fy;
        // The two sines keep U within 0..254. U is truncated before the colour factors are
        // applied, then each product is truncated again: at (0, 0) U is 127 and the green factor
        // 0.7 gives 88.9, so 88.
        int U =
            static_cast<int>(127 + 63.5 * std::sin(static_cast<double>(ax)) + 63.5 * std::sin(static_cast<double>(ay)));
        expectPixel(l, x, y, byteOf(U * v[0]), byteOf(U * v[1]), byteOf(U * v[2]));
    }
}

TEST(LayerRadialColors, CentreHasTheInnerColourAndDistance64IsHalfway) {
    const float K1[3] = {1.0f, 0.5f, 0.2f}, K2[3] = {0.0f, 1.0f, 0.5f};
    Layer l(kLayerRadialColors, {K1[0], K1[1], K1[2], K2[0], K2[1], K2[2], 1.0f, 0.0f});
    l.generate();
    expectPixel(l, 128, 128, 255, 127, 51);
    // Distance 64: q = 64, a = 128, b = 127.
    int e[3];
    // With a = 128 and b = 127 the channels come to 127, 191 (from 191.5) and 89 (from 89.4). The
    // two points lie beside and above the centre, so both axes are covered.
    for (int c = 0; c < 3; ++c) e[c] = byteOf(127.0f * K1[c] + 128.0f * K2[c]);
    expectPixel(l, 192, 128, e[0], e[1], e[2]);
    expectPixel(l, 128, 64, e[0], e[1], e[2]);
}

TEST(LayerRadialColors, PixelsFollowTheRadius) {
    struct Case {
        float v[8];
        int r0;   // the colour offset truncated and clamped to 0..127
    };
    // The offsets cover truncation (20.6 to 20) and both clamps. The upper limit of 127 keeps h -
    // r0 at 1 or more, so the division below never meets zero.
    const Case cases[] = {
        {{0.9f, 0.3f, 0.1f, 0.2f, 0.6f, 1.0f, 1.7f, 20.6f}, 20},
        {{1.0f, 0.5f, 0.0f, 0.0f, 0.25f, 1.2f, 3.1f, 200.0f}, 127},
        {{0.4f, 0.8f, 0.9f, 1.0f, 0.1f, 0.0f, 0.6f, -5.0f}, 0},
    };
    const int h = 128;
    const int points[][2] = {{0, 0}, {128, 128}, {140, 131}, {5, 250}, {255, 0}, {130, 129}, {200, 90}, {77, 170}};
    for (const Case& c : cases) {
        const float* v = c.v;
        Layer l(kLayerRadialColors, std::vector<float>(v, v + 8));
        l.generate();
        for (auto& pt : points) {
            int x = pt[0], y = pt[1];
            double d = std::sqrt(static_cast<double>((h - x) * (h - x) + (h - y) * (h - y)));
            // The scale applies to the distance before the offset is taken off. Pixels within the
            // offset go negative and are held at 0, the pure inner colour.
            float t = static_cast<float>(d * v[6] - c.r0);
            if (t < 0) t = 0;
            // Stretches what is left beyond the offset so that a scaled distance of 128 still maps
            // to q = 128, whatever r0 is.
            float q = t / static_cast<float>(h - c.r0) * static_cast<float>(h);
            // Beyond q = 127 the pixel is entirely the outer colour. Up to there the weights add
            // up to 255, so q = 127 still mixes 254 parts outer with 1 part inner.
            float a = 255, b = 0;
            if (!(q > 127)) {
                a = 2 * q;
                b = 255 - a > 0 ? 255 - a : 0;
            }
            expectPixel(l, x, y, byteOf(b * v[0] + a * v[3]), byteOf(b * v[1] + a * v[4]), byteOf(b * v[2] + a * v[5]));
        }
    }
}

// Fullness 0 shifts every draw below 0 and fullness 1 shifts every draw to at least 1, so no grid
// point or every grid point is set, whatever the seed. A fully set cell has the value 255, which
// the factors turn into 255, 127 and 63.
TEST(LayerMaze, FullnessZeroIsBlackAndOneIsFlat) {
    Layer empty(kLayerMaze, {1.0f, 1.0f, 1.0f, 3.0f, 7.0f, 0.0f});
    empty.generate();
    for (uint8_t b : empty.image) ASSERT_EQ(b, 0);
    Layer full(kLayerMaze, {1.0f, 0.5f, 0.25f, 3.0f, 7.0f, 1.0f});
    full.generate();
    for (int p = 0; p < n * n; ++p) {
        ASSERT_EQ(full.image[3 * p], 255);
        ASSERT_EQ(full.image[3 * p + 1], 127);
        ASSERT_EQ(full.image[3 * p + 2], 63);
    }
}

namespace {

// Expected maze image worked out cell by cell: grid from the sequence, corner code, tile.
std::vector<uint8_t> expectedMaze(const float* v, int level) {
    // e is the cell size in pixels, g the number of cells per side and m the last index inside a
    // cell.
    const int e = 1 << level, g = n / e, m = e - 1;
    float p = v[5] < 0 ? 0 : (v[5] > 1 ? 1 : v[5]);
    float bias = 2 * p - 1;
    // Going through a 64-bit integer keeps the low 32 bits of the truncated seed, also for
    // negative seeds.
    Lcg lcg{static_cast<uint32_t>(static_cast<long long>(v[4]))};
    std::vector<int> grid((g + 1) * (g + 1));
    // Every point takes a draw, even those in the last row and column that are overwritten below.
    // Skipping them would shift all later draws.
    for (int& entry : grid) {
        // A point is set when u > 1.5 - 2p. At p = 0.5 that is about half of the points; at p =
        // 0.25 it is already none, because u stays below 1.
        float w = lcg.next() + bias;
        w = w < 0 ? 0 : (w > 1 ? 1 : w);
        entry = w > 0.5f ? 1 : 0;
    }
    grid.back() = grid[0];
    // Copies the first column and row onto the last ones so that opposite edges share corners. The
    // pass with i = 0 sets two corners from grid[0], so the final corner gets the same value from
    // either copy.
    for (int i = 0; i <= g; ++i) {
        grid[i * (g + 1) + g] = grid[i * (g + 1)];
        grid[g * (g + 1) + i] = grid[i];
    }
    const MazeTiles* tiles = mazeTiles();
    auto T = [&](int t, int row, int col) { return tiles->tiles[level - 1][t][row * e + col]; };
    std::vector<uint8_t> image(n * n * 3);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int cy = y / e, cx = x / e, r = y % e, k = x % e;
            // One bit per corner of the cell: 8 at the low row and column, 4 at the next column, 2
            // at the next row and 1 at both.
            int code = 8 * grid[cy * (g + 1) + cx] + 4 * grid[cy * (g + 1) + cx + 1] +
                       2 * grid[(cy + 1) * (g + 1) + cx] + grid[(cy + 1) * (g + 1) + cx + 1];
            int V = 0;
            // Four tiles serve all the codes by mirroring. Code 1 has only the far corner set, so
            // tile 0 is read with both indices reversed, which moves its lit [0][0] to r = m, k =
            // m.
            switch (code) {
                case 1: V = T(0, m - r, m - k); break;
                case 2: V = T(0, m - r, k); break;
                case 3: V = T(1, r, k); break;
                case 4: V = T(0, r, m - k); break;
                // Tile 1 ramps along rows. Swapping the indices makes it ramp along columns, for
                // cells lit on their right or left side (codes 5 and 10).
                case 5: V = T(1, k, r); break;
                case 6: V = T(2, r, k); break;
                case 7: V = T(3, r, k); break;
                case 8: V = T(0, r, k); break;
                case 9: V = T(2, r, m - k); break;
                case 10: V = T(1, m - k, r); break;
                case 11: V = T(3, r, m - k); break;
                case 12: V = T(1, m - r, k); break;
                case 13: V = T(3, m - r, k); break;
                case 14: V = T(3, m - r, m - k); break;
                // A cell with four lit corners is a flat 255, slightly above the 253 at which the
                // tiles end.
                case 15: V = 255; break;
            }
            for (int c = 0; c < 3; ++c) image[3 * (n * y + x) + c] = code == 0 ? 0 : byteOf(V * v[c]);
        }
    }
    return image;
}

}   // namespace

TEST(LayerMaze, CellsFollowTheGridAndTiles) {
    struct Case {
        float size;
        int level;
    };
    // The size is truncated and then held to 1..7: 2.5 gives 2, 0 and -4 give 1, and 9 gives 7,
    // where the image is only 2 x 2 cells.
    const Case cases[] = {{3.0f, 3}, {2.5f, 2}, {0.0f, 1}, {-4.0f, 1}, {9.0f, 7}, {5.0f, 5}};
    for (const Case& c : cases) {
        const float v[6] = {1.0f, 0.6f, 0.3f, c.size, 12345.0f, 0.5f};
        Layer l(kLayerMaze, {v[0], v[1], v[2], v[3], v[4], v[5]});
        l.generate();
        std::vector<uint8_t> expected = expectedMaze(v, c.level);
        ASSERT_EQ(l.image, expected) << "maze size " << c.size;
    }
}

TEST(LayerMaze, TilesSeamlesslyAndIgnoresTheProcessRandomNumbers) {
    const float v[6] = {1.0f, 1.0f, 1.0f, 4.0f, 99.0f, 0.5f};
    Layer a(kLayerMaze, {v[0], v[1], v[2], v[3], v[4], v[5]});
    randomSeed(1);
    a.generate();
    Layer b(kLayerMaze, {v[0], v[1], v[2], v[3], v[4], v[5]});
    // A different seed and an extra draw put the process-wide generator in another state than
    // before a.generate(). The images must still match, as their own seed is 99 in both.
    randomSeed(777);
    (void)randomNext();
    b.generate();
    EXPECT_EQ(a.image, b.image);
    // The grid's last row and column repeat its first: the image wraps at its edges like
    // a tile-sized shift. About half of the grid points are set.
    int lit = 0;
    // Counts bytes, not pixels, so the limits below are fractions of the 196608 bytes.
    for (uint8_t byte : a.image) lit += byte != 0;
    EXPECT_GT(lit, n * n * 3 / 8);
    EXPECT_LT(lit, n * n * 3 * 7 / 8);
}

namespace {

// Works for positive counts of moderate size. With a count such as 1e9 the brick size is too small
// to change f when subtracted, and the loops would not end.
std::vector<uint8_t> expectedBricks(const float* v) {
    uint8_t A[3], M[3];
    for (int c = 0; c < 3; ++c) {
        A[c] = byteOf(v[c] * 255.0f);
        M[c] = byteOf(v[3 + c] * 255.0f);
    }
    int rows = static_cast<int>(v[6]), per_row = static_cast<int>(v[7]);
    int w1 = static_cast<int>(v[8]), w2 = static_cast<int>(v[9]);
    // Brings the shift into 0..255 even when the remainder is negative: -16 becomes 240, and 300
    // becomes 44.
    int shift = ((static_cast<int>(v[10]) % n) + n) % n;
    float H = static_cast<float>(n) / rows, W = static_cast<float>(n) / per_row;
    auto brickAt = [&](int x) {
        float f = x;
        while (f > W) f -= W;
        // Both ends of a brick carry a margin, and f == W still counts as the end of the previous
        // brick. With W = 64 and w2 = 3 the joint covers x = 62 to 66, five pixels.
        return !(f < w2 || W - f < w2);
    };
    std::vector<uint8_t> image(n * n * 3);
    for (int y = 0; y < n; ++y) {
        float f = y;
        int count = 0;
        // Finds the course by repeated subtraction, as H may be fractional (256 / 3). A y equal to
        // H stays in the upper course.
        while (f > H) {
            f -= H;
            ++count;
        }
        bool mortar_row = f < w1 || H - f < w1;
        for (int x = 0; x < n; ++x) {
            // Odd courses are looked up shifted and wrapped around the image width. With shift 32
            // and W = 64, x = 32 reads column 64, which is a joint.
            bool brick = !mortar_row && brickAt(count % 2 == 0 ? x : (x + shift) % n);
            for (int c = 0; c < 3; ++c) image[3 * (n * y + x) + c] = brick ? A[c] : M[c];
        }
    }
    return image;
}

}   // namespace

TEST(LayerBricks, RowsAndJointsFollowTheTemplates) {
    const float cases[][11] = {
        {0.8f, 0.3f, 0.2f, 0.9f, 0.9f, 0.85f, 8.0f, 4.0f, 2.0f, 3.0f, 32.0f},
        {1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 3.0f, 7.0f, 1.0f, 1.0f, -16.0f},
        {0.2f, 0.4f, 0.6f, 0.0f, 0.0f, 0.0f, 10.0f, 6.0f, 3.0f, 2.0f, 300.0f},
    };
    for (const auto& v : cases) {
        Layer l(kLayerBricks, std::vector<float>(v, v + 11));
        l.generate();
        ASSERT_EQ(l.image, expectedBricks(v)) << "rows " << v[6] << " bricks " << v[7];
    }
}

// Compares two generated images directly, so the result does not rest on expectedBricks.
TEST(LayerBricks, NegativeShiftActsAsImageSizeMinusShift) {
    std::vector<float> v = {0.8f, 0.3f, 0.2f, 0.9f, 0.9f, 0.85f, 8.0f, 5.0f, 2.0f, 3.0f, -16.0f};
    Layer negative(kLayerBricks, v);
    negative.generate();
    v[10] = 240.0f;
    Layer positive(kLayerBricks, v);
    positive.generate();
    EXPECT_EQ(negative.image, positive.image);
}

// A count of zero means bricks of unlimited size: no joint repeats, and only the margin at the
// start of each axis remains.
TEST(LayerBricks, ZeroCountsMakeOnlyTheFirstRowsAndColumnsMortar) {
    Layer l(kLayerBricks, {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 2.0f, 0.0f});
    l.generate();
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            bool mortar = y < 3 || x < 2;
            ASSERT_EQ(l.at(x, y)[0], mortar ? 0 : 255) << x << ", " << y;
        }
    }
}

TEST(LayerBricks, DegenerateCountsFinishWithAWallOfMortar) {
    // Counts far above the image size or below zero: brick sizes below a pixel or negative. Every
    // pixel is then within a margin of 1 of a joint (H - f < w1, W - f < w2 for a size below a
    // pixel or below zero), so the whole image is the mortar colour, and generating it finishes.
    const float counts[][2] = {{1e9f, 3.0f}, {4.0f, 2e9f}, {-3.0f, 4.0f}, {5.0f, -7.0f}};
    std::vector<uint8_t> wall;
    for (int p = 0; p < n * n; ++p)
        wall.insert(wall.end(), {byteOf(0.2f * 255.0f), byteOf(0.4f * 255.0f), byteOf(0.6f * 255.0f)});
    for (auto& c : counts) {
        Layer l(kLayerBricks, {1.0f, 1.0f, 1.0f, 0.2f, 0.4f, 0.6f, c[0], c[1], 1.0f, 1.0f, 0.0f});
        l.generate();
        EXPECT_EQ(l.image, wall) << "rows " << c[0] << " bricks " << c[1];
    }
}

TEST(LayerNoise, EveryPixelIsTheNextSequenceValueTimesTheColour) {
    const float v[4] = {1.0f, 0.5f, 0.25f, 4242.0f};
    Layer l(kLayerNoise, {v[0], v[1], v[2], v[3]});
    randomSeed(3);
    l.generate();
    Lcg lcg{4242};
    for (int p = 0; p < n * n; ++p) {
        // One draw serves all three channels of a pixel, so the noise varies in brightness and
        // keeps the layer's hue. A draw per channel would break the order of the sequence.
        float u = lcg.next();
        for (int c = 0; c < 3; ++c) ASSERT_EQ(l.image[3 * p + c], byteOf(v[c] * 255.0f * u)) << p;
    }
    // The first values of seed 4242: computed by hand from the sequence's definition.
    uint32_t s = 4242u * 1103515245u + 12345u;
    EXPECT_EQ(l.image[0], byteOf(255.0f * (((s >> 16) & 0x7FFF) / 32768.0f)));
}

TEST(LayerNoise, SeedUsesTheLow32BitsOfItsTruncation) {
    // -1.9 truncates to -1, whose low 32 bits are 0xFFFFFFFF; 2^33 keeps no low bits at all.
    Layer l(kLayerNoise, {1.0f, 1.0f, 1.0f, -1.9f});
    l.generate();
    Lcg lcg{0xFFFFFFFFu};
    // The seed fixes the whole sequence, so a few pixels are enough to tell which seed was used.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(l.image[3 * p], byteOf(255.0f * lcg.next()));
    Layer big(kLayerNoise, {1.0f, 1.0f, 1.0f, 8589934592.0f});
    big.generate();
    Lcg zero{0};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(big.image[3 * p], byteOf(255.0f * zero.next()));
}

TEST(LayerKinds, UnknownKindsGiveABlackImage) {
    // The buffer starts at 0xAB, so a generator that simply returned for these kinds would fail:
    // black has to be written.
    for (int kind : {6, 7, 100, -1}) {
        Layer l(kind, {1.0f, 1.0f, 1.0f});
        l.generate();
        for (uint8_t b : l.image) ASSERT_EQ(b, 0) << "kind " << kind;
    }
}
