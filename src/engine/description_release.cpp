// Releasing a scene set: everything its records own — images, mesh files, model arrays and
// generator states, GL textures, buffer objects and pixel buffers — then the tables themselves.
#include "render_gl.h"

#include <cstdlib>

#include "description.h"
#include "models.h"
#include "textures.h"

namespace qx {

namespace {

// The record at position p (1..count) of a table.
template <typename T>
T* recordAt(ObjectTable* table, uint32_t position) {
    return static_cast<T*>(tableGetAt(position, table));
}

void deleteTexture(uint32_t name) {
    // Name 0 stands for a texture that was never created, so callers can pass a record's field
    // without testing it.
    if (name == 0) return;
    const GLuint texture = name;
    renderGlDeleteTextures(1, &texture);
}

void deleteBuffer(uint32_t name) {
    if (name == 0) return;
    const GLuint buffer = name;
    renderGlDeleteBuffers(1, &buffer);
}

// Frees what each node owns but not the node itself, whose storage belongs to the table.
void releaseTextureNodes(ObjectTable* table) {
    for (uint32_t h = 1; h <= table->count; ++h) {
        TextureNode* node = recordAt<TextureNode>(table, h);
        deleteTexture(node->gl_texture);
        std::free(node->pixels);
    }
}

void releaseMeshes(ObjectTable* table) {
    for (uint32_t h = 1; h <= table->count; ++h) {
        Mesh* mesh = recordAt<Mesh>(table, h);
        deleteBuffer(mesh->vbo_positions);
        // Every slot is visited, whatever number of sets the mesh has; deleteBuffer passes over
        // those that hold 0.
        for (uint32_t name : mesh->vbo_texcoords) deleteBuffer(name);
        deleteBuffer(mesh->vbo_normals);
        deleteBuffer(mesh->vbo_indices);
        std::free(mesh->data);
    }
}

void releaseGenerated(ObjectTable* table) {
    for (uint32_t h = 1; h <= table->count; ++h) {
        GeneratedTexture* texture = recordAt<GeneratedTexture>(table, h);
        deleteTexture(texture->gl_texture);
        deleteBuffer(texture->pbo);
        // The amoba image is reachable only through the state, so it must be freed first. The kind
        // is tested before the cast because state is AmobaState only for kGenAmoba.
        if (texture->kind == kGenAmoba && texture->state) std::free(static_cast<AmobaState*>(texture->state)->image);
        std::free(texture->state);
    }
}

void releaseImages(ObjectTable* table) {
    for (uint32_t h = 1; h <= table->count; ++h) {
        ImageTexture* image = recordAt<ImageTexture>(table, h);
        deleteTexture(image->gl_texture);
        std::free(image->pixels);
    }
}

void releaseCubeMaps(ObjectTable* table) {
    for (uint32_t h = 1; h <= table->count; ++h) {
        CubeMap* cube = recordAt<CubeMap>(table, h);
        deleteTexture(cube->gl_texture);
        // readCubeMap frees its faces after the upload and sets them to null, so for a cube it
        // finished this loop does nothing.
        for (uint8_t* face : cube->faces) std::free(face);
    }
}

void releaseModels(ObjectTable* table) {
    for (uint32_t h = 1; h <= table->count; ++h) {
        Genmesh* model = recordAt<Genmesh>(table, h);
        // State and mesh go together in one call, since both belong to the same model record.
        releaseModel(&model->state, &model->mesh);
    }
}

}   // namespace

// Needs the GL context that owns the textures and buffers to be current. Tables that are null are
// skipped, so a partly filled set can be released too.
void releaseSceneSet(SceneSet* set) {
    if (set->texture_nodes) releaseTextureNodes(set->texture_nodes);
    if (set->meshes) releaseMeshes(set->meshes);
    if (set->generated) releaseGenerated(set->generated);
    if (set->images) releaseImages(set->images);
    if (set->cube_maps) releaseCubeMaps(set->cube_maps);
    if (set->models) releaseModels(set->models);
    // The tables go only after the passes above, which read the records inside them. Curves,
    // lights, texture references, materials and scenes have no pass of their own here: only their
    // tables are destroyed.
    ObjectTable* tables[] = {set->texture_nodes, set->meshes, set->curves,    set->lights,
                             set->generated,     set->images, set->cube_maps, set->texture_refs,
                             set->materials,     set->models, set->scenes};
    for (ObjectTable* table : tables)
        if (table) tableDestroy(table);
    // The timeline is not released here. Its pointer is carried across the reset, which clears the
    // pointers to the destroyed tables.
    Timeline* timeline = set->timeline;
    *set = SceneSet{};
    set->timeline = timeline;
}

}   // namespace qx
