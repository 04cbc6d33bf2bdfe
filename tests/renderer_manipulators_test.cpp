// Manipulators: grids and rows of copies, ripples of an item's vertices, copies placed on the
// vertices of another mesh.
#include <cmath>

#include "renderer_fixtures.h"
#include "renderer_local.h"

using namespace qx;

namespace {

// Sets rx, ry and rz to 0 and sx, sy and sz to 1, so that whatever a manipulator adds shows up
// against neutral values.
InstanceTransform at(float tx, float ty = 0, float tz = 0) { return {tx, ty, tz, 0, 0, 0, 1, 1, 1}; }

// Pads to the full parameter count with zeros, so params({3, 2}) means a count of 3, a step of 2
// and no other steps. The list must not be longer than kManipulatorParams, because std::copy does
// not check its destination.
std::vector<float> params(std::initializer_list<float> values) {
    std::vector<float> p(kManipulatorParams, 0.0f);
    std::copy(values.begin(), values.end(), p.begin());
    return p;
}

// Passes no source mesh, no displaced copy and no buffer objects, which is enough for the
// manipulators that turn one list into another. The ripple tests need those arguments and call
// applyManipulator themselves.
InstanceList run(uint32_t type, const std::vector<float>& p, InstanceList input, const Mesh* reference = nullptr) {
    return applyManipulator(type, p.data(), nullptr, nullptr, false, reference, std::move(input));
}

TEST(ManipulatorTest, XyzMultiplierCountsTruncateAndNegativesEmpty) {
    struct Case {
        float x, y, z;
        size_t count;
    };
    // Counts are cut towards zero before they are multiplied: 2.9 gives 2, while 0.99 and -0.5
    // give 0. One count below 1, or a NaN, empties the whole result.
    const Case cases[] = {{2.9f, 1, 1, 2},  {2, 3, 4, 24},    {1, 1, -1, 0}, {-2, 3, 1, 0},
                          {3, -0.5f, 1, 0}, {0.99f, 5, 5, 0}, {NAN, 1, 1, 0}};
    // Two input instances double each expected count, which shows that the grid is built for each
    // input.
    for (const Case& c : cases)
        EXPECT_EQ(run(kManipulatorXyz, params({c.x, c.y, c.z}), {at(0), at(1)}).size(), 2 * c.count)
            << c.x << " " << c.y << " " << c.z;
}

TEST(ManipulatorTest, XyzMultiplierStepsAndOrder) {
    // Nine different base values, so that a step added to the wrong field cannot cancel out.
    const InstanceTransform base{1, 2, 3, 10, 20, 30, 1, 2, 3};
    // The layout is three counts, then three steps each for tx to tz, rx to rz and sx to sz.
    const std::vector<float> p = params({2, 2, 3, 0.5f, 0.25f, 2, 5, 6, 7, 0.1f, 0.2f, 0.3f});
    const InstanceList out = run(kManipulatorXyz, p, {base});
    ASSERT_EQ(out.size(), 12u);
    // Follows the output order, n = 6i + 3j + k. Entry 7 is i = 1, j = 0, k = 1, which gives tx
    // 1.5, ty 2 and tz 5.
    size_t n = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k, ++n) {   // k innermost
                const InstanceTransform& t = out[n];
                EXPECT_FLOAT_EQ(t.tx, 1 + 0.5f * i);
                EXPECT_FLOAT_EQ(t.ty, 2 + 0.25f * j);
                EXPECT_FLOAT_EQ(t.tz, 3 + 2.0f * k);
                EXPECT_FLOAT_EQ(t.rx, 10 + 5.0f * i);
                EXPECT_FLOAT_EQ(t.ry, 20 + 6.0f * j);
                EXPECT_FLOAT_EQ(t.rz, 30 + 7.0f * k);
                EXPECT_FLOAT_EQ(t.sx, 1 + 0.1f * i);
                EXPECT_FLOAT_EQ(t.sy, 2 + 0.2f * j);
                EXPECT_FLOAT_EQ(t.sz, 3 + 0.3f * k);
            }
}

TEST(ManipulatorTest, XMultiplierRow) {
    InstanceList out = run(kManipulatorX, params({3, 2}), {at(1)});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0].tx, 1);
    EXPECT_FLOAT_EQ(out[1].tx, 3);
    EXPECT_FLOAT_EQ(out[2].tx, 5);
    // A count of zero or less removes the item altogether; the input instance does not survive as
    // a single copy.
    EXPECT_TRUE(run(kManipulatorX, params({0, 2}), {at(1)}).empty());
    EXPECT_TRUE(run(kManipulatorX, params({-4, 2}), {at(1)}).empty());
    // All nine steps, each scaled by the copy number.
    const InstanceTransform base{0, 0, 0, 0, 0, 0, 1, 1, 1};
    out = run(kManipulatorX, params({2, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {base});
    ASSERT_EQ(out.size(), 2u);
    // Reads the transform as nine consecutive floats, so it depends on the field order tx to sz
    // having no gaps.
    const float* second = &out[1].tx;
    // The second copy gets each step once. The last three steps are added to a starting value of
    // 1, so 7, 8 and 9 become 8, 9 and 10.
    const float expected[9] = {1, 2, 3, 4, 5, 6, 8, 9, 10};
    for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(second[k], expected[k]) << k;
}

TEST(ManipulatorTest, ManipulatorsMultiplyInOrder) {
    InstanceList list = run(kManipulatorX, params({3, 10}), {at(0)});
    list = run(kManipulatorXyz, params({2, 2, 1, 1, 1}), std::move(list));
    ASSERT_EQ(list.size(), 12u);
    // The first manipulator's copies come first: 4 grid copies of tx 0, then of 10, then 20.
    for (size_t n = 0; n < 12; ++n) EXPECT_FLOAT_EQ(list[n].tx, 10.0f * (n / 4) + ((n / 2) % 2)) << n;
}

TEST(ManipulatorTest, OtherTypesPassTheListThrough) {
    // Read as grid counts, these parameters would give 125 copies of each input, so a size of 2
    // shows that they are ignored.
    const InstanceList out = run(9, params({5, 5, 5}), {at(1), at(2)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1].tx, 2);
}

TEST(ManipulatorTest, HugeCountsStopAtTheCap) {
    // The product is 1e27, more than a 64-bit integer holds, so the limit has to act before the
    // counts are multiplied as integers. With two inputs it also shows that the cap covers the
    // whole list, not each input.
    const InstanceList out = run(kManipulatorXyz, params({1e9f, 1e9f, 1e9f}), {at(0), at(1)});
    EXPECT_EQ(out.size(), static_cast<size_t>(kMaxItemInstances));
    // 3e38 fits no integer type and converting it would be undefined, so the count must be limited
    // while it is still a float.
    EXPECT_EQ(run(kManipulatorX, params({3e38f}), {at(0)}).size(), static_cast<size_t>(kMaxItemInstances));
}

class PlacerTest : public GlTest {};

TEST_F(PlacerTest, CopiesOnEveryReferenceVertex) {
    HandSet set;
    Mesh reference{};
    std::vector<float> points;
    for (int k = 0; k < 100; ++k) {
        points.push_back(static_cast<float>(k));
        points.push_back(static_cast<float>(2 * k));
        points.push_back(1.0f);
    }
    reference.vertex_count = 100;
    // Borrowed from the vector, which must stay alive and unchanged until the placer has run.
    reference.positions = points.data();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(50, 50, 50);   // the placer works from the identity, not the current matrix
    const InstanceTransform a{1, 1, 1, 5, 6, 7, 2, 2, 2}, b = at(-1);
    // Translate (10, 0, 0), rotate 90 about Z, scale 2: (x, y, z) -> (10 - 2y, 2x, 2z).
    const InstanceList out = run(kManipulatorPlacer, params({10, 0, 0, 0, 0, 90, 2, 2, 2}), {a, b}, &reference);
    ASSERT_EQ(out.size(), 200u);
    for (int n = 0; n < 2; ++n)
        for (int k = 0; k < 100; ++k) {
            const InstanceTransform& in = n == 0 ? a : b;
            // All 100 copies of the first input come before those of the second.
            const InstanceTransform& t = out[n * 100 + k];
            EXPECT_NEAR(t.tx, in.tx + 10 - 2 * (2 * k), 1e-3);
            EXPECT_NEAR(t.ty, in.ty + 2 * k, 1e-3);
            EXPECT_NEAR(t.tz, in.tz + 2, 1e-4);
            // Rotation and scale are carried over from the input unchanged. The placer's own 90
            // degrees and factor 2 affect only where the copies go.
            EXPECT_EQ(t.rx, in.rx);
            EXPECT_EQ(t.sz, in.sz);
        }
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 50.0f);   // the matrix is restored
    // Without a reference mesh there are no vertices to place copies on, and the two inputs come
    // back instead of an empty list.
    EXPECT_EQ(run(kManipulatorPlacer, params({1, 2, 3}), {a, b}, nullptr).size(), 2u);
}

TEST_F(PlacerTest, TransformPointsUsesTheModelviewMatrix) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glScalef(2, 3, 4);
    const float points[6] = {1, 1, 1, -1, 0, 0.5f};
    const std::vector<float> out = transformPoints(points, 2);
    // The scale acts first, then the translation: (-1, 0, 0.5) becomes (-2, 0, 2) and then (-1, 2,
    // 5). These values are exact in float, so the vectors can be compared with ==.
    const std::vector<float> expected = {3, 5, 7, -1, 2, 5};
    EXPECT_EQ(out, expected);
    glLoadIdentity();
}

class RipplerTest : public GlTest {
protected:
    // The ripple takes its cosines from this table, so it must be filled before a ripple runs.
    void SetUp() override { buildCosTable(); }
    // A flat 1 x 1 rectangle at z = 0 in client memory.
    Mesh flatMesh() {
        Mesh mesh{};
        set.fillRect(&mesh, 0, 0, 1, 1, 0, 1, false);
        return mesh;
    }
    // Expects a struct that started zeroed: vbo[0] is then 0 when no buffers were made, and
    // freeing a null array does nothing.
    void release(DisplacedCopies* displaced) {
        if (displaced->vbo[0] != 0) glDeleteBuffersARB(2, displaced->vbo);
        std::free(displaced->positions);
        std::free(displaced->normals);
    }
    HandSet set;
};

// cos(k steps) from the table built the documented way: entry 4096 + (k rem 4096).
float tableCos(int32_t k) {
    // The remainder keeps the sign of k, so the entry lies between 1 and 8191; k = -1 gives 4095.
    // A full turn is 4096 steps, so the added 4096 leaves the cosine unchanged.
    return static_cast<float>(std::cos(static_cast<double>((4096 + k % 4096) * 3.14159265 / 2048)));
}

TEST_F(RipplerTest, DisplacesEachCoordinateAlongItsOwnAxis) {
    Mesh mesh{};
    set.fillRect(&mesh, 0.1f, 0.2f, 0.7f, 0.9f, 0.3f, 1, false);
    DisplacedCopies displaced{};
    const float p[3] = {0.5f, 0.25f, 2.0f};   // time, amplitude, wavelength
    const InstanceList out =
        applyManipulator(kManipulatorRippler, p, &mesh, &displaced, false, nullptr, {at(1), at(2)});
    EXPECT_EQ(out.size(), 2u);
    ASSERT_NE(displaced.positions, nullptr);
    // 651.8986469 is 2048 / pi, the table steps in one radian. Both products are rounded to float
    // before use, because a double could truncate to a neighbouring entry.
    const float phase = static_cast<float>(0.5 * 651.8986469), wave = static_cast<float>(2.0 * 651.8986469);
    for (int c = 0; c < 12; ++c) {
        const float v = mesh.positions[c];
        // For v = 0.1 the argument is about 456.3, so entry 456 gives a cosine near 0.765 and the
        // coordinate moves to about 0.29.
        EXPECT_FLOAT_EQ(displaced.positions[c], v + 0.25f * tableCos(static_cast<int32_t>(phase + wave * v))) << c;
    }
    EXPECT_EQ(mesh.positions[0], 0.1f);   // the mesh itself is untouched
    // A second ripple works on the displaced copy.
    std::vector<float> once(displaced.positions, displaced.positions + 12);
    applyManipulator(kManipulatorRippler, p, &mesh, &displaced, false, nullptr, {at(0)});
    for (int c = 0; c < 12; ++c)
        EXPECT_FLOAT_EQ(displaced.positions[c],
                        once[c] + 0.25f * tableCos(static_cast<int32_t>(phase + wave * once[c])));
    release(&displaced);
}

TEST_F(RipplerTest, ZeroAmplitudeKeepsPositionsButRecomputesNormals) {
    Mesh mesh = flatMesh();
    std::vector<float> wrong(12, 7.0f);
    mesh.normals = wrong.data();   // the copy's normals come from the positions, not from these
    DisplacedCopies displaced{};
    const float p[3] = {1, 0, 3};
    applyManipulator(kManipulatorRippler, p, &mesh, &displaced, false, nullptr, {at(0)});
    for (int c = 0; c < 12; ++c) EXPECT_EQ(displaced.positions[c], mesh.positions[c]);
    // Triangles (0, 1, 2) and (0, 2, 3) counter-clockwise in the xy plane: unit normal +z;
    // vertices 0 and 2 average two equal normals, 1 and 3 have one.
    for (int v = 0; v < 4; ++v) {
        EXPECT_NEAR(displaced.normals[3 * v], 0, 1e-6);
        EXPECT_NEAR(displaced.normals[3 * v + 1], 0, 1e-6);
        EXPECT_NEAR(std::fabs(displaced.normals[3 * v + 2]), 1, 1e-6) << v;
    }
    release(&displaced);
}

TEST_F(RipplerTest, VerticesOutOfRangeRippleWithoutUndefinedConversions) {
    // Positions a mesh file may hold: the wave's argument becomes infinite or NaN, whose index
    // is 0 (cos 1); finite values keep their truncated index.
    const float huge = 3.0e38f;
    std::vector<float> positions = {huge, -huge, INFINITY, -INFINITY, NAN, 1.0f, 0, 0, 0, 0, 0, 0};
    std::vector<float> normals(12, 0.0f);
    std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
    Mesh mesh{};
    mesh.vertex_count = 4;
    mesh.index_count = 6;
    mesh.positions = positions.data();
    mesh.normals = normals.data();
    mesh.indices = indices.data();
    DisplacedCopies displaced{};
    // With time 0 the phase vanishes, so the index depends on the coordinate alone.
    const float p[3] = {0, 0.5f, 2.0f};
    applyManipulator(kManipulatorRippler, p, &mesh, &displaced, false, nullptr, {at(0)});
    ASSERT_NE(displaced.positions, nullptr);
    EXPECT_EQ(displaced.positions[0], huge + 0.5f);   // 2 * 651.9 * 3e38 is infinite: cos 1
    EXPECT_EQ(displaced.positions[1], -huge + 0.5f);
    EXPECT_EQ(displaced.positions[2], INFINITY);
    EXPECT_TRUE(std::isnan(displaced.positions[4]));
    const float wave = static_cast<float>(2.0 * 651.8986469);
    EXPECT_FLOAT_EQ(displaced.positions[5], 1.0f + 0.5f * tableCos(static_cast<int32_t>(wave * 1.0f)));
    release(&displaced);

    struct Case {
        float value;
        int32_t index;
    };
    // A value that fits an int32_t is only truncated, so 4097.9 stays 4097 and is not reduced to
    // 1. 4.0e9 does not fit and is reduced modulo 4096 first, which leaves 2048.
    const Case cases[] = {{NAN, 0},        {INFINITY, 0}, {-INFINITY, 0},
                          {4097.9f, 4097}, {-1.5f, -1},   {4.0e9f, static_cast<int32_t>(std::fmod(4.0e9f, 4096.0f))}};
    for (const Case& c : cases) EXPECT_EQ(rendererCosIndex(c.value), c.index) << c.value;
}

TEST_F(RipplerTest, BufferObjectModeStreamsBothArrays) {
    Mesh mesh = flatMesh();
    DisplacedCopies displaced{};
    const float p[3] = {0, 0.5f, 1};
    applyManipulator(kManipulatorRippler, p, &mesh, &displaced, true, nullptr, {at(0)});
    ASSERT_NE(displaced.vbo[0], 0u);
    ASSERT_NE(displaced.vbo[1], 0u);
    for (int b = 0; b < 2; ++b) {
        float stored[12];
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, displaced.vbo[b]);
        // Reads the data back from GL, so the comparison covers the upload and not just the client
        // arrays.
        glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof stored, stored);
        GLint usage = 0;
        glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_USAGE_ARB, &usage);
        EXPECT_EQ(usage, GL_STREAM_DRAW_ARB);
        const float* expected = b == 0 ? displaced.positions : displaced.normals;
        for (int c = 0; c < 12; ++c) EXPECT_EQ(stored[c], expected[c]);
    }
    // While a buffer is bound, later array pointers would be taken as offsets into it.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    release(&displaced);
}

}   // namespace
