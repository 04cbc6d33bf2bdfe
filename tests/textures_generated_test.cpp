// Generated textures: each generator byte for byte against values worked out here from its
// formula, "Amoba" against the C library's sequence, and both upload paths read back from
// OpenGL.
#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "random.h"
#include "tables.h"
#include "test_support.h"
#include "textures.h"
#include "textures_local.h"

using namespace qx;

namespace {

using Image = std::vector<uint8_t>;

// Truncates toward zero, then keeps the low eight bits: 300.9 gives 44 and -1.5 gives 255. Going
// through long long matters, since converting an out-of-range double straight to uint8_t is
// undefined.
uint8_t byteOf(double v) { return static_cast<uint8_t>(static_cast<long long>(v) & 255); }

// Runs one generator on a square image and returns its bytes. The buffer starts as 0xAB, so a
// generator that leaves pixels unwritten shows up in the comparison instead of passing as black.
Image generate(int kind, int size, int bpp, std::vector<float> values, void* state = nullptr) {
    Image out(static_cast<size_t>(size) * size * (bpp / 8), 0xAB);
    // Pads the parameters with zeros to the full count, so the pointer handed over covers
    // kGeneratedCurves values even when a test gives only one.
    values.resize(kGeneratedCurves, 0.0f);
    generateTexture(kind, size, size, bpp, values.data(), state, out.data());
    return out;
}

// Scales phases and frequencies to the units of cosLookup's integer argument.
const double K = 651.8986469;

// Each channel multiplies two waves. For each wave, speed turns time into a phase, base is the
// frequency, and blend says how far the modulation m1 or m2 pulls that frequency away from base;
// with m = 1 it is exactly base.
struct ChannelConstants {
    double base1, blend1, speed1, base2, blend2, speed2;
};
// Indexed by channel in the order the bytes are stored. Images of 8 bits per pixel use only the
// first row.
const ChannelConstants kChannels[3] = {
    {0.12, 0.10, 0.18, 0.15, 0.12, 0.20},
    {0.13, 0.09, 0.17, 0.14, 0.07, 0.22},
    {0.10, 0.13, 0.12, 0.08, 0.135, 0.20},
};

// value(ch) for two plasma coordinates, phases and frequencies rounded to float.
uint8_t plasmaChannel(int ch, float tau, float m1, float m2, float P1, float P2) {
    const ChannelConstants& c = kChannels[ch];
    // The sums are worked out in double and rounded to float once, here. The lookup argument is
    // truncated to an integer, so a different rounding can select a neighbouring cosine and change
    // the byte.
    float phase1 = static_cast<float>(tau * c.speed1 * K);
    float freq1 = static_cast<float>((1 - c.blend1 + c.blend1 * m1) * c.base1 * K);
    float phase2 = static_cast<float>(tau * c.speed2 * K);
    float freq2 = static_cast<float>((1 - c.blend2 + c.blend2 * m2) * c.base2 * K);
    float a = cosLookup(static_cast<int>(phase1 + freq1 * P1)) + 1;
    float b = cosLookup(static_cast<int>(phase2 + freq2 * P2)) + 1;
    // Adding 1 to each cosine keeps the factors from going negative. At the peak, 2 * 2 * 63 = 252
    // still fits in a byte, so the plasma does not wrap.
    return byteOf(a * b * 63);
}

// "Effect 1" at row i, column j, written straight from its definition.
void effect1Pixel(float p0, int i, int j, uint8_t* out, int channels) {
    // Time runs at half the step parameter: step 1000 gives tau 500.
    float tau = p0 / 2;
    // The 6 and 8 are inside the cosines here, so m1 and m2 stay within -1..1; in rotatePixel they
    // are added outside.
    float m1 = static_cast<float>(std::cos(0.13 * tau + 6));
    float m2 = static_cast<float>(std::cos(0.17 * tau + 8));
    float d = static_cast<float>(std::sin(0.1 * tau) + 1.88);
    float a = static_cast<float>(0.01 * tau);
    // The cast picks the double sine, and only the product is rounded to float. Using the float
    // function could differ in the last bit and so in the pixel.
    float E = static_cast<float>(std::sin(static_cast<double>(a)) * d);
    float Q = static_cast<float>(std::cos(static_cast<double>(a)) * d);
    float N = static_cast<float>((1 - std::cos(static_cast<double>(a))) * d);
    float f = static_cast<float>(std::cos(0.11 * tau));
    float Dx = static_cast<float>((0.3 * f + 0.7) / 67.0205866 * K);
    float Dy = static_cast<float>((0.2 * f + 0.8) / 50.26544 * K);
    // X depends on the column alone and Y on the row alone; the two are mixed only in P1 and P2.
    float X = static_cast<float>(0.06 * tau + 63 * (1 - cosLookup(static_cast<int>(Dx * j))));
    float Y = static_cast<float>(0.08 * tau + 63 * (1 - cosLookup(static_cast<int>(Dy * i))));
    // At step 0 the angle is 0, so E and N are 0 and Q is d = 1.88. P1 is then 1.88 * X and P2 is
    // 0, which leaves an image that varies only from column to column.
    float P1 = E * Y + Q * X;
    float P2 = E * X + N * Y;
    for (int ch = 0; ch < channels; ++ch) out[ch] = plasmaChannel(ch, tau, m1, m2, P1, P2);
}

// "Rotate" at row i, column j.
void rotatePixel(float p0, int i, int j, uint8_t* out, int channels) {
    float tau = p0 / 2;
    // Here 6 and 8 are added after the cosine, which gives m1 a range of 5..7 and m2 a range of
    // 7..9, and so much higher frequencies than in effect1Pixel.
    float m1 = static_cast<float>(std::cos(0.13 * tau) + 6);
    float m2 = static_cast<float>(std::cos(0.17 * tau) + 8);
    // At step 0, d is 1.88 * 20 = 37.6 and D is about 2368.8.
    float d = static_cast<float>((std::sin(0.1 * tau) + 1.88) * 20);
    float D = 63 * d;
    float S = static_cast<float>(d * (0.08 * tau));
    float V = static_cast<float>(d * (0.06 * tau));
    float a = static_cast<float>(0.15 * tau);
    float sa = static_cast<float>(std::sin(static_cast<double>(a)));
    float ca = static_cast<float>(std::cos(static_cast<double>(a)));
    // This takes the place a cosine would have in a plain rotation, so the second coordinate does
    // not turn rigidly with the first. At step 0 both U and sa are 0, and P2 is the same for the
    // whole image.
    float U = static_cast<float>(1 - std::cos(static_cast<double>(a)));
    float g = static_cast<float>(std::cos(0.11 * tau));
    float W = static_cast<float>((0.0024543671875 * g + 0.00981746875) * K);
    float Z = static_cast<float>((0.0027611630859375 * g + 0.0064427138671875) * K);
    float P1 = S + D * (1 - cosLookup(static_cast<int>(W * (sa * i + ca * j))));
    float P2 = V + D * (1 - cosLookup(static_cast<int>(Z * (U * i + sa * j))));
    for (int ch = 0; ch < channels; ++ch) out[ch] = plasmaChannel(ch, tau, m1, m2, P1, P2);
}

class GeneratedTest : public ::testing::Test {
protected:
    // The expected values call cosLookup too, so the table has to be built before the first test
    // of the suite.
    static void SetUpTestSuite() { buildCosTable(); }
};

}   // namespace

TEST(GeneratedTextureKinds, NamesAndParameterCounts) {
    struct Row {
        const char* name;
        int count;
        const char* first;
    };
    // The row number is the kind's number, so the order of the table is checked along with its
    // contents. Only kind 0 has a second parameter, whose name is checked after the loop.
    const Row rows[5] = {{"Test 2d effect", 2, "Test parameter1"},
                         {"Effect 1", 1, "Step"},
                         {"Amoba", 1, "Update"},
                         {"Rotate", 1, "Step"},
                         {"Normalmap", 1, "Time"}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_STREQ(kGeneratedTextureKinds[k].name, rows[k].name);
        EXPECT_EQ(kGeneratedTextureKinds[k].param_count, rows[k].count);
        EXPECT_STREQ(kGeneratedTextureKinds[k].param_names[0], rows[k].first);
    }
    EXPECT_STREQ(kGeneratedTextureKinds[0].param_names[1], "Test parameter2");
}

TEST(GeneratedTest2d, StartsAtBlackAndCountsRowsAndColumns) {
    Image rgb = generate(kGenTest2d, 64, 24, {0.0f, 0.0f});
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
    // Row 1, column 2 starts at byte 3 * 66 = 198. Its channels are the row, the column and their
    // sum, which tells a swapped row and column apart.
    const uint8_t* p = &rgb[3 * (64 * 1 + 2)];
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 3);
}

TEST(GeneratedTest2d, WrapsModulo255AfterAnUnsignedSum) {
    struct Case {
        float p0, p1;
        int size, bpp;
    };
    const Case cases[] = {
        {300.7f, -0.2f, 64, 24}, {-5.0f, 0.0f, 128, 24}, {100.0f, 60.9f, 256, 8}, {-1.5f, 0.25f, 64, 8}};
    for (const Case& c : cases) {
        Image out = generate(kGenTest2d, c.size, c.bpp, {c.p0, c.p1});
        // The sum is truncated first: 300.7 - 0.2 gives 300, and 300 % 255 = 45. A negative sum
        // wraps to unsigned: -5 becomes 4294967291, whose remainder is 251, not the 250 of a
        // signed modulo. The step through long long is needed because converting a negative float
        // directly to unsigned is undefined.
        uint32_t e = static_cast<uint32_t>(static_cast<long long>(c.p0 + c.p1));
        for (int i = 0; i < c.size; ++i)
            for (int j = 0; j < c.size; ++j) {
                if (c.bpp == 24) {
                    const uint8_t* px = &out[3 * (c.size * i + j)];
                    ASSERT_EQ(px[0], (e + i) % 255);
                    ASSERT_EQ(px[1], (e + j) % 255);
                    ASSERT_EQ(px[2], (e + i + j) % 255);
                } else {
                    ASSERT_EQ(out[c.size * i + j], (e + i + j) % 255) << c.p0;
                }
            }
    }
}

TEST_F(GeneratedTest, PlasmasFollowTheirFormulas) {
    struct Case {
        int kind;
        void (*pixel)(float p0, int i, int j, uint8_t* out, int channels);
        int size;
        std::vector<float> steps;
    };
    const Case cases[] = {
        {kGenEffect1, effect1Pixel, 64, {0.0f, 1.0f, 37.5f, 1000.0f, -250.0f}},
        {kGenRotate, rotatePixel, 128, {0.0f, 2.0f, 41.0f, 777.7f, -90.0f}},
    };
    for (const Case& c : cases)
        for (float p0 : c.steps)
            for (int bpp : {24, 8}) {
                const int channels = bpp / 8;
                // Both paths and both depths: the vector loops for half of the cases.
                texturesUseVectorUnits((bpp == 24) == (p0 >= 0) ? kVectorAvx512 : kVectorPlain);
                // With the choice above, step 37.5 runs the vector loops at 24 bits and the plain
                // ones at 8, while step -250 does the reverse. Each kind therefore meets all four
                // combinations.
                Image out = generate(c.kind, c.size, bpp, {p0});
                // Puts the setting back straight away, before an ASSERT below can leave the test
                // and hand the plain loops to later tests.
                texturesUseVectorUnits(kVectorAvx512);
                for (int i = 0; i < c.size; ++i)
                    for (int j = 0; j < c.size; ++j) {
                        // At 8 bits only expected[0] is filled in, and the comparison loop reads
                        // no further.
                        uint8_t expected[3];
                        c.pixel(p0, i, j, expected, channels);
                        for (int ch = 0; ch < channels; ++ch)
                            ASSERT_EQ(out[channels * (c.size * i + j) + ch], expected[ch])
                                << "kind " << c.kind << " step " << p0 << " bpp " << bpp << " at " << i << ", " << j;
                    }
            }
}

TEST_F(GeneratedTest, NormalmapSumsTwoCosinesPerChannel) {
    for (float p0 : {0.0f, 3.9f, 250.0f, -17.0f}) {
        const int size = 64;
        Image out = generate(kGenNormalmap, size, 24, {p0});
        // Truncation toward zero turns 3.9 into 3, so fractions of the time parameter do not move
        // the image.
        int T = static_cast<int>(p0);
        for (int i = 0; i < size; ++i)
            for (int j = 0; j < size; ++j) {
                const uint8_t* px = &out[3 * (size * i + j)];
                // The sum of two cosines can leave the byte range and wraps: 2 * 255 = 510 becomes
                // 254, and -0.5 * 255 becomes -127 and then 129.
                ASSERT_EQ(px[0], byteOf((cosLookup(T + 10 * j) + cosLookup(10 * T + 10 * i)) * 255)) << i << ", " << j;
                ASSERT_EQ(px[1], byteOf((cosLookup(T + 1000 + i) + cosLookup(10 * T + 10000 + 10 * j)) * 255));
                ASSERT_EQ(px[2], 255);
            }
    }
}

TEST_F(GeneratedTest, UndefinedDestinationsAreCleared) {
    // The normal map has no 8-bit form, so its destination has to come back as zeros and not as
    // the 0xAB it was filled with.
    EXPECT_EQ(generate(kGenNormalmap, 64, 8, {5.0f}), Image(64 * 64, 0));
    // 5 is the first number after the last kind; 9 and -1 lie further outside on either side.
    for (int kind : {5, 9, -1}) {
        EXPECT_EQ(generate(kind, 64, 24, {5.0f}), Image(64 * 64 * 3, 0)) << kind;
        EXPECT_EQ(generate(kind, 64, 8, {5.0f}), Image(64 * 64, 0)) << kind;
    }
    EXPECT_EQ(createGeneratorState(kGenEffect1, 64, 64, 24), nullptr);
}

namespace {

// glibc's sequence after srand(5), as values in [0, 1]: the engine's generator draws the same.
std::vector<double> platformSequence(size_t count) {
    // Seeding on each call makes every returned sequence start at the same value, so a longer
    // request only extends a shorter one. The range includes 1.0 itself, which the seeding below
    // has to allow for.
    std::srand(5);
    std::vector<double> u(count);
    for (double& v : u) v = static_cast<double>(std::rand()) / RAND_MAX;
    return u;
}

// Seeds and one round of growth, worked out from the sequence.
struct AmobaExpectation {
    Image seeded, grown;
    size_t draws;   // values used by seeding and one growth round
};

// Repeats the generator's work on a plain image, taking values from the sequence in the same
// order. One value drawn too many or too few shifts everything after it, so the order of the draws
// matters as much as the arithmetic.
AmobaExpectation expectAmoba(int s, int bpp) {
    const int N = s * s, bytes = bpp == 24 ? 3 : 1;
    // Room for the greediest case, 24 bits, with four values a seed and two a growth step. For s =
    // 256 that is 163 * 4 + 8192 * 2 = 17036 and one spare; 8-bit seeds take two values each and
    // leave some unused.
    std::vector<double> u = platformSequence(N / 400 * 4 + N / 8 * 2 + 1);
    size_t next = 0;
    Image image(static_cast<size_t>(N) * bytes, 0);
    for (int t = 0; t < N / 400; ++t) {
        // The position is drawn before the colour.
        double a = u[next++], b = u[next++];
        int p = static_cast<int>(N * a);
        // A draw of exactly 1.0 gives p = N, one pixel past the end, so it is moved back to the
        // last pixel.
        if (p == N) p = N - 1;
        if (bpp == 24) {
            // A draw of 1.0 gives 256, which the byte conversion turns into 0.
            image[3 * p] = static_cast<uint8_t>(static_cast<int>(b * 256));
            image[3 * p + 1] = static_cast<uint8_t>(static_cast<int>(u[next++] * 256));
            image[3 * p + 2] = static_cast<uint8_t>(static_cast<int>(u[next++] * 256));
        } else {
            // Seeds start at 64: a draw of 0.5 gives 160. Growth asks for more than 64, so a seed
            // at the very bottom of the range does not spread.
            image[p] = static_cast<uint8_t>(static_cast<int>(b * 192 + 64));
        }
    }
    AmobaExpectation e;
    e.seeded = image;
    // For s = 256, L is 253 and rows and columns fall in 1..254. The four neighbours then stay
    // within 0..255, and the copying needs no bounds check.
    const float L = static_cast<float>(s - 3);
    for (int t = 0; t < N / 8; ++t) {
        // Both values are drawn before the brightness test, so a round uses the same number of
        // draws whatever the image holds.
        double u1 = u[next++], u2 = u[next++];
        int r = static_cast<int>(L * u1 + 1), k = static_cast<int>(L * u2 + 1);
        auto at = [&](int row, int col) { return &image[bytes * (s * row + col)]; };
        const uint8_t* centre = at(r, k);
        // The bytes are added as int, so three bright channels cannot wrap round to a small sum.
        bool bright = bpp == 24 ? centre[0] + centre[1] + centre[2] > 32 : centre[0] > 64;
        if (!bright) continue;
        // The image is changed in place: a pixel copied here can be picked as a centre later in
        // the same round. Growing from a separate copy would give a different picture.
        for (auto [dr, dc] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{0, -1}, std::pair{-1, 0}})
            std::memcpy(at(r + dr, k + dc), centre, bytes);
    }
    e.grown = image;
    e.draws = next;
    return e;
}

}   // namespace

TEST_F(GeneratedTest, AmobaSeedsAndGrowsFromTheCLibrarySequence) {
    for (int bpp : {24, 8}) {
        const int s = 256;
        AmobaExpectation expected = expectAmoba(s, bpp);
        // One value more than seeding and growth use, so that the next draw of the engine's
        // generator can be compared at the end.
        std::vector<double> sequence = platformSequence(expected.draws + 1);
        randomSeed(99);   // the state creation reseeds with 5 whatever came before
        void* state = createGeneratorState(kGenAmoba, s, s, bpp);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(static_cast<AmobaState*>(state)->last_update, 0.0f);
        // Same integer part as lastUpdate: a copy of the seeds, no growth.
        EXPECT_EQ(generate(kGenAmoba, s, bpp, {0.7f}, state), expected.seeded) << bpp;
        // The integer part goes from 0 to 1, which brings exactly one round of growth.
        Image grown = generate(kGenAmoba, s, bpp, {1.2f}, state);
        EXPECT_EQ(grown, expected.grown) << bpp;
        EXPECT_NE(grown, expected.seeded);
        // The same integer part again: the same image, and the sequence is not drawn from.
        EXPECT_EQ(generate(kGenAmoba, s, bpp, {1.9f}, state), expected.grown);
        // Index draws is the first value not yet used. Had the repeated call above drawn anything,
        // the engine would be further along and this would differ.
        EXPECT_EQ(static_cast<double>(randomNext()) / kRandomMax, sequence[expected.draws]);
        // The image is a separate allocation reached through the state, so it has to be freed
        // first.
        std::free(static_cast<AmobaState*>(state)->image);
        std::free(state);
    }
}

TEST_F(GeneratedTest, AmobaWithoutStateIsBlack) {
    EXPECT_EQ(generate(kGenAmoba, 64, 24, {3.0f}, nullptr), Image(64 * 64 * 3, 0));
}

// ---------------------------------------------------------------------------------------------
// Uploads
// ---------------------------------------------------------------------------------------------

namespace {

// Holds the two tables a refresh works on. A test makes curves with constantCurve, ties them to a
// texture record with addRecord, creates or refreshes the texture, and compares readBack with an
// image computed here.
class GeneratedUploadTest : public GlTest {
protected:
    ObjectTable* generated = nullptr;
    ObjectTable* curves = nullptr;

    void SetUp() override {
        buildCosTable();
        generated = tableCreate(sizeof(GeneratedTexture));
        curves = tableCreate(sizeof(Curve));
    }
    void TearDown() override {
        // The OpenGL names are stored only in the records, so they are deleted before the tables
        // go.
        for (uint32_t p = 1; p <= generated->count; ++p) {
            GeneratedTexture* record = static_cast<GeneratedTexture*>(tableGetAt(p, generated));
            GLuint texture = record->gl_texture, buffer = record->pbo;
            glDeleteTextures(1, &texture);
            if (buffer) glDeleteBuffersARB(1, &buffer);
        }
        tableDestroy(generated);
        tableDestroy(curves);
    }
    // A curve that is the constant value for all time.
    Handle constantCurve(float value) {
        Handle h = tableAppend(curves);
        Curve* c = tableRecord<Curve>(curves, h);
        if (!c) return 0;
        std::memset(c, 0, sizeof(Curve));
        c->segment_count = 1;
        c->segment_kinds[0] = kSegmentConstant;
        // Longer than the times the tests refresh at (3, 40 and 500), so the single segment covers
        // them.
        c->segment_lengths[0] = 1000000;
        c->segment_values[0][0] = value;
        // A time no test asks for, so the zeroed cache cannot pass for a value already worked out.
        c->cached_time = 0xFFFFFFFFu;
        return h;
    }
    Handle addRecord(int kind, int size, int bpp, std::vector<Handle> curve_handles) {
        Handle h = tableAppend(generated);
        GeneratedTexture* record = tableRecord<GeneratedTexture>(generated, h);
        if (!record) return 0;
        // Zeroing leaves unlisted curves at handle 0, meaning none, and pbo at 0, which TearDown
        // reads as no buffer to delete.
        std::memset(record, 0, sizeof(GeneratedTexture));
        std::strcpy(record->name, "gen");
        record->kind = kind;
        record->width = record->height = size;
        record->bpp = static_cast<uint8_t>(bpp);
        for (size_t i = 0; i < curve_handles.size(); ++i) record->curves[i] = curve_handles[i];
        // Differs from the times the tests use, so the first refresh does not look like a repeat.
        record->last_time = 0xFFFF;
        record->state = createGeneratorState(kind, size, size, bpp);
        return h;
    }
    GeneratedTexture* record(Handle h) { return tableRecord<GeneratedTexture>(generated, h); }
    Image readBack(Handle h) {
        GeneratedTexture* r = record(h);
        Image out(static_cast<size_t>(r->width) * r->height * (r->bpp / 8));
        // The texture stays bound afterwards; the parameter queries in the first upload test
        // depend on that.
        glBindTexture(GL_TEXTURE_2D, r->gl_texture);
        // out has no padding between rows. With the default alignment of 4, a row length that is
        // not a multiple of 4 would make OpenGL write past its end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, r->bpp == 24 ? GL_RGB : GL_LUMINANCE, GL_UNSIGNED_BYTE, out.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return out;
    }
};

// "Test 2d effect" with e = trunc(p0 + p1), worked out here.
Image test2dImage(uint32_t e, int size, int bpp) {
    Image out;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            if (bpp == 24) {
                out.push_back(static_cast<uint8_t>((e + i) % 255));
                out.push_back(static_cast<uint8_t>((e + j) % 255));
            }
            out.push_back(static_cast<uint8_t>((e + i + j) % 255));
        }
    return out;
}

}   // namespace

TEST_F(GeneratedUploadTest, CreatedAndRefreshedThroughEitherPath) {
    for (bool use_pbo : {true, false}) {
        for (int bpp : {24, 8}) {
            Handle h = addRecord(kGenTest2d, 64, bpp, {constantCurve(10.0f), constantCurve(5.5f)});
            // Creation uses these values, 1 + 2 = 3, while the refresh reads the curves, 10 + 5.5
            // = 15.5, truncated to 15. The two images show which source each call took.
            float values[kGeneratedCurves] = {1.0f, 2.0f};
            createGeneratedTexture(record(h), values, use_pbo);
            EXPECT_EQ(record(h)->pbo != 0, use_pbo);
            EXPECT_EQ(readBack(h), test2dImage(3, 64, bpp)) << "pbo " << use_pbo << " bpp " << bpp;
            GLint mag = 0, min = 0, width = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &width);
            EXPECT_EQ(mag, GL_LINEAR);
            EXPECT_EQ(min, GL_LINEAR);
            EXPECT_EQ(width, 0);   // no mipmaps

            refreshGeneratedTexture(h, generated, curves, 500, use_pbo);
            EXPECT_EQ(readBack(h), test2dImage(15, 64, bpp)) << "pbo " << use_pbo << " bpp " << bpp;
            // A buffer left bound would make later uploads read their memory pointers as offsets
            // into it, and a changed alignment would skew other textures' rows, so both must be
            // back at their defaults.
            GLint unpack_buffer = -1, alignment = 0;
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &unpack_buffer);
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            EXPECT_EQ(unpack_buffer, 0);
            EXPECT_EQ(alignment, 4);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}

TEST_F(GeneratedUploadTest, RefreshWithoutBufferFallsBackToMemoryAndMissingCurvesReadZero) {
    // A texture created without a buffer object refreshed with the flag on; curve 2 is none.
    Handle h = addRecord(kGenTest2d, 128, 24, {constantCurve(7.0f), 0});
    // The texture starts from zeros, so the 7 can only come from the refresh: 7 from the first
    // curve plus 0 for the missing one.
    float values[kGeneratedCurves] = {};
    createGeneratedTexture(record(h), values, false);
    refreshGeneratedTexture(h, generated, curves, 3, true);
    EXPECT_EQ(readBack(h), test2dImage(7, 128, 24));
    // Unknown handles do nothing.
    refreshGeneratedTexture(77, generated, curves, 3, true);
    refreshGeneratedTexture(0, generated, curves, 3, false);
}

TEST_F(GeneratedUploadTest, PlasmaRefreshedThroughTheBufferMatchesTheFormula) {
    Handle h = addRecord(kGenRotate, 256, 24, {constantCurve(12.0f)});
    // Created at step 0 and refreshed to step 12 from the curve, so an upload that did nothing
    // would leave the wrong picture.
    float values[kGeneratedCurves] = {};
    createGeneratedTexture(record(h), values, true);
    refreshGeneratedTexture(h, generated, curves, 40, true);
    Image out = readBack(h);
    // Samples 37 rows and 52 columns. The odd strides do not line up with the power-of-two width,
    // so the samples fall on varied byte offsets.
    for (int i = 0; i < 256; i += 7)
        for (int j = 0; j < 256; j += 5) {
            uint8_t expected[3];
            rotatePixel(12.0f, i, j, expected, 3);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(out[3 * (256 * i + j) + c], expected[c]) << i << ", " << j;
        }
}
