// Scene drawing: for each item its visibility, geometry, instance list (transform and
// manipulators), material and draw calls — from client arrays or buffer objects — and the
// clean-up of everything made for the item.
#include <GL/glew.h>

#include <cstdlib>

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
    if (displaced->vbo[0] != 0) glDeleteBuffersARB(2, displaced->vbo);
    std::free(displaced->positions);
    std::free(displaced->normals);
    *displaced = DisplacedCopies{};
}

// Draws every instance once: the camera matrix stays on the stack below each instance's own.
void drawInstances(const InstanceList& instances, const Mesh* mesh, bool from_buffers) {
    const void* indices = from_buffers ? nullptr : mesh->indices;
    const GLsizei count = static_cast<GLsizei>(mesh->index_count);
    for (const InstanceTransform& t : instances) {
        glPushMatrix();
        glTranslatef(t.tx, t.ty, t.tz);
        glRotatef(t.rx, 1.0f, 0.0f, 0.0f);
        glRotatef(t.ry, 0.0f, 1.0f, 0.0f);
        glRotatef(t.rz, 0.0f, 0.0f, 1.0f);
        glScalef(t.sx, t.sy, t.sz);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
        glPopMatrix();
    }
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
    InstanceList list(1, own);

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

    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t ti = rendererTruncU32(tf + scene->time_offset[i]);
        const uint8_t kind = scene->kind[i];
        // Mesh items draw from their buffer objects in buffer-object mode; models always draw
        // from client memory (a mesh without buffers too, rather than from buffer 0).
        bool from_buffers = false;
        if (vbo_mode && kind == kItemMesh) {
            const Mesh* m = tableRecord<Mesh>(set.meshes, scene->object[i]);
            from_buffers = m && m->vbo_positions != 0 && m->vbo_normals != 0 && m->vbo_indices != 0;
        }

        Mesh* mesh = nullptr;
        DisplacedCopies displaced{};
        InstanceList instances;
        if (!sceneItemInstances(scene, i, set, ti, from_buffers, &mesh, &displaced, &instances)) continue;

        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        TexCoordSources sources{};
        const uint8_t sets = mesh->texcoord_sets <= kMaxTexcoordSets ? mesh->texcoord_sets : kMaxTexcoordSets;
        if (from_buffers) {
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, displaced.positions ? displaced.vbo[0] : mesh->vbo_positions);
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, displaced.positions ? displaced.vbo[1] : mesh->vbo_normals);
            glNormalPointer(GL_FLOAT, 0, nullptr);
            sources.buffers = true;
            for (int u = 0; u < kMaxTexcoordSets; ++u)
                sources.buffer_names[u] = sets > 0 ? mesh->vbo_texcoords[sets > u ? u : 0] : 0;
        } else {
            if (vbo_mode) {
                glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
                glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
            }
            glVertexPointer(3, GL_FLOAT, 0, displaced.positions ? displaced.positions : mesh->positions);
            glNormalPointer(GL_FLOAT, 0, displaced.positions ? displaced.normals : mesh->normals);
            for (int u = 0; u < kMaxTexcoordSets; ++u)
                sources.arrays[u] = sets > 0 ? mesh->texcoords[sets > u ? u : 0] : nullptr;
        }

        ObjectTable* passes = nullptr;   // temporary materials of a two-pass replacement
        const Material* material = tableRecord<Material>(set.materials, scene->material[i]);
        if (material) {
            const bool split_bump = material->type == kMatTextureBump &&
                                    (caps->texture_units <= 2 || (!caps->nv_combine4 && !caps->ati_combine3));
            const bool split_add4 = material->type == kMatMultitextureAdd4 && caps->texture_units <= 3;
            if (split_bump || split_add4) {
                passes = tableCreate(static_cast<int32_t>(sizeof(Material)));
                Material* first = tableRecord<Material>(passes, tableAppend(passes));
                Material* second = tableRecord<Material>(passes, tableAppend(passes));
                *first = *material;
                *second = *material;
                if (split_bump) {
                    first->type = kMatTextureLight;
                    first->references[1] = material->references[3];
                    second->type = kMatDot3;
                } else {
                    first->type = kMatMultitextureAdd4Part1;
                    second->type = kMatMultitextureAdd4Part2;
                }
            }
            const int pass_count = passes ? 2 : 1;
            // The two passes are materials 1 and 2 of a set whose material table is the temporary one.
            SceneSet pass_set = set;
            if (passes) pass_set.materials = passes;
            for (int p = 1; p <= pass_count; ++p) {
                const uint32_t handle = passes ? static_cast<uint32_t>(p) : scene->material[i];
                applyMaterial(handle, pass_set, ti, camera_ry, camera_rz, caps, &sources);
                if (from_buffers) glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, mesh->vbo_indices);
                drawInstances(instances, mesh, from_buffers);
            }
        }

        if (passes) tableDestroy(passes);
        releaseDisplaced(&displaced);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

}   // namespace qx
