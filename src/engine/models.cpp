// Procedural models: a 30 x 30 water grid ("Lake water", "Centerwave water") and a 256-vertex
// spiral fan ("Swirl"), built once and deformed in place before each draw, plus the smooth
// normals shared with the mesh manipulators.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "log.h"
#include "models.h"
#include "random.h"

namespace qx {

namespace {

constexpr int kGridSide = 30;                          // vertices per row and per column
constexpr int kGridVertices = kGridSide * kGridSide;   // 900
constexpr int kGridIndices = 2 * 3 * 29 * 29;          // 5046: two triangles per quad
constexpr int kFanVertices = 256;
constexpr int kFanIndices = 3 * 255;   // 765

// Model arrays are allocated once at load; running out of memory there ends the program.
template <typename T>
T* allocateArray(size_t count) {
    T* array = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (!array) {
        logLineTo(kLogToStderr, "Out of memory for a model of %zu elements", count);
        std::abort();
    }
    return array;
}

// Truncation toward zero of a value computed from curve output; NaN gives 0 and values beyond
// the 32-bit range clamp rather than being undefined conversions.
int32_t truncToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Angle in radians to a cosine table lookup.
float cosOfRadians(double angle) { return cosLookup(truncToInt(angle * kRadiansToSteps)); }

// Positions, normals and indices of a model mesh, all zero.
void allocateMesh(Mesh* mesh, uint32_t vertex_count, uint32_t index_count) {
    mesh->vertex_count = vertex_count;
    mesh->index_count = index_count;
    mesh->positions = allocateArray<float>(3 * size_t{vertex_count});
    mesh->normals = allocateArray<float>(3 * size_t{vertex_count});
    mesh->indices = allocateArray<uint32_t>(index_count);
}

void buildGrid(Mesh* mesh) {
    allocateMesh(mesh, kGridVertices, kGridIndices);
    mesh->texcoord_sets = 2;
    mesh->texcoords[0] = allocateArray<float>(2 * kGridVertices);
    mesh->texcoords[1] = allocateArray<float>(2 * kGridVertices);
    for (int i = 0; i < kGridSide; ++i) {
        for (int j = 0; j < kGridSide; ++j) {
            const int k = kGridSide * i + j;
            mesh->positions[3 * k + 0] = static_cast<float>(i);
            mesh->positions[3 * k + 1] = 0.0f;
            mesh->positions[3 * k + 2] = static_cast<float>(j);
            for (int set = 0; set < 2; ++set) {
                mesh->texcoords[set][2 * k + 0] = static_cast<float>(i) / 30.0f;
                mesh->texcoords[set][2 * k + 1] = static_cast<float>(j) / 30.0f;
            }
        }
    }
    // All first triangles of the quads, then all second ones; each quad splits along its
    // diagonal from (i, j) to (i + 1, j + 1).
    uint32_t* out = mesh->indices;
    for (int half = 0; half < 2; ++half) {
        for (uint32_t i = 0; i < kGridSide - 1; ++i) {
            for (uint32_t j = 0; j < kGridSide - 1; ++j) {
                const uint32_t k = kGridSide * i + j;
                *out++ = k;
                *out++ = half == 0 ? k + 1 : k + 31;
                *out++ = half == 0 ? k + 31 : k + 30;
            }
        }
    }
}

void buildFan(Mesh* mesh) {
    allocateMesh(mesh, kFanVertices, kFanIndices);
    uint32_t* out = mesh->indices;
    for (uint32_t j = 1; j <= 254; ++j) {
        *out++ = 0;
        *out++ = j;
        *out++ = j + 1;
    }
    *out++ = 0;
    *out++ = 255;
    *out++ = 1;
}

// One step of the height-field wave: the newest field's neighbours against the current one,
// damped by 1/32 and capped at 4 from above, into current; then the fields rotate and four
// drops fall into the new current field.
void lakeWaterSimulate(LakeWaterState* lake) {
    std::memcpy(lake->older, lake->current, sizeof lake->older);
    for (int k = kGridSide; k < kGridVertices - kGridSide; ++k) {
        // 64-bit so that a long run cannot overflow; >> on signed values is arithmetic.
        const int64_t neighbours =
            int64_t{lake->newest[k - 1]} + lake->newest[k + 1] + lake->newest[k - 30] + lake->newest[k + 30];
        int64_t h = (neighbours >> 1) - lake->current[k];
        h -= h >> 5;
        if (h > 4.8) h = 4;
        lake->current[k] = static_cast<int32_t>(std::max<int64_t>(h, std::numeric_limits<int32_t>::min()));
    }
    for (int r = 0; r < kGridSide; ++r) {
        lake->current[kGridSide * r] = 0;
        lake->current[kGridSide * r + kGridSide - 1] = 0;
    }
    std::swap(lake->current, lake->newest);
    static const int32_t kDrops[4] = {-6, -5, -6, -5};
    for (int32_t drop : kDrops) {
        const double u = randomNext() / (kRandomMax + 1.0);
        lake->current[static_cast<int>(kGridVertices * u)] = drop;
    }
}

void deformLakeWater(double t, LakeWaterState* lake, Mesh* mesh) {
    // A jump of two units or more either way resynchronises without simulating.
    if (t >= lake->step + 2.0 || t <= lake->step - 2.0) lake->step = truncToInt(t);
    if (t >= lake->step + 1.0) {
        lake->step = truncToInt(t);
        lakeWaterSimulate(lake);
    }
    double d = std::fabs(t - lake->step);
    if (d > 1) d -= std::trunc(d);
    for (int k = 0; k < kGridVertices; ++k) {
        mesh->positions[3 * k + 1] =
            static_cast<float>(((1 - d) * lake->older[k] + lake->current[k] + d * lake->newest[k]) / 10);
    }
    computeMeshNormals(mesh);
}

// A ring wave around vertex (15, 15) moving outward with t and fading to 0 at radius 14.
void deformCenterwave(double t, CenterwaveState* wave, Mesh* mesh) {
    if (std::fabs(t - wave->last) < 0.01) return;
    wave->last = static_cast<float>(t);
    for (int i = 0; i < kGridSide; ++i) {
        for (int j = 0; j < kGridSide; ++j) {
            const double d = std::sqrt(double((i - 15) * (i - 15) + (j - 15) * (j - 15)));
            const double y = d > 14 ? 0.0 : (14 - d) / 10 * cosOfRadians(d - t);
            mesh->positions[3 * (kGridSide * i + j) + 1] = static_cast<float>(y);
        }
    }
    computeMeshNormals(mesh);
}

// Vertex i of the fan on a spiral: angle i * X, radius growing with i and Y.
void deformSwirl(double x, double y, Mesh* mesh) {
    for (int i = 1; i < kFanVertices; ++i) {
        const double theta = i * x;
        const double cx = cosOfRadians(theta);
        const double cy = cosOfRadians(theta + 1.5707963266);
        mesh->positions[3 * i + 0] = static_cast<float>(cx * (i + cx + y));
        mesh->positions[3 * i + 1] = static_cast<float>(cy * (i + cy + y));
        mesh->positions[3 * i + 2] = 0.0f;
    }
    computeMeshNormals(mesh);
}

}   // namespace

void buildModel(int32_t kind, void** state_cell, Mesh* mesh) {
    std::memset(mesh, 0, sizeof *mesh);
    *state_cell = nullptr;
    switch (kind) {
        case kModelLakeWater:
            buildGrid(mesh);
            *state_cell = allocateArray<LakeWaterState>(1);   // heights and step all 0
            break;
        case kModelCenterwaveWater: {
            buildGrid(mesh);
            CenterwaveState* wave = allocateArray<CenterwaveState>(1);
            wave->last = -1.0f;
            *state_cell = wave;
            break;
        }
        case kModelSwirl: buildFan(mesh); break;
        default: break;   // unknown kinds build nothing and are not drawn
    }
}

void updateModel(uint32_t handle, const ObjectTable* models, const ObjectTable* curves, uint32_t time) {
    Genmesh* model = tableRecord<Genmesh>(models, handle);
    if (!model) return;
    const int n = model->kind == kModelSwirl ? 2 : 1;
    float values[2] = {0.0f, 0.0f};
    for (int i = 0; i < n; ++i) {
        // A handle of 0, or one naming no curve, gives 0.
        Curve* curve = model->curves[i] ? tableRecord<Curve>(curves, model->curves[i]) : nullptr;
        values[i] = curve ? curveEvaluate(curve, time) : 0.0f;
    }
    deformModel(model->kind, values, model->state, &model->mesh);
}

void deformModel(int32_t kind, const float* values, void* state, Mesh* mesh) {
    if (!mesh->positions) return;
    switch (kind) {
        case kModelLakeWater:
            if (state) deformLakeWater(values[0], static_cast<LakeWaterState*>(state), mesh);
            break;
        case kModelCenterwaveWater:
            if (state) deformCenterwave(values[0], static_cast<CenterwaveState*>(state), mesh);
            break;
        case kModelSwirl: deformSwirl(values[0], values[1], mesh); break;
        default: break;   // no mesh to deform
    }
}

void computeMeshNormals(Mesh* mesh) {
    const uint32_t vertex_count = mesh->vertex_count;
    const float* p = mesh->positions;
    float* normals = mesh->normals;
    // Triangle counters per vertex, kept between calls so that drawing allocates only when a
    // mesh larger than any before comes along. Main thread only.
    static std::vector<uint32_t> counters;
    if (counters.size() < vertex_count) counters.resize(vertex_count);
    std::fill(counters.begin(), counters.begin() + vertex_count, 0u);
    std::fill(normals, normals + 3 * size_t{vertex_count}, 0.0f);

    for (uint32_t t = 0; t + 3 <= mesh->index_count; t += 3) {
        const uint32_t a = mesh->indices[t], b = mesh->indices[t + 1], c = mesh->indices[t + 2];
        if (a >= vertex_count || b >= vertex_count || c >= vertex_count) continue;
        ++counters[a];
        ++counters[b];
        ++counters[c];
        const double ux = double{p[3 * a]} - p[3 * b], uy = double{p[3 * a + 1]} - p[3 * b + 1],
                     uz = double{p[3 * a + 2]} - p[3 * b + 2];
        const double vx = double{p[3 * b]} - p[3 * c], vy = double{p[3 * b + 1]} - p[3 * c + 1],
                     vz = double{p[3 * b + 2]} - p[3 * c + 2];
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        double l = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (l < 0.001) l = 1;
        for (uint32_t v : {a, b, c}) {
            normals[3 * v + 0] += static_cast<float>(nx / l);
            normals[3 * v + 1] += static_cast<float>(ny / l);
            normals[3 * v + 2] += static_cast<float>(nz / l);
        }
    }
    for (uint32_t v = 0; v < vertex_count; ++v) {
        if (counters[v] <= 1) continue;
        for (int axis = 0; axis < 3; ++axis) normals[3 * v + axis] /= static_cast<float>(counters[v]);
    }
}

void releaseModel(void** state_cell, Mesh* mesh) {
    std::free(mesh->positions);
    std::free(mesh->normals);
    std::free(mesh->indices);
    for (float* set : mesh->texcoords) std::free(set);
    std::memset(mesh, 0, sizeof *mesh);
    std::free(*state_cell);
    *state_cell = nullptr;
}

}   // namespace qx
