// Scene sets built by hand for the renderer tests: the eleven tables and a timeline filled
// directly, small meshes in client memory (or buffer objects), and probes of the pixels the
// offscreen context holds.
#pragma once
#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "models.h"
#include "picture_compare.h"
#include "render_gl.h"
#include "renderer.h"
#include "tables.h"
#include "test_media.h"
#include "test_support.h"
#include "textures.h"

struct HandSet {
    qx::ObjectTable* scenes = qx::tableCreate(sizeof(qx::Scene));
    qx::ObjectTable* materials = qx::tableCreate(sizeof(qx::Material));
    qx::ObjectTable* lights = qx::tableCreate(sizeof(qx::Light));
    qx::ObjectTable* texture_nodes = qx::tableCreate(sizeof(qx::TextureNode));
    qx::ObjectTable* curves = qx::tableCreate(sizeof(qx::Curve));
    qx::ObjectTable* generated = qx::tableCreate(sizeof(qx::GeneratedTexture));
    qx::ObjectTable* meshes = qx::tableCreate(sizeof(qx::Mesh));
    qx::ObjectTable* images = qx::tableCreate(sizeof(qx::ImageTexture));
    qx::ObjectTable* models = qx::tableCreate(sizeof(qx::Genmesh));
    qx::ObjectTable* texture_refs = qx::tableCreate(sizeof(qx::TextureRef));
    qx::ObjectTable* cube_maps = qx::tableCreate(sizeof(qx::CubeMap));
    qx::Timeline* timeline = static_cast<qx::Timeline*>(std::calloc(1, sizeof(qx::Timeline)));
    uint32_t track_end[qx::kTracks] = {};                      // where the next entry of a track starts
    std::vector<std::unique_ptr<std::vector<float>>> arrays;   // mesh arrays kept alive
    std::vector<std::unique_ptr<std::vector<uint32_t>>> index_arrays;

    HandSet() = default;
    HandSet(const HandSet&) = delete;
    HandSet& operator=(const HandSet&) = delete;
    ~HandSet() {
        // Render targets the renderer re-created own their pixel buffers.
        for (uint32_t p = 1; p <= images->count; ++p)
            std::free(static_cast<qx::ImageTexture*>(qx::tableGetAt(p, images))->pixels);
        for (qx::ObjectTable* t : {scenes, materials, lights, texture_nodes, curves, generated, meshes, images, models,
                                   texture_refs, cube_maps})
            qx::tableDestroy(t);
        std::free(timeline);
    }

    template <typename T>
    T* append(qx::ObjectTable* table, uint32_t* handle) {
        *handle = qx::tableAppend(table);
        T* record = static_cast<T*>(qx::tableGet(*handle, table));
        std::memset(static_cast<void*>(record), 0, sizeof(T));
        return record;
    }

    // The tables as the scene set the renderer reads.
    qx::SceneSet set() const {
        return qx::SceneSet{texture_nodes, meshes,       curves,    lights, generated, images,
                            cube_maps,     texture_refs, materials, models, scenes,    timeline};
    }

    int frame(uint32_t time, uint32_t width, uint32_t height, float aspect, qx::RenderCaps* caps) {
        return qx::renderFrame(set(), time, width, height, aspect, caps);
    }

    void draw(uint32_t scene, uint32_t time, qx::RenderCaps* caps, float ry = 0, float rz = 0) {
        qx::drawScene(static_cast<qx::Scene*>(qx::tableGet(scene, scenes)), set(), time, ry, rz, caps);
    }

    void apply(uint32_t material, uint32_t time, qx::RenderCaps* caps, const qx::TexCoordSources* sources = nullptr,
               float a = 0, float b = 0) {
        qx::applyMaterial(material, set(), time, a, b, caps, sources);
    }

    // A curve of one linear segment a * x + b, long enough for every test time.
    uint32_t linearCurve(float a, float b) {
        uint32_t h;
        qx::Curve* c = append<qx::Curve>(curves, &h);
        c->segment_count = 1;
        c->segment_kinds[0] = qx::kSegmentLinear;
        c->segment_lengths[0] = 1000000;
        c->segment_values[0][0] = a;
        c->segment_values[0][1] = b;
        c->cached_time = 0xFFFFFFFFu;
        return h;
    }

    uint32_t material(uint32_t type, float r, float g, float b, float a, std::vector<uint32_t> refs = {}) {
        uint32_t h;
        qx::Material* m = append<qx::Material>(materials, &h);
        m->type = type;
        const float colour[4] = {r, g, b, a};
        for (int c = 0; c < 4; ++c) m->params[c] = qx::paramFromFloat(colour[c]);
        for (size_t k = 0; k < refs.size() && k < 16; ++k) m->references[k] = refs[k];
        return h;
    }

    uint32_t light(const float values[9]) {
        uint32_t h;
        qx::Light* l = append<qx::Light>(lights, &h);
        for (int n = 0; n < 9; ++n) l->values[n] = qx::paramFromFloat(values[n]);
        return h;
    }

    // A 2D RGB texture of w x h texels of one colour, as an image texture; returns its handle.
    uint32_t imageTexture(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        uint32_t handle;
        qx::ImageTexture* t = append<qx::ImageTexture>(images, &handle);
        t->width = w;
        t->height = h;
        t->channels = 3;
        GLuint name;
        qx::renderGlGenTextures(1, &name);
        t->gl_texture = name;
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
        for (size_t p = 0; p < pixels.size(); p += 3) {
            pixels[p] = r;
            pixels[p + 1] = g;
            pixels[p + 2] = b;
        }
        qx::renderGlPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        qx::renderGlBindTexture(GL_TEXTURE_2D, name);
        qx::renderGlTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        qx::renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        qx::renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        qx::renderGlPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        return handle;
    }

    uint32_t textureRef(uint8_t kind, int32_t id) {
        uint32_t h;
        qx::TextureRef* r = append<qx::TextureRef>(texture_refs, &h);
        r->kind = kind;
        r->id = id;
        return h;
    }

    float* keep(std::vector<float> values) {
        arrays.push_back(std::make_unique<std::vector<float>>(std::move(values)));
        return arrays.back()->data();
    }

    // A rectangle x0..x1, y0..y1 at depth z with normals +z and `sets` coordinate sets (set k
    // holds s + k, t). screen_front: wound so that it faces the viewer under the orthographic
    // unit square (whose y axis points down); otherwise it faces +z under a perspective camera.
    void fillRect(qx::Mesh* m, float x0, float y0, float x1, float y1, float z, int sets, bool screen_front) {
        m->vertex_count = 4;
        m->positions = keep({x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z});
        m->normals = keep({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
        m->texcoord_sets = static_cast<uint8_t>(sets);
        for (int k = 0; k < sets; ++k) {
            const float o = static_cast<float>(k);
            m->texcoords[k] = keep({o, 0, 1 + o, 0, 1 + o, 1, o, 1});
        }
        index_arrays.push_back(std::make_unique<std::vector<uint32_t>>(
            screen_front ? std::vector<uint32_t>{0, 2, 1, 0, 3, 2} : std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
        m->indices = index_arrays.back()->data();
        m->index_count = 6;
    }

    uint32_t rect(float x0, float y0, float x1, float y1, float z = 0, int sets = 1, bool screen_front = true) {
        uint32_t h;
        qx::Mesh* m = append<qx::Mesh>(meshes, &h);
        fillRect(m, x0, y0, x1, y1, z, sets, screen_front);
        return h;
    }

    // Gives a mesh buffer objects holding its arrays, as the loader does in demo mode.
    void uploadBuffers(uint32_t mesh) {
        qx::Mesh* m = static_cast<qx::Mesh*>(qx::tableGet(mesh, meshes));
        const GLsizeiptr v = m->vertex_count;
        auto make = [](GLenum target, GLsizeiptr bytes, const void* data) {
            GLuint name;
            qx::renderGlGenBuffers(1, &name);
            qx::renderGlBindBuffer(target, name);
            qx::renderGlBufferData(target, bytes, data, GL_STATIC_DRAW_ARB);
            return name;
        };
        m->vbo_positions = make(GL_ARRAY_BUFFER_ARB, 12 * v, m->positions);
        for (int k = 0; k < m->texcoord_sets; ++k)
            m->vbo_texcoords[k] = make(GL_ARRAY_BUFFER_ARB, 8 * v, m->texcoords[k]);
        m->vbo_normals = make(GL_ARRAY_BUFFER_ARB, 12 * v, m->normals);
        m->vbo_indices = make(GL_ELEMENT_ARRAY_BUFFER_ARB, 4 * m->index_count, m->indices);
        qx::renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, 0);
        qx::renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }

    uint32_t scene() {
        uint32_t h;
        append<qx::Scene>(scenes, &h);
        return h;
    }

    qx::Scene* sceneRecord(uint32_t h) { return static_cast<qx::Scene*>(qx::tableGet(h, scenes)); }

    // Appends an item with constant transform (translation t, no rotation, scale 1); returns its index.
    uint32_t item(uint32_t scene_handle, uint8_t kind, uint32_t object, uint32_t material_handle, float tx = 0,
                  float ty = 0, float tz = 0) {
        qx::Scene* s = sceneRecord(scene_handle);
        const uint32_t i = s->item_count++;
        s->kind[i] = kind;
        s->object[i] = object;
        s->material[i] = material_handle;
        const float values[9] = {tx, ty, tz, 0, 0, 0, 1, 1, 1};
        for (int k = 0; k < 9; ++k) s->transform[k].words[i] = qx::paramFromFloat(values[k]);
        return i;
    }

    qx::Manipulator& manipulator(uint32_t scene_handle, uint32_t item_index, uint32_t type, std::vector<float> params) {
        qx::Scene* s = sceneRecord(scene_handle);
        qx::Manipulator& m = s->manipulators[item_index][s->manipulator_count[item_index]++];
        m.type = type;
        for (size_t p = 0; p < params.size(); ++p) m.params[p] = qx::paramFromFloat(params[p]);
        return m;
    }

    // Appends an entry to a track, indexed as the description loader indexes it (first bucket
    // is the first multiple of 100 at or after the start, last is end / 100). Returns its index.
    uint32_t entry(uint32_t track, uint32_t scene_handle, uint32_t space_before, uint32_t length,
                   uint32_t pass = qx::kPassSimple, uint8_t fov_mode = qx::kFovOrthographic, float fov = 60.0f) {
        qx::Timeline* t = timeline;
        const uint32_t i = t->entry_count[track]++;
        t->scene[track][i] = scene_handle;
        t->space_before[track][i] = space_before;
        t->length[track][i] = length;
        t->pass_type[track][i] = pass;
        t->fov_mode[track][i] = fov_mode;
        t->fov[track][i] = qx::paramFromFloat(fov);
        const float camera[6] = {0, 0, 0, 0, 0, 0};
        for (int c = 0; c < 6; ++c) t->camera[track][i][c] = qx::paramFromFloat(camera[c]);
        const uint32_t start = track_end[track];
        const uint32_t end = start + space_before + length;
        const uint32_t first = start % 100 == 0 ? start / 100 : start / 100 + 1;
        for (uint32_t k = first; k <= end / 100 && k < qx::kBuckets; ++k) t->bucket[track][k] = i;
        t->end_time[track][i] = end;
        track_end[track] = end;
        return i;
    }

    void camera(uint32_t track, uint32_t i, float tx, float ty, float tz, float rx, float ry, float rz) {
        const float values[6] = {tx, ty, tz, rx, ry, rz};
        for (int c = 0; c < 6; ++c) timeline->camera[track][i][c] = qx::paramFromFloat(values[c]);
    }

    void fog(uint32_t track, uint32_t i, int8_t mode, float start, float end, uint32_t colour_material) {
        timeline->fog_mode[track][i] = mode;
        timeline->fog[track][i][0] = qx::paramFromFloat(1.0f);
        timeline->fog[track][i][1] = qx::paramFromFloat(start);
        timeline->fog[track][i][2] = qx::paramFromFloat(end);
        timeline->fog_colour[track][i] = colour_material;
    }
};

// The whole framebuffer, top row first.
inline Picture takePicture() {
    Picture p;
    p.width = testGl()->width;
    p.height = testGl()->height;
    qx::offscreenGlReadRgb(testGl(), p.rgb);
    pictureKeepIfAsked(p);
    return p;
}

// Fresh start state for a test: the fixed initial state, black buffers, default matrices.
inline void resetGl() {
    testGl();
    glBindFramebuffer(GL_FRAMEBUFFER, testGl()->framebuffer);
    qx::renderGlViewport(0, 0, testGl()->width, testGl()->height);
    qx::rendererInitialState();
    qx::renderGlClearColor(0, 0, 0, 0);
    qx::renderGlClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    qx::renderGlMatrixMode(GL_PROJECTION);
    qx::renderGlLoadIdentity();
    qx::renderGlMatrixMode(GL_MODELVIEW);
    qx::renderGlLoadIdentity();
}

// Colour v in the framebuffer: round to nearest of v * 255.
inline int level(double v) { return static_cast<int>(v * 255.0 + 0.5); }
