// Scene set: everything one description document builds — the eleven object tables of
// sections 1 to 11 and the timeline of section 12 — handed around as one record.
//
//   SceneSet set{}; set.timeline = timeline;            // the timeline block is the caller's
//   buildSceneSet(&document, "demo.xmlz", package, &set, kBuildDemo, &caps, step, user);
//   renderFrame(set, time, width, height, aspect, &caps);
//   releaseSceneSet(&set);                              // when a set is replaced (preview)
//
// The loader fills it, the renderer reads it; records refer to one another by handles into
// these tables, so a set is only ever used whole.
#pragma once

#include "tables.h"

namespace qx {

struct Timeline;

// The tables of one document, sections 1 to 11, plus its timeline (owned by the caller).
struct SceneSet {
    ObjectTable* texture_nodes;   // section 1: TextureNode
    ObjectTable* meshes;          // section 2: Mesh
    ObjectTable* curves;          // section 3: Curve
    ObjectTable* lights;          // section 4: Light
    ObjectTable* generated;       // section 5: GeneratedTexture
    ObjectTable* images;          // section 6: ImageTexture
    ObjectTable* cube_maps;       // section 7: CubeMap
    ObjectTable* texture_refs;    // section 8: TextureRef
    ObjectTable* materials;       // section 9: Material
    ObjectTable* models;          // section 10: Genmesh
    ObjectTable* scenes;          // section 11: Scene
    Timeline* timeline;           // section 12; not owned by the set
};

}   // namespace qx
