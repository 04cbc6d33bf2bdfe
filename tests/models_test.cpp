// Procedural models: the grid and fan topologies, the lake's wave steps and resynchronisation,
// the ring wave, the swirl, smooth normals, and updating through the tables.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "models.h"
#include "random.h"
#include "test_support.h"

using namespace qx;

namespace {

// A model built for one test and released after it.
struct BuiltModel {
    void* state = nullptr;
    Mesh mesh;
    explicit BuiltModel(int32_t kind) { buildModel(kind, &state, &mesh); }
    BuiltModel(const BuiltModel&) = delete;
    BuiltModel& operator=(const BuiltModel&) = delete;
    ~BuiltModel() { releaseModel(&state, &mesh); }
    LakeWaterState* lake() { return static_cast<LakeWaterState*>(state); }
    CenterwaveState* wave() { return static_cast<CenterwaveState*>(state); }
    float y(int k) const { return mesh.positions[3 * k + 1]; }
};

// Cosine table entry for a step count k, from its definition: entry 4096 + (k rem 4096) of
// cos(n * 3.14159265 / 2048), entry 0 being 1.
float cosStep(long long k) {
    const long long n = 4096 + k % 4096;
    return n == 0 ? 1.0f : static_cast<float>(std::cos(static_cast<double>(n * 3.14159265 / 2048)));
}

float cosRadians(double angle) { return cosStep(static_cast<long long>(std::trunc(angle * 651.8986469))); }

// Distinct small heights for a field, seeded by salt.
void fillHeights(int32_t* field, int salt) {
    for (int k = 0; k < 900; ++k) field[k] = (k * 7 + salt * 13) % 11 - 5;
}

void deformLake(BuiltModel& m, float t) {
    const float values[1] = {t};
    deformModel(kModelLakeWater, values, m.state, &m.mesh);
}

// Heights the vertices should have for fields and fraction d.
void expectLakeHeights(const BuiltModel& m, const int32_t* older, const int32_t* current, const int32_t* newest,
                       double d) {
    for (int k = 0; k < 900; ++k) {
        const float expected = static_cast<float>(((1 - d) * older[k] + current[k] + d * newest[k]) / 10);
        ASSERT_NEAR(m.y(k), expected, 1e-6f) << "vertex " << k;
    }
}

// Normals computeMeshNormals gives for a mesh over the arrays, compared with the expected ones.
template <size_t V>
void expectNormals(float* positions, uint32_t* indices, uint32_t index_count, const float (&expected)[V][3]) {
    std::vector<float> normals(3 * V, 7.0f);   // stale values must not survive
    Mesh mesh;
    std::memset(&mesh, 0, sizeof mesh);
    mesh.vertex_count = V;
    mesh.index_count = index_count;
    mesh.positions = positions;
    mesh.normals = normals.data();
    mesh.indices = indices;
    computeMeshNormals(&mesh);
    for (size_t v = 0; v < V; ++v) {
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(normals[3 * v + axis], expected[v][axis], 1e-7f) << v;
    }
}

}   // namespace

TEST(ModelBuild, GridHasRowsColumnsAndTwoTriangleHalves) {
    for (int32_t kind : {kModelLakeWater, kModelCenterwaveWater}) {
        BuiltModel m(kind);
        ASSERT_EQ(m.mesh.vertex_count, 900u);
        ASSERT_EQ(m.mesh.index_count, 5046u);
        EXPECT_EQ(m.mesh.texcoord_sets, 2);
        EXPECT_EQ(m.mesh.texcoords[2], nullptr);
        EXPECT_NE(m.mesh.normals, nullptr);
        EXPECT_EQ(m.mesh.vbo_positions, 0u);
        EXPECT_EQ(m.mesh.vbo_indices, 0u);
        EXPECT_EQ(m.mesh.data, nullptr);
        for (int i = 0; i < 30; ++i) {
            for (int j = 0; j < 30; ++j) {
                const int k = 30 * i + j;
                EXPECT_EQ(m.mesh.positions[3 * k], float(i));
                EXPECT_EQ(m.mesh.positions[3 * k + 1], 0.0f);
                EXPECT_EQ(m.mesh.positions[3 * k + 2], float(j));
                for (int set = 0; set < 2; ++set) {
                    EXPECT_FLOAT_EQ(m.mesh.texcoords[set][2 * k], i / 30.0f);
                    EXPECT_FLOAT_EQ(m.mesh.texcoords[set][2 * k + 1], j / 30.0f);
                }
            }
        }
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < 29; ++i)
            for (uint32_t j = 0; j < 29; ++j)
                expected.insert(expected.end(), {30 * i + j, 30 * i + j + 1, 30 * i + j + 31});
        for (uint32_t i = 0; i < 29; ++i)
            for (uint32_t j = 0; j < 29; ++j)
                expected.insert(expected.end(), {30 * i + j, 30 * i + j + 31, 30 * i + j + 30});
        EXPECT_EQ(std::vector<uint32_t>(m.mesh.indices, m.mesh.indices + m.mesh.index_count), expected);
    }
}

TEST(ModelBuild, StatesStartFlatAndUnset) {
    BuiltModel lake(kModelLakeWater);
    ASSERT_NE(lake.lake(), nullptr);
    EXPECT_EQ(lake.lake()->step, 0);
    for (int k = 0; k < 900; ++k) {
        ASSERT_EQ(lake.lake()->older[k], 0);
        ASSERT_EQ(lake.lake()->current[k], 0);
        ASSERT_EQ(lake.lake()->newest[k], 0);
    }
    BuiltModel wave(kModelCenterwaveWater);
    ASSERT_NE(wave.wave(), nullptr);
    EXPECT_EQ(wave.wave()->last, -1.0f);
}

TEST(ModelBuild, FanHasAllVerticesAtTheOriginAndNoTexcoords) {
    BuiltModel m(kModelSwirl);
    ASSERT_EQ(m.mesh.vertex_count, 256u);
    ASSERT_EQ(m.mesh.index_count, 765u);
    EXPECT_EQ(m.mesh.texcoord_sets, 0);
    for (float* set : m.mesh.texcoords) EXPECT_EQ(set, nullptr);
    EXPECT_EQ(m.state, nullptr);
    for (int k = 0; k < 3 * 256; ++k) ASSERT_EQ(m.mesh.positions[k], 0.0f);
    std::vector<uint32_t> expected;
    for (uint32_t j = 1; j <= 254; ++j) expected.insert(expected.end(), {0, j, j + 1});
    expected.insert(expected.end(), {0, 255, 1});
    EXPECT_EQ(std::vector<uint32_t>(m.mesh.indices, m.mesh.indices + m.mesh.index_count), expected);
}

TEST(ModelBuild, OtherKindsBuildNothingAndDeformNothing) {
    for (int32_t kind : {3, 4, -1, 1000}) {
        BuiltModel m(kind);
        EXPECT_EQ(m.state, nullptr);
        EXPECT_EQ(m.mesh.vertex_count, 0u);
        EXPECT_EQ(m.mesh.index_count, 0u);
        EXPECT_EQ(m.mesh.positions, nullptr);
        const float values[2] = {1, 2};
        deformModel(kind, values, m.state, &m.mesh);
        deformModel(kModelSwirl, values, m.state, &m.mesh);   // an empty mesh is never touched
    }
}

TEST(LakeWater, StaysFlatBeforeTheFirstStep) {
    BuiltModel m(kModelLakeWater);
    deformLake(m, 0.5f);
    EXPECT_EQ(m.lake()->step, 0);
    for (int k = 0; k < 900; ++k) {
        ASSERT_EQ(m.y(k), 0.0f);
        // Every triangle of the flat grid faces +y.
        ASSERT_FLOAT_EQ(m.mesh.normals[3 * k + 1], 1.0f) << k;
        ASSERT_EQ(m.mesh.normals[3 * k], 0.0f);
        ASSERT_EQ(m.mesh.normals[3 * k + 2], 0.0f);
    }
}

TEST(LakeWater, OneStepFollowsTheWaveRule) {
    BuiltModel m(kModelLakeWater);
    LakeWaterState* lake = m.lake();
    fillHeights(lake->older, 1);
    fillHeights(lake->current, 2);
    fillHeights(lake->newest, 3);
    // Large values reach the cap and the damping; negative ones the flooring of halves.
    lake->newest[100] = 40;
    lake->newest[131] = -33;
    lake->current[101] = -70;
    lake->step = 3;
    std::vector<int32_t> before_current(lake->current, lake->current + 900);
    std::vector<int32_t> before_newest(lake->newest, lake->newest + 900);

    // The wave rule written with floor divisions: halves and 32nds round toward minus infinity.
    std::vector<int32_t> computed = before_current;
    for (int k = 30; k < 870; ++k) {
        const double sum =
            double(before_newest[k - 1]) + before_newest[k + 1] + before_newest[k - 30] + before_newest[k + 30];
        double h = std::floor(sum / 2) - before_current[k];
        h -= std::floor(h / 32);
        if (h > 4.8) h = 4;
        computed[k] = int32_t(h);
    }
    for (int r = 0; r < 30; ++r) computed[30 * r] = computed[30 * r + 29] = 0;
    // The former newest becomes current and takes four drops at indices from the generator.
    std::vector<int32_t> expected_current = before_newest;
    std::srand(4242);
    for (int32_t drop : {-6, -5, -6, -5}) expected_current[int(900 * (std::rand() / (RAND_MAX + 1.0)))] = drop;

    randomSeed(4242);   // the engine's generator draws glibc's sequence
    deformLake(m, 4.1f);
    EXPECT_EQ(lake->step, 4);
    EXPECT_EQ(std::vector<int32_t>(lake->older, lake->older + 900), before_current);
    EXPECT_EQ(std::vector<int32_t>(lake->newest, lake->newest + 900), computed);
    EXPECT_EQ(std::vector<int32_t>(lake->current, lake->current + 900), expected_current);
    expectLakeHeights(m, before_current.data(), expected_current.data(), computed.data(), double(4.1f) - 4);
}

TEST(LakeWater, FirstAndLastRowsAreNotComputed) {
    BuiltModel m(kModelLakeWater);
    LakeWaterState* lake = m.lake();
    // The array the step writes into is current: its first and last rows pass through (except
    // the border columns, which are cleared) and come back as newest.
    for (int j = 0; j < 30; ++j) {
        lake->current[j] = 2;
        lake->current[870 + j] = 3;
    }
    for (int k = 0; k < 900; ++k) lake->newest[k] = 7;
    deformLake(m, 1.0f);
    for (int j = 1; j < 29; ++j) {
        EXPECT_EQ(lake->newest[j], 2) << j;
        EXPECT_EQ(lake->newest[870 + j], 3) << j;
    }
    EXPECT_EQ(lake->newest[0], 0);
    EXPECT_EQ(lake->newest[899], 0);
    // An inner row is computed: (4 * 7) / 2 - 0 = 14, damped to 14 - 0 = 14, capped to 4.
    EXPECT_EQ(lake->newest[30 * 10 + 5], 4);
}

TEST(LakeWater, JumpsResynchroniseAndFractionsInterpolate) {
    struct Case {
        float t;
        bool steps;     // one simulation step runs
        int32_t step;   // step afterwards
        double d;       // interpolation fraction afterwards
    };
    const Case cases[] = {
        {4.1f, true, 4, double(4.1f) - 4},
        {4.0f, true, 4, 0},
        {5.5f, false, 5, 0.5},
        {5.0f, false, 5, 0},
        {1.0f, false, 1, 0},
        {3.9f, false, 3, double(3.9f) - 3},
        {3.0f, false, 3, 0},
        {1.5f, false, 3, 0.5},   // 1.5 units back: no resync, |1.5 - 3| = 1.5 folds to 0.5
        {2.5f, false, 3, 0.5},
        {2.0f, false, 3, 1.0},   // exactly one unit back: d stays 1
        {-7.25f, false, -7, 0.25},
    };
    for (const Case& c : cases) {
        BuiltModel m(kModelLakeWater);
        LakeWaterState* lake = m.lake();
        fillHeights(lake->older, 4);
        fillHeights(lake->current, 5);
        fillHeights(lake->newest, 6);
        lake->step = 3;
        std::vector<int32_t> older(lake->older, lake->older + 900);
        std::vector<int32_t> current(lake->current, lake->current + 900);
        deformLake(m, c.t);
        EXPECT_EQ(lake->step, c.step) << "t " << c.t;
        // A step copies current into older; without one the fields stay.
        EXPECT_EQ(std::vector<int32_t>(lake->older, lake->older + 900), c.steps ? current : older) << "t " << c.t;
        expectLakeHeights(m, lake->older, lake->current, lake->newest, c.d);
    }
}

TEST(CenterwaveWater, RingWaveAroundTheCentre) {
    BuiltModel m(kModelCenterwaveWater);
    for (float t : {2.0f, 37.5f, -3.25f}) {
        const float values[1] = {t};
        deformModel(kModelCenterwaveWater, values, m.state, &m.mesh);
        EXPECT_EQ(m.wave()->last, t);
        for (int i = 0; i < 30; ++i) {
            for (int j = 0; j < 30; ++j) {
                const double d = std::sqrt(double((i - 15) * (i - 15) + (j - 15) * (j - 15)));
                const float expected = d > 14 ? 0.0f : float((14 - d) / 10 * cosRadians(d - t));
                ASSERT_NEAR(m.y(30 * i + j), expected, 1e-6f) << i << "," << j << " t " << t;
                ASSERT_EQ(m.mesh.positions[3 * (30 * i + j)], float(i));
            }
        }
    }
    // The corner lies outside radius 14.
    EXPECT_EQ(m.y(0), 0.0f);
}

TEST(CenterwaveWater, MovesOfLessThanAHundredthAreSkipped) {
    BuiltModel m(kModelCenterwaveWater);
    struct Case {
        float t;
        bool deforms;
    };
    const Case cases[] = {{2.0f, true}, {2.005f, false}, {1.995f, false}, {2.02f, true}, {2.02f, false}, {-1.0f, true}};
    for (const Case& c : cases) {
        const float last = m.wave()->last;
        m.mesh.positions[3 * 15 + 1] = 99.0f;   // a marker a deformation overwrites
        const float values[1] = {c.t};
        deformModel(kModelCenterwaveWater, values, m.state, &m.mesh);
        EXPECT_EQ(m.y(15) != 99.0f, c.deforms) << c.t;
        EXPECT_EQ(m.wave()->last, c.deforms ? c.t : last) << c.t;
    }
}

TEST(CenterwaveWater, FreshModelSkipsAParameterNearMinusOne) {
    BuiltModel m(kModelCenterwaveWater);
    const float values[1] = {-1.005f};
    deformModel(kModelCenterwaveWater, values, m.state, &m.mesh);
    for (int k = 0; k < 900; ++k) ASSERT_EQ(m.y(k), 0.0f);
}

TEST(Swirl, VerticesFollowTheSpiral) {
    // With X = 0 the quarter-turn offset truncates to step 1023, not 1024.
    ASSERT_EQ(std::trunc(1.5707963266 * 651.8986469), 1023.0);
    const float cy0 = cosStep(1023);
    struct Case {
        float x, y;
    };
    const Case cases[] = {{0, 0}, {0, 2.5f}, {0.01f, 2}, {-0.3f, -1}, {3.0f, 0.5f}};
    for (const Case& c : cases) {
        BuiltModel m(kModelSwirl);
        const float values[2] = {c.x, c.y};
        deformModel(kModelSwirl, values, m.state, &m.mesh);
        EXPECT_EQ(m.mesh.positions[0], 0.0f);
        EXPECT_EQ(m.mesh.positions[1], 0.0f);
        for (int i = 1; i < 256; ++i) {
            const double theta = double(i) * c.x;
            const double cx = cosRadians(theta);
            const double cy = cosRadians(theta + 1.5707963266);
            ASSERT_NEAR(m.mesh.positions[3 * i], float(cx * (i + cx + c.y)), 1e-4f) << i;
            ASSERT_NEAR(m.mesh.positions[3 * i + 1], float(cy * (i + cy + c.y)), 1e-5f) << i;
            ASSERT_EQ(m.mesh.positions[3 * i + 2], 0.0f);
            if (c.x == 0) {
                ASSERT_FLOAT_EQ(m.mesh.positions[3 * i], float(i + 1 + c.y));
                ASSERT_NEAR(m.mesh.positions[3 * i + 1], cy0 * (i + cy0 + c.y), 1e-5f);
            }
        }
    }
    EXPECT_GT(cy0, 0.0014f);
    EXPECT_LT(cy0, 0.0016f);
}

TEST(MeshNormals, MeanOfUnitFaceNormalsWithDegenerateTriangles) {
    // 0, 1, 2 coincide; (0, 3, 4) has face normal (0, -2, 0) before normalising; (5, 6, 7) is
    // small: its face normal (0, -0.0009, 0) is shorter than 0.001 and is added as it is.
    float positions[] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 2, 3, 1, 2, 5, 0, 0, 0, 0.03f, 0, 0, 0.03f, 0, 0.03f};
    uint32_t indices[] = {0, 1, 2, 0, 3, 4, 5, 6, 7};
    const float expected[8][3] = {
        {0, -0.5f, 0},               // degenerate (0, 0, 0) and (0, -1, 0), over two triangles
        {0, 0, 0},                   // only the degenerate triangle
        {0, 0, 0},     {0, -1, 0},   // one triangle: not divided
        {0, -1, 0},    {0, -0.0009f, 0}, {0, -0.0009f, 0}, {0, -0.0009f, 0},
    };
    expectNormals(positions, indices, 9, expected);
}

TEST(MeshNormals, AveragesAreNotRenormalised) {
    // Two unit-area triangles sharing vertex 0 and 1 at right angles: faces +z and +x.
    float positions[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    uint32_t indices[] = {0, 1, 2, 0, 3, 1, 9, 0, 1};   // the last names a missing vertex
    // (0,1,2): u = P0 - P1 = (0,-1,0), v = P1 - P2 = (-1,1,0): N = (0, 0, -1).
    // (0,3,1): u = P0 - P3 = (0,0,-1), v = P3 - P1 = (0,-1,1): N = (-1, 0, 0).
    const float expected[4][3] = {{-0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {0, 0, -1}, {-1, 0, 0}};
    expectNormals(positions, indices, 9, expected);
}

TEST(UpdateModel, EvaluatesCurvesAtTheTimeAndSkipsUnknownHandles) {
    ObjectTable* curves = tableCreate(sizeof(Curve));
    ObjectTable* models = tableCreate(sizeof(Genmesh));
    const Handle linear = tableAppend(curves);
    Curve* c = tableRecord<Curve>(curves, linear);
    ASSERT_NE(c, nullptr);
    std::memset(c, 0, sizeof *c);
    c->segment_count = 1;
    c->segment_kinds[0] = kSegmentLinear;
    c->segment_lengths[0] = 1000;
    c->segment_values[0][0] = 0.001f;   // X = time / 1000
    c->cached_time = 0xFFFFFFFFu;

    struct Case {
        uint32_t x_curve, y_curve;
        uint32_t time;
        float x, y;
    };
    const Case cases[] = {
        {linear, 0, 250, 0.001f * 250, 0},   // handle 0 gives 0
        {0, linear, 40, 0, 0.001f * 40},
        {linear, 7, 90, 0.001f * 90, 0},   // a handle naming no curve gives 0
    };
    for (const Case& k : cases) {
        const Handle h = tableAppend(models);
        Genmesh* g = tableRecord<Genmesh>(models, h);
        ASSERT_NE(g, nullptr);
        std::memset(g, 0, sizeof *g);
        g->kind = kModelSwirl;
        buildModel(g->kind, &g->state, &g->mesh);
        g->curves[0] = k.x_curve;
        g->curves[1] = k.y_curve;
        updateModel(h, models, curves, k.time);
        for (int i : {1, 100, 255}) {
            const double theta = double(i) * double(k.x);
            const double cx = cosRadians(theta);
            EXPECT_NEAR(g->mesh.positions[3 * i], float(cx * (i + cx + k.y)), 1e-4f) << i;
        }
        releaseModel(&g->state, &g->mesh);
    }
    // Handles naming no model change nothing and do not crash.
    updateModel(0, models, curves, 5);
    updateModel(4000, models, curves, 5);
    updateModel(1, nullptr, curves, 5);
    tableDestroy(models);
    tableDestroy(curves);
}
