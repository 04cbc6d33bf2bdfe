// Instance manipulators: grids and rows of copies, the vertex ripple, and copies placed on the
// vertices of another mesh. Types 0, 1 and 3 make transforms only; type 2 works on a per-item
// copy of the vertices.
#include "render_gl.h"

#include <cstdlib>
#include <cstring>

#include "renderer.h"
#include "renderer_local.h"

namespace qx {

namespace {

// Instances one input may make before the list reaches the cap.
uint32_t copiesAllowed(size_t inputs, uint64_t per_input) {
    // Zero inputs would divide by zero on the next line. Callers take a result of 0 as no copies
    // at all.
    if (inputs == 0 || per_input == 0) return 0;
    // The cap is shared evenly and rounded down, so inputs times the result cannot exceed it. Were
    // the cap 1000, 3 inputs would get at most 333 copies each, 999 in all. With more inputs than
    // the cap, the share is 0.
    const uint64_t room = kMaxItemInstances / inputs;
    return static_cast<uint32_t>(per_input < room ? per_input : room);
}

// Builds a three-dimensional grid of copies around each input transform. A count below 1 on any
// axis makes the product 0, so the result is an empty list, not the input unchanged.
InstanceList multiplyXyz(const float* p, InstanceList input) {
    const uint32_t gx = rendererCount(p[0]), gy = rendererCount(p[1]), gz = rendererCount(p[2]);
    InstanceList out;
    // Widened before multiplying so that the product of the counts is not cut to 32 bits.
    const uint64_t per_input = static_cast<uint64_t>(gx) * gy * gz;
    const uint32_t allowed = copiesAllowed(input.size(), per_input);
    if (allowed == 0) return out;
    out.reserve(static_cast<size_t>(allowed) * input.size());
    for (const InstanceTransform& in : input) {
        uint32_t made = 0;
        for (uint32_t i = 0; i < gx && made < allowed; ++i) {
            const float fi = static_cast<float>(i);
            for (uint32_t j = 0; j < gy && made < allowed; ++j) {
                const float fj = static_cast<float>(j);
                // The z index runs fastest and made counts across all three loops, so a capped
                // grid loses its highest x layers first. A 2 by 2 by 3 grid allowed 7 copies gets
                // the full layer i = 0 (6 copies) and then only (1, 0, 0).
                for (uint32_t k = 0; k < gz && made < allowed; ++k, ++made) {
                    const float fk = static_cast<float>(k);
                    InstanceTransform t = in;
                    t.tx += p[3] * fi;
                    t.ty += p[4] * fj;
                    t.tz += p[5] * fk;
                    t.rx += p[6] * fi;
                    t.ry += p[7] * fj;
                    t.rz += p[8] * fk;
                    // Scale steps are added, not multiplied: a scale of 1 with a step of 0.5 gives
                    // 1, 1.5, 2.
                    t.sx += p[9] * fi;
                    t.sy += p[10] * fj;
                    t.sz += p[11] * fk;
                    out.push_back(t);
                }
            }
        }
    }
    return out;
}

// Makes a single row: one index drives all nine steps, so copies can move, turn and grow together.
// Copy 0 equals its input.
InstanceList multiplyX(const float* p, InstanceList input) {
    const uint32_t allowed = copiesAllowed(input.size(), rendererCount(p[0]));
    InstanceList out;
    out.reserve(static_cast<size_t>(allowed) * input.size());
    for (const InstanceTransform& in : input) {
        for (uint32_t i = 0; i < allowed; ++i) {
            const float fi = static_cast<float>(i);
            InstanceTransform t = in;
            t.tx += fi * p[1];
            t.ty += fi * p[2];
            t.tz += fi * p[3];
            t.rx += fi * p[4];
            t.ry += fi * p[5];
            t.rz += fi * p[6];
            t.sx += fi * p[7];
            t.sy += fi * p[8];
            t.sz += fi * p[9];
            out.push_back(t);
        }
    }
    return out;
}

// Displaces every coordinate of the item's vertex copy along its own axis and recomputes the
// normals from the result; streams both to buffer objects in buffer-object mode.
void ripple(const float* p, const Mesh* mesh, DisplacedCopies* displaced, bool buffer_objects) {
    if (!mesh || !displaced || !mesh->positions) return;
    const size_t floats = static_cast<size_t>(mesh->vertex_count) * 3;
    // The copy is taken from the mesh only once. A later call with the same DisplacedCopies
    // displaces the already displaced vertices, so ripples accumulate.
    if (!displaced->positions) {
        // The extra float keeps the size above zero for a mesh without vertices, so a null result
        // can only mean failure.
        displaced->positions = static_cast<float*>(std::malloc(floats * sizeof(float) + sizeof(float)));
        displaced->normals = static_cast<float*>(std::calloc(floats + 1, sizeof(float)));
        if (!displaced->positions || !displaced->normals) {
            std::free(displaced->positions);
            std::free(displaced->normals);
            // Both pointers go back to null so that a later call tries the allocation again.
            displaced->positions = displaced->normals = nullptr;
            return;
        }
        std::memcpy(displaced->positions, mesh->positions, floats * sizeof(float));
        if (buffer_objects) renderGlGenBuffers(2, displaced->vbo);
    }
    const float phase = static_cast<float>(p[0] * kRadiansToSteps);
    const float wave = static_cast<float>(p[2] * kRadiansToSteps);
    const float amplitude = p[1];
    float* v = displaced->positions;
    for (size_t c = 0; c < floats; ++c) v[c] = v[c] + amplitude * cosLookup(rendererCosIndex(phase + wave * v[c]));
    // This Mesh borrows the displaced arrays, so the normals are worked out from the rippled
    // positions while the shared mesh keeps its own pointers.
    Mesh copy = *mesh;
    copy.positions = displaced->positions;
    copy.normals = displaced->normals;
    computeMeshNormals(&copy);
    if (buffer_objects && displaced->vbo[0] != 0) {
        const GLsizeiptrARB bytes = static_cast<GLsizeiptrARB>(floats * sizeof(float));
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, displaced->vbo[0]);
        renderGlBufferData(GL_ARRAY_BUFFER_ARB, bytes, displaced->positions, GL_STREAM_DRAW_ARB);
        // The normals buffer is still bound to GL_ARRAY_BUFFER_ARB on return.
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, displaced->vbo[1]);
        renderGlBufferData(GL_ARRAY_BUFFER_ARB, bytes, displaced->normals, GL_STREAM_DRAW_ARB);
    }
}

InstanceList placeOnModel(const float* p, const Mesh* reference, InstanceList input) {
    if (!reference || !reference->positions) return input;
    // The GL matrix stack serves as a calculator here, so the modelview matrix mode must be
    // current. Starting from identity keeps the caller's matrix out of the result.
    renderGlPushMatrix();
    renderGlLoadIdentity();
    renderGlTranslatef(p[0], p[1], p[2]);
    renderGlRotatef(p[3], 1.0f, 0.0f, 0.0f);
    renderGlRotatef(p[4], 0.0f, 1.0f, 0.0f);
    renderGlRotatef(p[5], 0.0f, 0.0f, 1.0f);
    // GL applies the last call first: a vertex is scaled, turned about Z, Y and X, then moved.
    // Without rotation, scale 2 and offset 10 take x = 1 to 12.
    renderGlScalef(p[6], p[7], p[8]);
    const uint32_t allowed = copiesAllowed(input.size(), reference->vertex_count);
    // Must run before the pop, because transformPoints reads the matrix back from GL.
    const std::vector<float> points = transformPoints(reference->positions, allowed);
    renderGlPopMatrix();
    InstanceList out;
    out.reserve(static_cast<size_t>(allowed) * input.size());
    for (const InstanceTransform& in : input) {
        for (uint32_t k = 0; k < allowed; ++k) {
            InstanceTransform t = in;
            // Only the position changes; each copy keeps its input's rotation and scale.
            t.tx += points[3 * k];
            t.ty += points[3 * k + 1];
            t.tz += points[3 * k + 2];
            out.push_back(t);
        }
    }
    return out;
}

}   // namespace

std::vector<float> transformPoints(const float* points, uint32_t count) {
    GLfloat m[16];
    renderGlGetFloatv(GL_MODELVIEW_MATRIX, m);
    std::vector<float> out(static_cast<size_t>(count) * 3);
    for (uint32_t k = 0; k < count; ++k) {
        const float x = points[3 * k], y = points[3 * k + 1], z = points[3 * k + 2];
        // GL stores matrices by column, so the translation sits in elements 12 to 14. The bottom
        // row is ignored, which suits matrices without a projection.
        out[3 * k] = m[0] * x + m[4] * y + m[8] * z + m[12];
        out[3 * k + 1] = m[1] * x + m[5] * y + m[9] * z + m[13];
        out[3 * k + 2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    }
    return out;
}

InstanceList applyManipulator(uint32_t type, const float* params, const Mesh* item_mesh, DisplacedCopies* displaced,
                              bool buffer_objects, const Mesh* reference, InstanceList input) {
    switch (type) {
        case kManipulatorXyz: return multiplyXyz(params, std::move(input));
        case kManipulatorX: return multiplyX(params, std::move(input));
        // The ripple changes vertices, not instances, so the list is returned as it came.
        case kManipulatorRippler: ripple(params, item_mesh, displaced, buffer_objects); return input;
        case kManipulatorPlacer: return placeOnModel(params, reference, std::move(input));
        default:   // no defined effect: the list passes through
            return input;
    }
}

}   // namespace qx
