// Meshes and models: the triangle mesh record, procedural models ("Lake water",
// "Centerwave water", "Swirl") animated by curves, and smooth vertex normals.
//
//   buildModel(kind, &genmesh->state, &genmesh->mesh);     // at load time
//   updateModel(handle, models, curves, item_time);         // before each draw of the model
//
// Models animate on the CPU in place; their meshes never have buffer objects. The engine's
// pseudo-random generator (random.h) places the lake's drops and is shared with the "Amoba"
// generated textures, which reseed it.
#pragma once
#include <cstdint>

#include "tables.h"

namespace qx {

constexpr int kMaxTexcoordSets = 4;

struct Mesh {
    uint8_t* data;           // inflated mesh file the arrays point into (mesh files only; owned, never freed)
    uint32_t vertex_count;   // V
    uint32_t index_count;    // three per triangle
    float* positions;        // 3 * V floats: x, y, z
    float* texcoords[kMaxTexcoordSets];   // 2 * V floats per set; entries >= texcoord_sets unused
    uint8_t texcoord_sets;                // 0..4
    float* normals;                       // 3 * V floats
    uint32_t* indices;                    // index_count vertex numbers, GL_TRIANGLES
    uint32_t vbo_positions;               // buffer objects (mesh files in demo mode with VBO), else 0
    uint32_t vbo_texcoords[kMaxTexcoordSets];
    uint32_t vbo_normals;
    uint32_t vbo_indices;
};

enum ModelKind : int32_t {
    kModelLakeWater = 0,         // "Lake water": parameter "Time"
    kModelCenterwaveWater = 1,   // "Centerwave water": parameter "Time"
    kModelSwirl = 2,             // "Swirl": parameters "X", "Y"
};

constexpr int kModelCurves = 32;   // "p" curve handles of a model

struct Genmesh {
    int32_t kind;                    // ModelKind; other kinds have no mesh and are not drawn
    uint32_t curves[kModelCurves];   // curve handles, one per parameter (0 = value 0)
    void* state;                     // LakeWaterState / CenterwaveState / null
    Mesh mesh;                       // built by buildModel
};

struct LakeWaterState {
    int32_t older[900];     // heights two steps back, entry 30 * row + column
    int32_t current[900];   // heights one step back; the drops fall here
    int32_t newest[900];    // heights of the latest step
    int32_t step;           // whole time unit the simulation stands at; 0 after building
};

struct CenterwaveState {
    float last;   // parameter of the last deformation; -1 after building
};

// Allocates and fills the model's mesh arrays and state (kinds 0..2; other kinds build nothing
// and leave the mesh empty and the state null). The mesh is cleared first.
void buildModel(int32_t kind, void** state_cell, Mesh* mesh);
// Brings the model of the handle to time (curves evaluated there). Unknown handle: nothing.
void updateModel(uint32_t handle, const ObjectTable* models, const ObjectTable* curves, uint32_t time);
// One deformation with the given parameter values (one for the water kinds, X and Y for the
// swirl). Does nothing for a mesh buildModel did not fill.
void deformModel(int32_t kind, const float* values, void* state, Mesh* mesh);
// Recomputes normals as the mean of the unit face normals of each vertex (not renormalised).
// Triangles naming a vertex at or beyond vertex_count are skipped.
void computeMeshNormals(Mesh* mesh);
// Frees what buildModel allocated and empties the mesh and the state cell. The player keeps its
// models until the process ends; tools and tests that build models release them with this.
void releaseModel(void** state_cell, Mesh* mesh);

}   // namespace qx
