// Scene drawing: for each item its instance list (visibility, geometry, transform and
// manipulators), its arrays — client memory or buffer objects — its material passes and draw
// calls, and the clean-up of what was made for it; one step function each, in that order.
#include "render_gl.h"

#include <cstdlib>
#include <utility>

#include "renderer.h"
#include "renderer_local.h"

namespace qx {

namespace {

// Parameters a manipulator type evaluates.
uint32_t manipulatorParamCount(uint32_t type) {
    switch (type) {
        case kManipulatorXyz: return 12;
        case kManipulatorX: return 10;
        case kManipulatorRippler: return 3;
        case kManipulatorPlacer: return 9;
        default: return 0;   // passes the list through
    }
}

// The reference mesh of a "Model placer": a Mesh, or a Genmesh brought to the item time.
const Mesh* placerReference(const Manipulator& m, const SceneSet& set, uint32_t item_time) {
    if (m.reference == 0) return nullptr;
    if (m.reference_kind == 0) return tableRecord<Mesh>(set.meshes, m.reference);
    Genmesh* model = tableRecord<Genmesh>(set.models, m.reference);
    if (!model) return nullptr;
    updateModel(m.reference, set.models, set.curves, item_time);
    return &model->mesh;
}

void releaseDisplaced(DisplacedCopies* displaced) {
    if (!displaced->positions) return;
    if (displaced->vbo[0] != 0) renderGlDeleteBuffers(2, displaced->vbo);
    std::free(displaced->positions);
    std::free(displaced->normals);
    *displaced = DisplacedCopies{};
}

// Draws every instance once: the camera matrix stays on the stack below each instance's own.
void drawInstances(const InstanceList& instances, const Mesh* mesh, bool from_buffers) {
    const void* indices = from_buffers ? nullptr : mesh->indices;
    const GLsizei count = static_cast<GLsizei>(mesh->index_count);
    for (const InstanceTransform& t : instances) {
        renderGlPushMatrix();
        renderGlTranslatef(t.tx, t.ty, t.tz);
        renderGlRotatef(t.rx, 1.0f, 0.0f, 0.0f);
        renderGlRotatef(t.ry, 0.0f, 1.0f, 0.0f);
        renderGlRotatef(t.rz, 0.0f, 0.0f, 1.0f);
        renderGlScalef(t.sx, t.sy, t.sz);
        renderGlDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        renderGlPopMatrix();
    }
}

// Mesh items draw from their buffer objects in buffer-object mode; models always draw from
// client memory (a mesh without buffers too, rather than from buffer 0).
bool itemFromBuffers(const Scene* scene, uint32_t item, const SceneSet& set, bool vbo_mode) {
    if (!vbo_mode || scene->kind[item] != kItemMesh) return false;
    const Mesh* m = tableRecord<Mesh>(set.meshes, scene->object[item]);
    return m && m->vbo_positions != 0 && m->vbo_normals != 0 && m->vbo_indices != 0;
}

// Geometry: turns the vertex and normal arrays on and points them at the mesh, or at its
// displaced copies when a "Rippler" made them; returns where each texture unit takes its
// coordinates (unit u: set u when the mesh has it, else set 0).
TexCoordSources itemGeometry(const Mesh& mesh, const DisplacedCopies& displaced, bool from_buffers, bool vbo_mode) {
    renderGlEnableClientState(GL_NORMAL_ARRAY);
    renderGlEnableClientState(GL_VERTEX_ARRAY);
    TexCoordSources sources{};
    const uint8_t sets = mesh.texcoord_sets <= kMaxTexcoordSets ? mesh.texcoord_sets : kMaxTexcoordSets;
    if (from_buffers) {
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, displaced.positions ? displaced.vbo[0] : mesh.vbo_positions);
        renderGlVertexPointer(3, GL_FLOAT, 0, nullptr);
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, displaced.positions ? displaced.vbo[1] : mesh.vbo_normals);
        renderGlNormalPointer(GL_FLOAT, 0, nullptr);
        sources.buffers = true;
        for (int u = 0; u < kMaxTexcoordSets; ++u)
            sources.buffer_names[u] = sets > 0 ? mesh.vbo_texcoords[sets > u ? u : 0] : 0;
        return sources;
    }
    if (vbo_mode) {
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, 0);
        renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    renderGlVertexPointer(3, GL_FLOAT, 0, displaced.positions ? displaced.positions : mesh.positions);
    renderGlNormalPointer(GL_FLOAT, 0, displaced.positions ? displaced.normals : mesh.normals);
    for (int u = 0; u < kMaxTexcoordSets; ++u)
        sources.arrays[u] = sets > 0 ? mesh.texcoords[sets > u ? u : 0] : nullptr;
    return sources;
}

// The two passes that replace a material the hardware cannot do in one: "Texture + bumpmap"
// without two spare units or a four-operand combiner becomes "Texture + Light" on the base
// texture (reference 3 in place of 1), then the DOT3 pass; "4x Multitexture add" on fewer than
// four units becomes its two parts. Returns 2 with both written to passes, or 1 (the material
// is drawn as it is, passes untouched). The copies are the caller's: nothing is allocated.
int materialSplit(const Material& material, const RenderCaps& caps, Material passes[2]) {
    const bool split_bump =
        material.type == kMatTextureBump && (caps.texture_units <= 2 || (!caps.nv_combine4 && !caps.ati_combine3));
    const bool split_add4 = material.type == kMatMultitextureAdd4 && caps.texture_units <= 3;
    if (!split_bump && !split_add4) return 1;
    passes[0] = material;
    passes[1] = material;
    if (split_bump) {
        passes[0].type = kMatTextureLight;
        passes[0].references[1] = material.references[3];
        passes[1].type = kMatDot3;
    } else {
        passes[0].type = kMatMultitextureAdd4Part1;
        passes[1].type = kMatMultitextureAdd4Part2;
    }
    return 2;
}

// Material and drawing: every instance once per pass, each pass's material set up before it.
void itemDraw(const Material& material, const Mesh& mesh, const InstanceList& instances, bool from_buffers,
              const SceneSet& set, uint32_t item_time, float camera_ry, float camera_rz, RenderCaps* caps,
              const TexCoordSources& sources) {
    Material passes[2];
    const int pass_count = materialSplit(material, *caps, passes);
    for (int p = 0; p < pass_count; ++p) {
        applyMaterialRecord(pass_count == 1 ? material : passes[p], set, item_time, camera_ry, camera_rz, caps,
                            &sources);
        if (from_buffers) renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, mesh.vbo_indices);
        drawInstances(instances, &mesh, from_buffers);
    }
}

// What the item made is released (its displaced copies) and its arrays turned off again.
void itemRelease(DisplacedCopies* displaced) {
    releaseDisplaced(displaced);
    renderGlDisableClientState(GL_NORMAL_ARRAY);
    renderGlDisableClientState(GL_VERTEX_ARRAY);
}

}   // namespace

bool sceneItemInstances(const Scene* scene, uint32_t item, const SceneSet& set, uint32_t item_time, bool buffer_objects,
                        Mesh** mesh, DisplacedCopies* displaced, InstanceList* instances) {
    ObjectTable* curves = set.curves;
    const uint32_t visibility = scene->visibility[item];
    if (visibility != 0 && paramValue(visibility, true, curves, item_time) < 1.0f) return false;

    Mesh* geometry = nullptr;
    const uint32_t object = scene->object[item];
    switch (scene->kind[item]) {
        case kItemMesh: geometry = tableRecord<Mesh>(set.meshes, object); break;
        case kItemModel:
            if (Genmesh* model = tableRecord<Genmesh>(set.models, object)) {
                updateModel(object, set.models, curves, item_time);
                geometry = &model->mesh;
            }
            break;
        default:   // other kinds draw nothing
            break;
    }
    // A model of a kind that builds nothing has no arrays and is not drawn.
    if (!geometry || !geometry->positions || !geometry->normals || !geometry->indices) return false;

    InstanceTransform own;
    float* fields = &own.tx;
    for (int k = 0; k < kItemTransforms; ++k) {
        const TransformBlock& block = scene->transform[k];
        fields[k] = paramValue(block.words[item], paramFlag(block.dynamic, item), curves, item_time);
    }
    InstanceList list = std::move(*instances);   // the caller's memory, reused when it is large enough
    list.assign(1, own);

    uint32_t manipulators = scene->manipulator_count[item];
    if (manipulators > static_cast<uint32_t>(kItemManipulators)) manipulators = kItemManipulators;
    for (uint32_t n = 0; n < manipulators; ++n) {
        const Manipulator& m = scene->manipulators[item][n];
        float params[kManipulatorParams];
        const uint32_t count = manipulatorParamCount(m.type);
        for (uint32_t p = 0; p < count; ++p)
            params[p] = paramValue(m.params[p], paramFlag(m.dynamic, p), curves, item_time);
        const Mesh* reference = m.type == kManipulatorPlacer ? placerReference(m, set, item_time) : nullptr;
        list = applyManipulator(m.type, params, geometry, displaced, buffer_objects, reference, std::move(list));
    }
    *mesh = geometry;
    *instances = std::move(list);
    return true;
}

void drawScene(Scene* scene, const SceneSet& set, uint32_t time, float camera_ry, float camera_rz, RenderCaps* caps) {
    uint32_t items = scene->item_count;
    if (items == 0) return;
    if (items > static_cast<uint32_t>(kSceneItems)) items = kSceneItems;
    const float tf = static_cast<float>(time);
    const bool vbo_mode = caps->vbo == 1;
    InstanceList instances;   // each item's list in turn, its memory reused from item to item
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t ti = rendererTruncU32(tf + scene->time_offset[i]);
        const bool from_buffers = itemFromBuffers(scene, i, set, vbo_mode);
        Mesh* mesh = nullptr;
        DisplacedCopies displaced{};
        if (!sceneItemInstances(scene, i, set, ti, from_buffers, &mesh, &displaced, &instances)) continue;
        const TexCoordSources sources = itemGeometry(*mesh, displaced, from_buffers, vbo_mode);
        if (const Material* material = tableRecord<Material>(set.materials, scene->material[i]))
            itemDraw(*material, *mesh, instances, from_buffers, set, ti, camera_ry, camera_rz, caps, sources);
        itemRelease(&displaced);
    }
}

}   // namespace qx
