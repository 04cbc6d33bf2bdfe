// Render GL, shader kind: a state tracker for the fixed-function state the engine uses —
// switches, the current colour, light 1 with colour material, fog, three matrix stacks (one
// texture stack per unit), four texture units with their environments, combiners and
// coordinate generation, client arrays and buffer objects, polygon mode — drawing each
// glDrawElements with a program generated for that state (cached by its key). Only OpenGL ES
// 2.0 entry points are called. Client memory arrays and indices are streamed into buffer
// objects; a shadow copy of every buffer keeps indices and vertices readable on the CPU (the
// number of vertices to stream, wireframe edges, 16-bit copies, wide lines' quads).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "log.h"
#include "render_gl_shader_local.h"
#include "renderer.h"

namespace qx {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Also the array size of every MatrixStack, so the two limits below must not exceed it.
constexpr int kModelviewDepth = 32;
// Entries including the bottom one: 4 allow three pushes.
constexpr int kProjectionDepth = 4;
constexpr int kTextureDepth = 4;

// Element (row, col) lies at m[col * 4 + row], so a translation sits in m[12] to m[14]. This is
// the layout of glLoadMatrixf and glUniformMatrix4fv, and matrices are copied in and uploaded
// without transposing.
struct Matrix {
    GLfloat m[16];   // column-major
};

constexpr Matrix kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Never empty: depth 0 is the bottom entry, which state() sets to the identity. All stacks share
// one array size, and stackLimit applies the smaller limits of the projection and texture stacks.
struct MatrixStack {
    Matrix entries[kModelviewDepth];
    int depth;   // index of the top entry
};

// A client array as the last *Pointer call set it.
struct ArraySource {
    bool enabled;
    GLint size;
    GLenum type;
    GLsizei stride;
    const void* pointer;   // an offset when buffer is not 0
    GLuint buffer;         // array buffer bound when the pointer was set
    bool streamed;         // uploaded into the slot's stream buffer since the pointer was set
    // Vertices in that upload; a draw that needs another number uploads the array again.
    GLsizei streamed_vertices;
};

// One texture unit's share of the state. The coordinate array is reached through client_active and
// the rest through active, as in GL, so the two selectors may point at different units.
struct TexUnit {
    // With both on, the cube map wins (see programKey).
    bool enable_2d, enable_cube;
    bool gen[3];   // S, T, R
    GLenum gen_mode[3];
    GLenum env_mode;
    GLenum combine_rgb, combine_alpha;
    // Four arguments per combiner; the last exists for GL_COMBINE4_NV.
    GLenum source_rgb[4], operand_rgb[4], source_alpha[4], operand_alpha[4];
    GLfloat env_color[4];
    GLuint bound_2d, bound_cube;
    MatrixStack* texture;   // the unit's texture matrix stack
    ArraySource coords;
};

// Everything the tracker remembers between calls. Setters mostly just store here, and a draw turns
// the stored state into a program key, uniforms and attribute pointers. It lives on the heap from
// the first use until shaderRelease.
struct ShaderState {
    bool ready;   // GL objects made
    bool desktop, es3, uint_indices;
    GLfloat line_width_max;   // widest line the context draws itself
    bool line_quads_always;   // every line wider than a pixel becomes triangles (QX_SHADER_LINE_QUADS)
    // switches
    bool lighting, light1, normalize, color_material, fog, line_mode, cull_face;
    GLfloat line_width;   // as last asked for
    GLint viewport[4];
    GLenum fog_mode;
    GLfloat fog_color[4], fog_density, fog_start, fog_end;
    GLfloat color[4];
    GLfloat light_position[4], light_ambient[4], light_diffuse[4];
    // matrices
    MatrixStack modelview, projection, textures[kShaderUnits];
    GLenum matrix_mode;
    // units
    TexUnit units[kShaderUnits];
    // Units chosen by shaderActiveTexture and shaderClientActiveTexture, as indices from 0 rather
    // than GL enums.
    int active, client_active;
    // buffers
    GLuint array_buffer, element_buffer, unpack_buffer;
    std::unordered_map<GLuint, std::vector<uint8_t>> buffer_shadow;   // every buffer's contents
    std::unordered_map<GLuint, uint8_t> texture_base;                  // ShaderBase of each texture
    // Kept so that convertPixels can work out the padding of source rows and shaderTexImage2D can
    // put the setting back after its own uploads.
    GLint unpack_alignment;
    ArraySource vertices, normals;
    // drawing
    GLuint stream[2 + kShaderUnits];   // one stream buffer per attribute
    // Takes indices from client memory, wireframe edges and 16-bit copies.
    GLuint stream_elements;
    GLuint stream_lines;   // wide lines' quads, their attributes interleaved
    // Which attribute arrays are on in GL, so that a draw switches only those that change.
    bool attrib_enabled[2 + kShaderUnits];
    // Programs by the raw bytes of their key. An unordered_map never moves its elements, so
    // pointers to them stay good as it grows.
    std::unordered_map<std::string, ShaderProgram> programs;
    ShaderProgramKey last_key;
    // Points into programs; null until the first lookup.
    const ShaderProgram* last_program;
    // the index cache: the last index source read on the CPU, its largest index
    const void* max_source;
    GLuint max_buffer;
    // Set to -1 to empty the cache: a draw with a count of 0 or below returns early, so -1 matches
    // none.
    GLsizei max_count;
    GLuint max_index;
    // The scratch vectors are members so that their memory is reused from draw to draw.
    std::vector<GLuint> scratch_indices;
    std::vector<uint16_t> scratch_short;
    std::vector<uint8_t> scratch_pixels;
    std::vector<GLfloat> scratch_corners;
    // One flag for each message that is logged once per state.
    bool told_lines, told_quads, told_indices, told_pbo;
};

ShaderState* shader_state = nullptr;   // made on first use, freed by shaderRelease

// Makes the tracker on first use with the initial values GL prescribes, so code that relies on
// GL's defaults behaves the same here. It makes no GL call; whatever needs the context waits for
// ensureReady.
ShaderState* state() {
    ShaderState*& s = shader_state;
    if (!s) {
        // The braces zero every plain member; the lines below set just the defaults that are not
        // zero.
        s = new ShaderState{};
        s->fog_mode = GL_EXP;
        s->fog_density = 1.0f;
        s->fog_end = 1.0f;
        for (int c = 0; c < 4; ++c) s->color[c] = 1.0f;
        // Gives (0, 0, 1, 0), a directional light along the z axis, since w stays 0.
        s->light_position[2] = 1.0f;
        s->light_ambient[3] = s->light_diffuse[3] = 1.0f;
        s->modelview.entries[0] = kIdentity;
        s->projection.entries[0] = kIdentity;
        s->matrix_mode = GL_MODELVIEW;
        s->unpack_alignment = 4;
        // One pixel is assumed until ensureReady has asked the context for its limit.
        s->line_width_max = 1.0f;
        s->line_width = 1.0f;
        for (int i = 0; i < kShaderUnits; ++i) {
            TexUnit& u = s->units[i];
            s->textures[i].entries[0] = kIdentity;
            u.texture = &s->textures[i];
            u.gen_mode[0] = u.gen_mode[1] = u.gen_mode[2] = GL_EYE_LINEAR;
            u.env_mode = GL_MODULATE;
            u.combine_rgb = u.combine_alpha = GL_MODULATE;
            // The fourth argument starts as GL_ZERO seen through a one-minus operand, so it counts
            // as 1 - 0 = 1. In a sum of two products, a0 * a1 + a2 * a3, it leaves a2 unchanged.
            const GLenum sources[4] = {GL_TEXTURE, GL_PREVIOUS_ARB, GL_CONSTANT_ARB, GL_ZERO};
            for (int k = 0; k < 4; ++k) {
                u.source_rgb[k] = u.source_alpha[k] = sources[k];
                u.operand_rgb[k] = k < 2 ? GL_SRC_COLOR : k == 2 ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
                u.operand_alpha[k] = k < 3 ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
            }
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Matrices, computed as the fixed-function pipeline computes them on the CPU
// ---------------------------------------------------------------------------------------------

float& at(Matrix& m, int row, int col) { return m.m[col * 4 + row]; }
float at(const Matrix& m, int row, int col) { return m.m[col * 4 + row]; }

// Returns a * b by value, so the result may be assigned to either operand. Applied to a column
// vector, b acts first and then a.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix p;
    for (int i = 0; i < 4; ++i) {
        const float a0 = at(a, i, 0), a1 = at(a, i, 1), a2 = at(a, i, 2), a3 = at(a, i, 3);
        for (int j = 0; j < 4; ++j)
            at(p, i, j) = a0 * at(b, 0, j) + a1 * at(b, 1, j) + a2 * at(b, 2, j) + a3 * at(b, 3, j);
    }
    return p;
}

// The stack that matrix calls act on. In GL_TEXTURE mode it belongs to the active unit, so
// shaderActiveTexture also redirects matrix calls. Any mode other than projection and texture
// means the modelview.
MatrixStack& currentStack() {
    ShaderState* s = state();
    switch (s->matrix_mode) {
        case GL_PROJECTION: return s->projection;
        case GL_TEXTURE: return s->textures[s->active];
        default: return s->modelview;
    }
}

// A reference to the current top entry. A push, a pop, a mode change or, in texture mode, a unit
// change makes another entry the top, so it should not be held across those.
Matrix& top() {
    MatrixStack& stack = currentStack();
    return stack.entries[stack.depth];
}

// Number of entries the current stack may use, the bottom one included.
int stackLimit() {
    const GLenum mode = state()->matrix_mode;
    return mode == GL_PROJECTION ? kProjectionDepth : mode == GL_TEXTURE ? kTextureDepth : kModelviewDepth;
}

// Multiplies on the right as GL does, so the transformation given last is the first one applied to
// a vertex.
void multiplyTop(const Matrix& m) { top() = multiply(top(), m); }

// Builds the rotation of glRotatef. An axis along x, y or z gets its own branch, which looks at
// the sign alone and leaves the other elements exactly 0 and 1. For example, 90 degrees about +z
// gives element (1, 0) = 1, turning the x axis into the y axis, and about -z it gives -1.
Matrix rotation(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) {
    const float s = static_cast<float>(std::sin(degrees * kPi / 180.0));
    const float c = static_cast<float>(std::cos(degrees * kPi / 180.0));
    Matrix m = kIdentity;
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        at(m, 0, 0) = c;
        at(m, 1, 1) = c;
        at(m, 0, 1) = z < 0.0f ? s : -s;
        at(m, 1, 0) = z < 0.0f ? -s : s;
    } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
        at(m, 0, 0) = c;
        at(m, 2, 2) = c;
        at(m, 0, 2) = y < 0.0f ? -s : s;
        at(m, 2, 0) = y < 0.0f ? s : -s;
    } else if (y == 0.0f && z == 0.0f && x != 0.0f) {
        at(m, 1, 1) = c;
        at(m, 2, 2) = c;
        at(m, 1, 2) = x < 0.0f ? s : -s;
        at(m, 2, 1) = x < 0.0f ? -s : s;
    } else {
        // A general axis is normalised first: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
        const float length = std::sqrt(x * x + y * y + z * z);
        // An axis this short, zero included, has no usable direction, so the result is the
        // identity and nothing turns.
        if (length <= 1.0e-4f) return m;
        x /= length;
        y /= length;
        z /= length;
        // The usual axis-angle formula. At 180 degrees c is -1 and one_c is 2, so with the axis
        // (0, 0.6, 0.8) element (1, 1) is 2 * 0.36 - 1 = -0.28.
        const float one_c = 1.0f - c;
        at(m, 0, 0) = one_c * x * x + c;
        at(m, 0, 1) = one_c * x * y - z * s;
        at(m, 0, 2) = one_c * z * x + y * s;
        at(m, 1, 0) = one_c * x * y + z * s;
        at(m, 1, 1) = one_c * y * y + c;
        at(m, 1, 2) = one_c * y * z - x * s;
        at(m, 2, 0) = one_c * z * x - y * s;
        at(m, 2, 1) = one_c * y * z + x * s;
        at(m, 2, 2) = one_c * z * z + c;
    }
    return m;
}

// The normal matrix: the transposed inverse of the modelview's upper 3 x 3 (identity when it
// has no inverse).
void normalMatrix(const Matrix& in, GLfloat out[9]) {
    // Positive and negative terms of the determinant are summed apart and joined once at the end,
    // which keeps rounding errors smaller than mixing signs along the way.
    float pos = 0.0f, neg = 0.0f;
    const float terms[6] = {at(in, 0, 0) * at(in, 1, 1) * at(in, 2, 2),  at(in, 1, 0) * at(in, 2, 1) * at(in, 0, 2),
                            at(in, 2, 0) * at(in, 0, 1) * at(in, 1, 2),  -at(in, 2, 0) * at(in, 1, 1) * at(in, 0, 2),
                            -at(in, 1, 0) * at(in, 0, 1) * at(in, 2, 2), -at(in, 0, 0) * at(in, 2, 1) * at(in, 1, 2)};
    for (float t : terms) (t >= 0.0f ? pos : neg) += t;
    float det = pos + neg;
    float inv[3][3];
    // Below this the matrix counts as singular and dividing would overflow or blow up the normals.
    // The determinant grows with the cube of a uniform scale, so a scale of 1e-9 gives 1e-27 and
    // falls here.
    if (std::fabs(det) < 1e-25f) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) inv[r][c] = r == c ? 1.0f : 0.0f;
    } else {
        // From here det holds the reciprocal, and each element below is a cofactor times it. For a
        // scale of (2, 1, 1) the determinant is 2 and inv[0][0] is 1 * 0.5 = 0.5, so normals
        // shrink along x where positions stretch.
        det = 1.0f / det;
        inv[0][0] = (at(in, 1, 1) * at(in, 2, 2) - at(in, 2, 1) * at(in, 1, 2)) * det;
        inv[0][1] = -(at(in, 0, 1) * at(in, 2, 2) - at(in, 2, 1) * at(in, 0, 2)) * det;
        inv[0][2] = (at(in, 0, 1) * at(in, 1, 2) - at(in, 1, 1) * at(in, 0, 2)) * det;
        inv[1][0] = -(at(in, 1, 0) * at(in, 2, 2) - at(in, 2, 0) * at(in, 1, 2)) * det;
        inv[1][1] = (at(in, 0, 0) * at(in, 2, 2) - at(in, 2, 0) * at(in, 0, 2)) * det;
        inv[1][2] = -(at(in, 0, 0) * at(in, 1, 2) - at(in, 1, 0) * at(in, 0, 2)) * det;
        inv[2][0] = (at(in, 1, 0) * at(in, 2, 1) - at(in, 2, 0) * at(in, 1, 1)) * det;
        inv[2][1] = -(at(in, 0, 0) * at(in, 2, 1) - at(in, 2, 0) * at(in, 0, 1)) * det;
        inv[2][2] = (at(in, 0, 0) * at(in, 1, 1) - at(in, 1, 0) * at(in, 0, 1)) * det;
    }
    // Column-major 3 x 3 of the transpose: element (row r, column c) = inv[c][r].
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out[c * 3 + r] = inv[c][r];
}

// ---------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------

bool hasExtension(const char* name) {
    // Null when the context refuses the query, as desktop core profiles do; the extension then
    // counts as absent.
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const size_t length = std::strlen(name);
    // A hit counts only as a whole word, bounded by a space or an end of the string. Otherwise
    // GL_EXT_texture would be found inside GL_EXT_texture3D. After a false hit the search goes on
    // one character further.
    for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0)) return true;
    return false;
}

// The part of start-up that needs a current context: learns what it can do and makes the stream
// buffers. It runs once per state, from whichever comes first of the feature query, a line width
// or a draw.
void ensureReady() {
    ShaderState* s = state();
    if (s->ready) return;
    s->ready = true;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // ES contexts must begin their version string with "OpenGL ES"; desktop ones begin with the
    // number.
    const bool es = version && std::strncmp(version, "OpenGL ES", 9) == 0;
    s->desktop = !es;
    // "OpenGL ES " is ten characters long, so character 10 is the major version, '3' in "OpenGL ES
    // 3.0".
    s->es3 = es && std::strlen(version) > 10 && version[10] >= '3';
    // 32-bit indices are core on the desktop and in ES 3 but an extension in ES 2.0. Without them
    // shaderDrawElements makes 16-bit copies.
    s->uint_indices = s->desktop || s->es3 || hasExtension("GL_OES_element_index_uint");
    // Both ends start at 1 so that a failed query leaves a limit of one pixel, which every context
    // can draw.
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    s->line_width_max = range[1];
    const char* quads = std::getenv("QX_SHADER_LINE_QUADS");
    s->line_quads_always = quads && std::strcmp(quads, "1") == 0;
    // Takes over the viewport already in force, so line quads get the right size even if
    // shaderViewport is never called.
    glGetIntegerv(GL_VIEWPORT, s->viewport);
    // One buffer per attribute slot: 0 for positions, 1 for normals and 2 + i for the coordinates
    // of unit i.
    glGenBuffers(2 + kShaderUnits, s->stream);
    glGenBuffers(1, &s->stream_elements);
    glGenBuffers(1, &s->stream_lines);
}

// Answers for the tracker rather than the driver: combiners, dot3 and cube maps are reported
// because the generated programs carry them out, whatever extensions the context lists.
void shaderFeaturesQuery(GlFeatures* f) {
    ensureReady();
    const ShaderState* s = state();
    *f = GlFeatures{};
    f->vbo = true;
    f->pbo = false;   // pixels are uploaded from memory
    f->version_2_1 = false;
    // ES 2.0 alone restricts textures whose sides are not powers of two, so there the extension
    // decides.
    f->npot = s->desktop || s->es3 || hasExtension("GL_OES_texture_npot");
    f->dot3 = true;
    f->cube_map = true;
    f->compression = false;
    f->nv_combine4 = true;
    f->ati_combine3 = true;
    // Stays 0 if the query fails.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    f->max_texture_units = units;
}

bool shaderUsable(const char** why) {
#if !defined(__EMSCRIPTEN__)
    // GLEW leaves these null on a driver older than OpenGL 2.0. The browser build links them
    // directly, so it has nothing to test.
    if (!glCreateShader || !glCreateProgram || !glVertexAttribPointer || !glGenBuffers || !glActiveTexture) {
        if (why) *why = "OpenGL has no shading language (OpenGL 2.0), which the shader renderer needs";
        return false;
    }
#endif
    (void)why;
    return true;
}

// Frees what this kind made for itself, programs and stream buffers. Textures and buffers
// generated for the engine stay the engine's to delete. It needs the context still current, so it
// goes before the context does.
void shaderRelease() {
    ShaderState* s = state();
    // Nothing has been made in GL yet, so there is nothing to delete, and the tracked state is
    // kept.
    if (!s->ready) return;
    for (auto& entry : s->programs)
        if (entry.second.program) glDeleteProgram(entry.second.program);
    glDeleteBuffers(2 + kShaderUnits, s->stream);
    glDeleteBuffers(1, &s->stream_elements);
    glDeleteBuffers(1, &s->stream_lines);
    // Drops the buffer shadows, the program cache and all tracked settings together, which also
    // retires last_program.
    delete s;
    shader_state = nullptr;   // the next call starts from a fresh state (a new context)
}

// ---------------------------------------------------------------------------------------------
// Switches and fixed state
// ---------------------------------------------------------------------------------------------

// Switches GL itself keeps in ES; the rest are the tracker's.
bool passThrough(GLenum cap) { return cap == GL_DEPTH_TEST || cap == GL_BLEND; }

// Fixed-function switches are recorded without a GL call, because ES 2.0 does not know them and
// would raise an error. They take effect when programKey reads them at the next draw.
void setSwitch(GLenum cap, bool on) {
    ShaderState* s = state();
    // Texture and coordinate generation switches belong to the active unit; the others are global.
    TexUnit& u = s->units[s->active];
    switch (cap) {
        case GL_LIGHTING: s->lighting = on; break;
        case GL_LIGHT1: s->light1 = on; break;
        case GL_NORMALIZE: s->normalize = on; break;
        case GL_COLOR_MATERIAL: s->color_material = on; break;
        case GL_FOG: s->fog = on; break;
        case GL_TEXTURE_2D: u.enable_2d = on; break;
        case GL_TEXTURE_CUBE_MAP_ARB: u.enable_cube = on; break;
        case GL_TEXTURE_GEN_S: u.gen[0] = on; break;
        case GL_TEXTURE_GEN_T: u.gen[1] = on; break;
        case GL_TEXTURE_GEN_R: u.gen[2] = on; break;
        // Recorded as well as passed on, because drawLineQuads turns culling off for its draw and
        // must know whether to turn it on again.
        case GL_CULL_FACE:
            s->cull_face = on;
            if (on)
                glEnable(cap);
            else
                glDisable(cap);
            break;
        default:
            if (passThrough(cap)) {
                if (on)
                    glEnable(cap);
                else
                    glDisable(cap);
            }
            break;
    }
}

void shaderEnable(GLenum cap) { setSwitch(cap, true); }
void shaderDisable(GLenum cap) { setSwitch(cap, false); }
// A hint never changes what has to be drawn, so ignoring it is allowed.
void shaderHint(GLenum, GLenum) {}
void shaderDepthFunc(GLenum func) { glDepthFunc(func); }
// ES 2.0 has no glShadeModel, so the mode is taken and dropped.
void shaderShadeModel(GLenum) {}
void shaderBlendFunc(GLenum source, GLenum destination) { glBlendFunc(source, destination); }

// ES 2.0 has no glPolygonMode, so the mode is just remembered and shaderDrawElements turns
// triangles into edge lines. The face is ignored: both sides change together. Any mode but GL_LINE
// draws filled.
void shaderPolygonMode(GLenum, GLenum mode) {
    ShaderState* s = state();
    s->line_mode = mode == GL_LINE;
    if (s->line_mode && !s->told_lines) {
        s->told_lines = true;
        logLine("Shader renderer: wireframe polygons are drawn as lines along their triangles' edges.");
    }
}

// The width in whole pixels at which lines are drawn as two triangles each, or 0 when the
// context draws them itself: those wider than it can draw (WebGL: one pixel), or with the
// switch on every one wider than a pixel. Widths round as non-antialiased lines' do.
GLfloat lineQuadWidth() {
    // With a limit of 1, a width of 2.6 gives 3 and 1.4 gives 0, since it rounds to one pixel.
    // With a limit of 10, 2.6 also gives 0 unless the switch is on.
    const ShaderState* s = state();
    const GLfloat pixels = std::nearbyint(s->line_width);
    if (pixels < 2.0f || (!s->line_quads_always && s->line_width <= s->line_width_max)) return 0.0f;
    return pixels;
}

void shaderLineWidth(GLfloat width) {
    // The limit used below comes from the context, so start-up has to be done first.
    ensureReady();
    ShaderState* s = state();
    // Written as a negation so that NaN is refused too.
    if (!(width > 0.0f)) return;   // GL refuses widths of 0 and below
    s->line_width = width;
    // Quads carry their width as a uniform, so GL's own line width is left alone.
    if (lineQuadWidth() > 0.0f) return;
    // Widths that round to one pixel but exceed the limit are cut to it: 1.4 is sent as 1 where 1
    // is the limit.
    glLineWidth(width < s->line_width_max ? width : s->line_width_max);
}

// The colour reaches the program as a uniform at each draw. The tracker has no colour array, so
// one draw has one colour.
void shaderColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    GLfloat* c = state()->color;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void shaderColorMaterial(GLenum, GLenum) {}   // front, ambient and diffuse: the only set-up used

// Light 1 is the single light tracked; values for any other light are dropped.
void shaderLightfv(GLenum light, GLenum pname, const GLfloat* v) {
    ShaderState* s = state();
    if (light != GL_LIGHT1) return;
    switch (pname) {
        case GL_POSITION: {
            // Stored in eye coordinates, through the modelview matrix of the moment.
            const Matrix& m = s->modelview.entries[s->modelview.depth];
            // Later modelview changes do not move the light, so it has to be set again after the
            // camera moves. Under a translation of (0, 0, -5) the position (0, 0, 0, 1) is stored
            // as (0, 0, -5, 1), while a directional light, with w = 0, ignores the translation.
            for (int r = 0; r < 4; ++r)
                s->light_position[r] =
                    at(m, r, 0) * v[0] + at(m, r, 1) * v[1] + at(m, r, 2) * v[2] + at(m, r, 3) * v[3];
            break;
        }
        case GL_AMBIENT: std::memcpy(s->light_ambient, v, sizeof s->light_ambient); break;
        case GL_DIFFUSE: std::memcpy(s->light_diffuse, v, sizeof s->light_diffuse); break;
        default: break;
    }
}

// Stores scalar fog values; the colour has four components and goes through shaderFogfv.
void shaderFogf(GLenum pname, GLfloat value) {
    ShaderState* s = state();
    switch (pname) {
        // GL enums are small enough for a float to hold exactly, so the round trip loses nothing.
        case GL_FOG_MODE: s->fog_mode = static_cast<GLenum>(value); break;
        case GL_FOG_DENSITY: s->fog_density = value; break;
        case GL_FOG_START: s->fog_start = value; break;
        case GL_FOG_END: s->fog_end = value; break;
        default: break;
    }
}

void shaderFogi(GLenum pname, GLint value) {
    if (pname == GL_FOG_MODE)
        state()->fog_mode = static_cast<GLenum>(value);
    else
        shaderFogf(pname, static_cast<GLfloat>(value));
}

void shaderFogfv(GLenum pname, const GLfloat* values) {
    // Any other name has a single value, so its first float is enough.
    if (pname != GL_FOG_COLOR) return shaderFogf(pname, values[0]);
    // Clamped to 0..1 as GL does with a fog colour: 1.3 is stored as 1.
    for (int c = 0; c < 4; ++c) state()->fog_color[c] = values[c] < 0.0f ? 0.0f : values[c] > 1.0f ? 1.0f : values[c];
}

// ---------------------------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------------------------

void shaderMatrixMode(GLenum mode) { state()->matrix_mode = mode; }
void shaderLoadIdentity() { top() = kIdentity; }
// Takes 16 floats, column by column, and replaces the top entry alone.
void shaderLoadMatrixf(const GLfloat* m) { std::memcpy(top().m, m, sizeof(Matrix)); }

void shaderPushMatrix() {
    MatrixStack& stack = currentStack();
    // In projection mode the limit is 4, so pushes succeed at depths 0, 1 and 2, and at depth 3
    // the push is ignored.
    if (stack.depth + 1 >= stackLimit()) return;   // stack overflow: GL ignores the push
    // The new top starts as a copy, so transformations go on from the current matrix until the pop
    // brings the old one back.
    stack.entries[stack.depth + 1] = stack.entries[stack.depth];
    ++stack.depth;
}

void shaderPopMatrix() {
    MatrixStack& stack = currentStack();
    // The bottom entry cannot be popped; GL too leaves the stack alone on underflow.
    if (stack.depth > 0) --stack.depth;
}

// Multiplying by a translation changes the last column alone, so it is done in place. Each line
// reads just its own row, so the order of the lines does not matter. After a scale by 2,
// translating by (1, 0, 0) adds 2 to m[12].
void shaderTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    Matrix& m = top();
    m.m[12] = m.m[0] * x + m.m[4] * y + m.m[8] * z + m.m[12];
    m.m[13] = m.m[1] * x + m.m[5] * y + m.m[9] * z + m.m[13];
    m.m[14] = m.m[2] * x + m.m[6] * y + m.m[10] * z + m.m[14];
    m.m[15] = m.m[3] * x + m.m[7] * y + m.m[11] * z + m.m[15];
}

// An angle of 0 would multiply by the identity and is skipped.
void shaderRotatef(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) {
    if (degrees != 0.0f) multiplyTop(rotation(degrees, x, y, z));
}

// Multiplying by a scale just scales the first three columns, one factor each; the translation
// column stays as it is.
void shaderScalef(GLfloat x, GLfloat y, GLfloat z) {
    Matrix& m = top();
    for (int r = 0; r < 4; ++r) {
        m.m[r] *= x;
        m.m[4 + r] *= y;
        m.m[8 + r] *= z;
    }
}

void shaderOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    // An empty range would divide by zero. GL reports an error for it and leaves the matrix
    // unchanged.
    if (l == r || b == t || n == f) return;
    const float left = static_cast<float>(l), right = static_cast<float>(r), bottom = static_cast<float>(b),
                top_ = static_cast<float>(t), near_ = static_cast<float>(n), far_ = static_cast<float>(f);
    Matrix m = kIdentity;
    // With left 0 and right 640 this is 2 / 640 = 0.003125 and the offset below is -1, so x = 0
    // lands on -1 and x = 640 on 1.
    at(m, 0, 0) = 2.0f / (right - left);
    at(m, 0, 3) = -(right + left) / (right - left);
    at(m, 1, 1) = 2.0f / (top_ - bottom);
    at(m, 1, 3) = -(top_ + bottom) / (top_ - bottom);
    at(m, 2, 2) = -2.0f / (far_ - near_);
    at(m, 2, 3) = -(far_ + near_) / (far_ - near_);
    // Like glOrtho it multiplies the current matrix instead of replacing it, so callers usually
    // load the identity first.
    multiplyTop(m);
}

// The matrices are ours; any other value (the clear colour, a range) is the context's own, and
// only as many floats as it has are written.
void shaderGetFloatv(GLenum pname, GLfloat* out) {
    ShaderState* s = state();
    const Matrix* m = nullptr;
    switch (pname) {
        case GL_MODELVIEW_MATRIX: m = &s->modelview.entries[s->modelview.depth]; break;
        case GL_PROJECTION_MATRIX: m = &s->projection.entries[s->projection.depth]; break;
        // The matrix of the active unit, whatever the matrix mode is.
        case GL_TEXTURE_MATRIX: m = &s->textures[s->active].entries[s->textures[s->active].depth]; break;
        default: glGetFloatv(pname, out); return;
    }
    std::memcpy(out, m->m, sizeof(Matrix));
}

// ---------------------------------------------------------------------------------------------
// Texture units
// ---------------------------------------------------------------------------------------------

void shaderActiveTexture(GLenum unit) {
    // A value below GL_TEXTURE0 wraps around and turns negative in the cast, so the range check
    // catches it too.
    const int u = static_cast<int>(unit - GL_TEXTURE0);
    if (u < 0 || u >= kShaderUnits) return;
    state()->active = u;
    // GL has to follow, because glBindTexture and the texture uploads act on its active unit.
    glActiveTexture(unit);
}

// ES has no client active unit, so this selector exists in the tracker alone. It decides which
// coordinate array the pointer and client state calls reach.
void shaderClientActiveTexture(GLenum unit) {
    const int u = static_cast<int>(unit - GL_TEXTURE0);
    if (u >= 0 && u < kShaderUnits) state()->client_active = u;
}

// Records the environment of the active unit without calling GL, as ES 2.0 has no texture
// environment. The values enter the program key at the next draw, so a new combination may cause a
// program to be built.
void shaderTexEnvi(GLenum, GLenum pname, GLint value) {
    TexUnit& u = state()->units[state()->active];
    const GLenum v = static_cast<GLenum>(value);
    switch (pname) {
        case GL_TEXTURE_ENV_MODE: u.env_mode = v; break;
        case GL_COMBINE_RGB_ARB: u.combine_rgb = v; break;
        case GL_COMBINE_ALPHA_ARB: u.combine_alpha = v; break;
        case GL_SOURCE0_RGB_ARB: u.source_rgb[0] = v; break;
        case GL_SOURCE1_RGB_ARB: u.source_rgb[1] = v; break;
        case GL_SOURCE2_RGB_ARB: u.source_rgb[2] = v; break;
        // The fourth argument has enums in the NV extension alone.
        case GL_SOURCE3_RGB_NV: u.source_rgb[3] = v; break;
        case GL_OPERAND0_RGB_ARB: u.operand_rgb[0] = v; break;
        case GL_OPERAND1_RGB_ARB: u.operand_rgb[1] = v; break;
        case GL_OPERAND2_RGB_ARB: u.operand_rgb[2] = v; break;
        case GL_OPERAND3_RGB_NV: u.operand_rgb[3] = v; break;
        case GL_SOURCE0_ALPHA_ARB: u.source_alpha[0] = v; break;
        case GL_SOURCE1_ALPHA_ARB: u.source_alpha[1] = v; break;
        case GL_SOURCE2_ALPHA_ARB: u.source_alpha[2] = v; break;
        case GL_SOURCE3_ALPHA_NV: u.source_alpha[3] = v; break;
        case GL_OPERAND0_ALPHA_ARB: u.operand_alpha[0] = v; break;
        case GL_OPERAND1_ALPHA_ARB: u.operand_alpha[1] = v; break;
        case GL_OPERAND2_ALPHA_ARB: u.operand_alpha[2] = v; break;
        case GL_OPERAND3_ALPHA_NV: u.operand_alpha[3] = v; break;
        default: break;
    }
}

void shaderTexEnvfv(GLenum target, GLenum pname, const GLfloat* values) {
    // The remaining environment values are enums, passed in the first float.
    if (pname != GL_TEXTURE_ENV_COLOR) return shaderTexEnvi(target, pname, static_cast<GLint>(values[0]));
    GLfloat* c = state()->units[state()->active].env_color;
    for (int k = 0; k < 4; ++k) c[k] = values[k] < 0.0f ? 0.0f : values[k] > 1.0f ? 1.0f : values[k];
}

// GL_Q and parameters other than the mode are ignored; generated coordinates exist for S, T and R.
void shaderTexGeni(GLenum coord, GLenum pname, GLint value) {
    if (pname != GL_TEXTURE_GEN_MODE) return;
    const int c = coord == GL_S ? 0 : coord == GL_T ? 1 : coord == GL_R ? 2 : -1;
    if (c >= 0) state()->units[state()->active].gen_mode[c] = static_cast<GLenum>(value);
}

// ---------------------------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------------------------

void shaderGenTextures(GLsizei n, GLuint* names) { glGenTextures(n, names); }

// GL may hand a deleted name out again, so its base class is forgotten and it is unbound from
// every unit. Otherwise a new texture could start with the class of the old one.
void shaderDeleteTextures(GLsizei n, const GLuint* names) {
    ShaderState* s = state();
    for (GLsizei k = 0; k < n; ++k) {
        s->texture_base.erase(names[k]);
        for (TexUnit& u : s->units) {
            if (u.bound_2d == names[k]) u.bound_2d = 0;
            if (u.bound_cube == names[k]) u.bound_cube = 0;
        }
    }
    glDeleteTextures(n, names);
}

// The names are kept per unit and target because programKey needs the base class of whichever
// texture a unit samples.
void shaderBindTexture(GLenum target, GLuint name) {
    TexUnit& u = state()->units[state()->active];
    if (target == GL_TEXTURE_CUBE_MAP)
        u.bound_cube = name;
    else
        u.bound_2d = name;
    glBindTexture(target, name);
}

void shaderTexParameteri(GLenum target, GLenum pname, GLint value) {
    if (value == GL_CLAMP) value = GL_CLAMP_TO_EDGE;   // ES has no border to clamp to
    // ES 2.0 has no third wrap direction and would raise an error.
    if (pname == GL_TEXTURE_WRAP_R && !state()->desktop && !state()->es3) return;
    glTexParameteri(target, pname, value);
}

void shaderPixelStorei(GLenum pname, GLint value) {
    if (pname == GL_UNPACK_ALIGNMENT) state()->unpack_alignment = value;
    glPixelStorei(pname, value);
}

// Components of a client pixel format, and the ES format of an internal one.
int formatComponents(GLenum format) {
    switch (format) {
        case GL_RGBA: return 4;
        case GL_RGB: return 3;
        case GL_LUMINANCE_ALPHA: return 2;
        default: return 1;   // GL_LUMINANCE, GL_ALPHA
    }
}

// ES 2.0 wants an unsized internal format equal to the client format, so sized formats and the old
// component counts are reduced to their base. 3 and GL_RGB8 both become GL_RGB; whatever is not
// listed, 4 included, becomes GL_RGBA.
GLenum baseFormat(GLint internal) {
    switch (internal) {
        case 1:
        case GL_LUMINANCE:
        case GL_LUMINANCE8: return GL_LUMINANCE;
        case 2:
        case GL_LUMINANCE_ALPHA:
        case GL_LUMINANCE8_ALPHA8: return GL_LUMINANCE_ALPHA;
        case 3:
        case GL_RGB:
        case GL_RGB8: return GL_RGB;
        case GL_ALPHA:
        case GL_ALPHA8: return GL_ALPHA;
        default: return GL_RGBA;
    }
}

// The part of the format a texture environment cares about: colour without alpha, both, or alpha
// alone. It goes into the program key, so textures that differ merely in size or precision share
// programs.
uint8_t baseClass(GLenum base) {
    switch (base) {
        case GL_ALPHA: return kBaseAlphaOnly;
        case GL_RGBA:
        case GL_LUMINANCE_ALPHA: return kBaseWithAlpha;
        default: return kBaseOpaque;
    }
}

// Pixels of format from turned into format to (byte components; a luminance is the red).
const void* convertPixels(GLenum from, GLenum to, GLsizei w, GLsizei h, const void* pixels) {
    ShaderState* s = state();
    const int fc = formatComponents(from), tc = formatComponents(to);
    const size_t align = static_cast<size_t>(s->unpack_alignment > 0 ? s->unpack_alignment : 4);
    // Source rows are padded to the unpack alignment: 5 RGB pixels take 15 bytes, which an
    // alignment of 4 rounds up to 16.
    const size_t row = (static_cast<size_t>(w) * fc + align - 1) / align * align;
    // The output has no row padding, so the caller has to upload it with an alignment of 1.
    s->scratch_pixels.assign(static_cast<size_t>(w) * h * tc, 0);
    const uint8_t* in = static_cast<const uint8_t*>(pixels);
    for (GLsizei y = 0; y < h; ++y) {
        for (GLsizei x = 0; x < w; ++x) {
            const uint8_t* p = in + y * row + static_cast<size_t>(x) * fc;
            // Each pixel goes through RGBA. This start suits luminance, one value in all three
            // colours and opaque; the lines below correct it for the other formats.
            uint8_t rgba[4] = {p[0], p[0], p[0], 255};
            // An alpha-only pixel has black as its colour, as GL defines it.
            if (from == GL_ALPHA) rgba[0] = rgba[1] = rgba[2] = 0, rgba[3] = p[0];
            if (from == GL_LUMINANCE_ALPHA) rgba[3] = p[1];
            if (fc >= 3) rgba[1] = p[1], rgba[2] = p[2];
            if (fc == 4) rgba[3] = p[3];
            // Converting RGB (10, 20, 30) to GL_LUMINANCE_ALPHA writes 10 and 255 here.
            uint8_t* o = &s->scratch_pixels[(static_cast<size_t>(y) * w + x) * tc];
            switch (to) {
                case GL_RGBA: std::memcpy(o, rgba, 4); break;
                case GL_RGB: std::memcpy(o, rgba, 3); break;
                case GL_LUMINANCE_ALPHA: o[0] = rgba[0], o[1] = rgba[3]; break;
                case GL_ALPHA: o[0] = rgba[3]; break;
                default: o[0] = rgba[0]; break;
            }
        }
    }
    // Points into the scratch vector, so it is good until the next conversion.
    return s->scratch_pixels.data();
}

void shaderTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                      GLenum type, const void* pixels) {
    ShaderState* s = state();
    const GLenum base = baseFormat(internal);
    const TexUnit& u = s->units[s->active];
    // The class is taken from level 0, and the smaller levels leave it alone. Cube faces have
    // targets of their own, so every target but GL_TEXTURE_2D means the bound cube map.
    if (level == 0) s->texture_base[target == GL_TEXTURE_2D ? u.bound_2d : u.bound_cube] = baseClass(base);
    // ES 2.0 does not convert between formats on upload, so bytes in another format are converted
    // here first. Other types go through unconverted.
    if (base != format && type == GL_UNSIGNED_BYTE) {
        // Null pixels just reserve storage, so there is nothing to convert.
        if (pixels) pixels = convertPixels(format, base, w, h, pixels);
        // Matches the unpadded rows of convertPixels; the engine's setting is restored right after
        // the upload.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(target, level, static_cast<GLint>(base), w, h, border, base, type, pixels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, s->unpack_alignment);
        return;
    }
    glTexImage2D(target, level, static_cast<GLint>(base), w, h, border, format, type, pixels);
}

void shaderTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                         const void* pixels) {
    // No conversion here, so on ES the format has to be the base format the texture was created
    // with.
    glTexSubImage2D(target, level, x, y, w, h, format, type, pixels);
}

void shaderCopyTexSubImage2D(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h) {
    glCopyTexSubImage2D(target, level, xo, yo, x, y, w, h);
}

// ---------------------------------------------------------------------------------------------
// Buffer objects
// ---------------------------------------------------------------------------------------------

void shaderGenBuffers(GLsizei n, GLuint* names) { glGenBuffers(n, names); }

// Deleted names may be reused, so the shadow goes and the bindings fall back to 0 as they do in
// GL.
void shaderDeleteBuffers(GLsizei n, const GLuint* names) {
    ShaderState* s = state();
    for (GLsizei k = 0; k < n; ++k) {
        s->buffer_shadow.erase(names[k]);
        if (s->array_buffer == names[k]) s->array_buffer = 0;
        if (s->element_buffer == names[k]) s->element_buffer = 0;
        // A new buffer under the same name could be drawn with the same offset and count, and the
        // cache would then return the old buffer's largest index.
        if (s->max_buffer == names[k]) s->max_source = nullptr, s->max_count = -1;
    }
    glDeleteBuffers(n, names);
}

void shaderBindBuffer(GLenum target, GLuint name) {
    ShaderState* s = state();
    switch (target) {
        case GL_ARRAY_BUFFER: s->array_buffer = name; break;
        case GL_ELEMENT_ARRAY_BUFFER: s->element_buffer = name; break;
        default: s->unpack_buffer = name; return;   // pixel buffers are never used here
    }
    glBindBuffer(target, name);
}

// Fills the GL buffer and its shadow together. The table has no partial update, and mapping
// returns null, so this is the one place where contents change and the shadow cannot fall behind.
void shaderBufferData(GLenum target, GLsizeiptr bytes, const void* data, GLenum usage) {
    ShaderState* s = state();
    if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER) return;
    // ES 2.0 knows static, dynamic and stream drawing; any other usage is sent as stream. Usage is
    // a hint and does not affect the contents.
    if (usage != GL_STATIC_DRAW && usage != GL_DYNAMIC_DRAW) usage = GL_STREAM_DRAW;
    glBufferData(target, bytes, data, usage);
    const GLuint bound = target == GL_ELEMENT_ARRAY_BUFFER ? s->element_buffer : s->array_buffer;
    std::vector<uint8_t>& shadow = s->buffer_shadow[bound];
    const uint8_t* from = static_cast<const uint8_t*>(data);
    // Null data reserves storage. The shadow then gets zeros of the same size, so the range checks
    // of cpuIndices and cpuArray still work.
    if (from && bytes > 0)
        shadow.assign(from, from + bytes);   // one pass: a buffer that changes every frame is copied once
    else
        shadow.assign(static_cast<size_t>(bytes > 0 ? bytes : 0), 0);
    // New contents may have a new largest index even at the same offset and count.
    if (target == GL_ELEMENT_ARRAY_BUFFER && s->max_buffer == s->element_buffer) s->max_source = nullptr, s->max_count = -1;
}

// Pixel buffers are reported as missing by shaderFeaturesQuery. A caller that maps one all the
// same gets null, as when glMapBuffer fails, and has to upload from memory.
void* shaderMapBuffer(GLenum, GLenum) {
    ShaderState* s = state();
    if (!s->told_pbo) {
        s->told_pbo = true;
        logLine("Shader renderer: pixel buffer objects are not used; pixels are uploaded from memory.");
    }
    return nullptr;
}

GLboolean shaderUnmapBuffer(GLenum) { return GL_FALSE; }

// ---------------------------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------------------------

ArraySource* arrayOf(GLenum array) {
    ShaderState* s = state();
    switch (array) {
        case GL_VERTEX_ARRAY: return &s->vertices;
        case GL_NORMAL_ARRAY: return &s->normals;
        case GL_TEXTURE_COORD_ARRAY: return &s->units[s->client_active].coords;
        default: return nullptr;
    }
}

void shaderEnableClientState(GLenum array) {
    if (ArraySource* a = arrayOf(array)) a->enabled = true;
}

void shaderDisableClientState(GLenum array) {
    if (ArraySource* a = arrayOf(array)) a->enabled = false;
}

// Stores the array without calling GL; the attribute is set up at the draw, when the program and
// the vertex count are known.
void setPointer(ArraySource* a, GLint size, GLenum type, GLsizei stride, const void* pointer) {
    a->size = size;
    a->type = type;
    a->stride = stride;
    a->pointer = pointer;
    // As in GL, the array keeps the buffer bound at this moment, and later binds do not affect it.
    a->buffer = state()->array_buffer;
    // The memory may have new contents at the same address, so each pointer call forces a new
    // upload. Client data changed without setting the pointer again keeps the earlier upload as
    // long as the vertex count is the same.
    a->streamed = false;
}

void shaderVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    setPointer(&state()->vertices, size, type, stride, p);
}
void shaderNormalPointer(GLenum type, GLsizei stride, const void* p) {
    // Normals always have three components, so glNormalPointer takes no size.
    setPointer(&state()->normals, 3, type, stride, p);
}
void shaderTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
    ShaderState* s = state();
    setPointer(&s->units[s->client_active].coords, size, type, stride, p);
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

ShaderProgramKey programKey() {
    const ShaderState* s = state();
    ShaderProgramKey key;
    // Keys are compared and looked up by their raw bytes, so padding must be zero as well; without
    // this, equal states could miss each other in the cache.
    std::memset(&key, 0, sizeof key);
    key.lighting = s->lighting;
    // Switches that do nothing without lighting are recorded as off, so states that look the same
    // share one program.
    key.light1 = s->lighting && s->light1;
    key.normalize = s->normalize;
    key.color_material = s->lighting && s->color_material;
    // With fog off the field stays 0. Any mode other than linear and squared exponential counts as
    // GL_EXP, GL's default.
    if (s->fog) key.fog = s->fog_mode == GL_LINEAR ? kFogLinear : s->fog_mode == GL_EXP2 ? kFogExp2 : kFogExp;
    for (int i = 0; i < kShaderUnits; ++i) {
        const TexUnit& u = s->units[i];
        ShaderUnitKey& k = key.units[i];
        // GL gives the cube map precedence when both targets are enabled.
        k.target = u.enable_cube ? kTargetCube : u.enable_2d ? kTarget2D : kTargetNone;
        // A unit that is off keeps an all-zero key, so its leftover settings do not multiply the
        // programs.
        if (!k.target) continue;
        k.coord_array = u.coords.enabled;
        for (int c = 0; c < 3; ++c) {
            if (!u.gen[c]) continue;
            switch (u.gen_mode[c]) {
                case GL_SPHERE_MAP: k.gen[c] = kGenSphere; break;
                case GL_REFLECTION_MAP: k.gen[c] = kGenReflection; break;
                case GL_OBJECT_LINEAR: k.gen[c] = kGenObjectLinear; break;
                default: k.gen[c] = kGenEyeLinear; break;
            }
        }
        // A texture with no level 0 yet is not in the map and is treated as having colour and
        // alpha.
        const auto found = s->texture_base.find(k.target == kTargetCube ? u.bound_cube : u.bound_2d);
        k.base = found != s->texture_base.end() ? found->second : static_cast<uint8_t>(kBaseWithAlpha);
        k.env_mode = static_cast<uint16_t>(u.env_mode);
        // Combiner settings matter in the two combine modes alone. In the others they stay 0, so
        // changing them unused builds nothing new.
        if (u.env_mode == GL_COMBINE_ARB || u.env_mode == GL_COMBINE4_NV) {
            k.combine_rgb = static_cast<uint16_t>(u.combine_rgb);
            k.combine_alpha = static_cast<uint16_t>(u.combine_alpha);
            for (int a = 0; a < 4; ++a) {
                k.source_rgb[a] = static_cast<uint16_t>(u.source_rgb[a]);
                k.operand_rgb[a] = static_cast<uint16_t>(u.operand_rgb[a]);
                k.source_alpha[a] = static_cast<uint16_t>(u.source_alpha[a]);
                k.operand_alpha[a] = static_cast<uint16_t>(u.operand_alpha[a]);
            }
        }
    }
    return key;
}

// Finds or builds the program of a key. Consecutive draws often share their state, so the last key
// is compared first, which avoids making and hashing a string.
const ShaderProgram* programFor(const ShaderProgramKey& key) {
    ShaderState* s = state();
    if (s->last_program && std::memcmp(&key, &s->last_key, sizeof key) == 0) return s->last_program;
    const std::string bytes(reinterpret_cast<const char*>(&key), sizeof key);
    auto found = s->programs.find(bytes);
    // A result without a usable program is stored too, so a failed build is not tried again at
    // each draw; the callers test program and draw nothing.
    if (found == s->programs.end()) found = s->programs.emplace(bytes, shaderProgramBuild(key)).first;
    s->last_key = key;
    s->last_program = &found->second;
    return s->last_program;
}

// Sends the current state to the program, which has to be in use already, since glUniform calls
// act on the current program. All of it is sent at each draw, so no record of changes is needed. A
// location of -1 means the program has no such uniform, and the tests save the work.
void uniformsFor(const ShaderProgram& p) {
    const ShaderState* s = state();
    const Matrix& modelview = s->modelview.entries[s->modelview.depth];
    // The modelview acts first on a vertex, then the projection.
    const Matrix mvp = multiply(s->projection.entries[s->projection.depth], modelview);
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp.m);
    if (p.modelview >= 0) glUniformMatrix4fv(p.modelview, 1, GL_FALSE, modelview.m);
    if (p.normal_matrix >= 0) {
        GLfloat n[9];
        normalMatrix(modelview, n);
        glUniformMatrix3fv(p.normal_matrix, 1, GL_FALSE, n);
    }
    glUniform4fv(p.color, 1, s->color);
    if (p.light_position >= 0) glUniform4fv(p.light_position, 1, s->light_position);
    if (p.light_ambient >= 0) glUniform4fv(p.light_ambient, 1, s->light_ambient);
    if (p.light_diffuse >= 0) glUniform4fv(p.light_diffuse, 1, s->light_diffuse);
    // GL's default scene ambient and, below, its default material. The tracker has no calls that
    // change them, so they are constants here.
    if (p.scene_ambient >= 0) glUniform4f(p.scene_ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    if (p.material_ambient >= 0) glUniform4f(p.material_ambient, 0.2f, 0.2f, 0.2f, 1.0f);
    if (p.material_diffuse >= 0) glUniform4f(p.material_diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
    if (p.fog_color >= 0) glUniform4fv(p.fog_color, 1, s->fog_color);
    if (p.fog_params >= 0) {
        // The reciprocal turns linear fog's division into a multiplication. From 10 to 30 the span
        // is 20 and the factor 0.05, so at distance 20 the fog value is (30 - 20) * 0.05 = 0.5. An
        // empty span uses 1 to avoid dividing by zero.
        const float span = s->fog_end - s->fog_start;
        glUniform3f(p.fog_params, s->fog_end, span == 0.0f ? 1.0f : 1.0f / span, s->fog_density);
    }
    for (int i = 0; i < kShaderUnits; ++i) {
        const MatrixStack& t = s->textures[i];
        if (p.texture_matrix[i] >= 0) glUniformMatrix4fv(p.texture_matrix[i], 1, GL_FALSE, t.entries[t.depth].m);
        if (p.env_color[i] >= 0) glUniform4fv(p.env_color[i], 1, s->units[i].env_color);
    }
}

// The index array as the CPU sees it (client memory or the element buffer's shadow); null
// when an element buffer offset lies outside its data.
const GLuint* cpuIndices(GLsizei count, const void* indices) {
    const ShaderState* s = state();
    // With no element buffer bound, indices is a real address; with one, it is a byte offset into
    // the buffer.
    if (s->element_buffer == 0) return static_cast<const GLuint*>(indices);
    const auto found = s->buffer_shadow.find(s->element_buffer);
    if (found == s->buffer_shadow.end()) return nullptr;
    const size_t offset = reinterpret_cast<size_t>(indices);
    // Offset 12 and 6 indices need 12 + 24 = 36 bytes.
    if (offset + static_cast<size_t>(count) * sizeof(GLuint) > found->second.size()) return nullptr;
    return reinterpret_cast<const GLuint*>(found->second.data() + offset);
}

// Finding the largest index means reading the whole list, so the last answer is kept. The cache
// knows the list by place, buffer and count rather than by contents, which is why changing or
// deleting the element buffer has to clear it.
GLuint largestIndex(const GLuint* list, GLsizei count, const void* key) {
    ShaderState* s = state();
    if (s->max_source == key && s->max_buffer == s->element_buffer && s->max_count == count) return s->max_index;
    GLuint largest = 0;
    for (GLsizei k = 0; k < count; ++k) largest = list[k] > largest ? list[k] : largest;
    s->max_source = key;
    s->max_buffer = s->element_buffer;
    s->max_count = count;
    s->max_index = largest;
    return largest;
}

// Points attribute location at the array: its buffer as it is, or client memory streamed into
// the slot's buffer (once per pointer for the same number of vertices).
void attribute(GLuint location, ArraySource& a, int slot, GLsizei vertices) {
    ShaderState* s = state();
    const GLsizei stride = a.stride;
    // The pointer is an offset into the engine's buffer, and nothing is copied.
    if (a.buffer != 0) {
        glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
        glVertexAttribPointer(location, a.size, a.type, GL_FALSE, stride, a.pointer);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, s->stream[slot]);
        if (!a.streamed || a.streamed_vertices != vertices) {
            // Counts 4 bytes per component, the size of a float.
            const GLsizei element = a.size * 4;
            // The last vertex needs its own components alone, not a full stride. Three vertices of
            // 3 floats with a stride of 32 make 2 * 32 + 12 = 76 bytes; 96 could read past the end
            // of interleaved memory. A stride of 0 means tightly packed.
            const size_t bytes = static_cast<size_t>(vertices - 1) * (stride ? stride : element) + element;
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), a.pointer, GL_STREAM_DRAW);
            a.streamed = true;
            a.streamed_vertices = vertices;
        }
        // The upload began at the array's first byte, so the offset is 0 and the stride stays the
        // client's.
        glVertexAttribPointer(location, a.size, a.type, GL_FALSE, stride, nullptr);
    }
    if (!s->attrib_enabled[slot]) {
        glEnableVertexAttribArray(location);
        s->attrib_enabled[slot] = true;
    }
}

// Turns the array of a slot off and gives all vertices one value instead. The value is set each
// time, as a draw with the array on may leave the current value undefined.
void attributeOff(GLuint location, int slot, const GLfloat value[4]) {
    ShaderState* s = state();
    if (s->attrib_enabled[slot]) {
        glDisableVertexAttribArray(location);
        s->attrib_enabled[slot] = false;
    }
    glVertexAttrib4fv(location, value);
}

// A float array as the CPU sees it: client memory or its buffer's shadow, from index 0.
struct CpuArray {
    const uint8_t* base;   // vertex 0
    size_t stride;         // bytes from one vertex to the next
    GLint size;            // components
};

// False when the array is not of floats or its buffer holds fewer than vertices.
bool cpuArray(const ArraySource& a, GLuint vertices, CpuArray* out) {
    const ShaderState* s = state();
    if (a.type != GL_FLOAT || a.size < 1 || a.size > 4) return false;
    out->size = a.size;
    // A stride of 0 means tightly packed: 3 floats are 12 bytes apart.
    out->stride = a.stride ? static_cast<size_t>(a.stride) : static_cast<size_t>(a.size) * sizeof(GLfloat);
    // Client memory carries no length, so all that can be checked is that there is a pointer.
    if (a.buffer == 0) {
        out->base = static_cast<const uint8_t*>(a.pointer);
        return out->base != nullptr;
    }
    const auto found = s->buffer_shadow.find(a.buffer);
    // vertices - 1 below would wrap around for 0.
    if (found == s->buffer_shadow.end() || vertices == 0) return false;
    const size_t offset = reinterpret_cast<size_t>(a.pointer);
    // One past the last byte read: offset 12, 4 vertices, stride 32 and 3 floats give 12 + 96 + 12
    // = 120.
    const size_t end = offset + (vertices - 1) * out->stride + static_cast<size_t>(a.size) * sizeof(GLfloat);
    if (end > found->second.size()) return false;
    out->base = found->second.data() + offset;
    return true;
}

// Appends vertex index of the array as four floats (missing components as GL fills them).
void cpuFetch(const CpuArray& a, GLuint index, std::vector<GLfloat>* out) {
    GLfloat v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Overwrites as many defaults as the array has components, so (u, v) becomes (u, v, 0, 1).
    // memcpy also works where the data is not aligned for floats.
    std::memcpy(v, a.base + index * a.stride, static_cast<size_t>(a.size) * sizeof(GLfloat));
    out->insert(out->end(), v, v + 4);
}

// Lines wider than the context draws, as two triangles each. Every corner of a segment carries
// its own end's attributes, the other end's position and which corner it is; the vertex stage
// of the key's line-quad program places it. lines: pairs of indices.
void drawLineQuads(ShaderProgramKey key, const GLuint* lines, GLsizei count, GLuint vertices, GLfloat width) {
    // The key comes by value, so switching line_quads on below leaves the caller's copy alone.
    // Corner data is built on the CPU because each corner needs both ends of its segment, which an
    // indexed draw cannot give a vertex.
    ShaderState* s = state();
    if (!s->told_quads) {
        s->told_quads = true;
        const GLfloat limit = s->line_quads_always ? 1.0f : s->line_width_max;
        if (limit <= 1.0f)
            logLine("Shader renderer: lines wider than one pixel are drawn as two triangles each.");
        else
            logLine("Shader renderer: lines wider than %g pixels are drawn as two triangles each.",
                    static_cast<double>(limit));
    }
    key.line_quads = 1;
    struct Stream {
        GLuint location;
        CpuArray array;
    };
    // Room for positions, normals and one coordinate array per unit; n counts those in use.
    Stream streams[2 + kShaderUnits];
    int n = 0;
    // Positions have to be stream 0, since the other end's position is fetched from there. If any
    // needed array cannot be read, nothing is drawn.
    if (!cpuArray(s->vertices, vertices, &streams[n].array)) return;
    streams[n++].location = kAttribPosition;
    static const GLfloat kNormal[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    static const GLfloat kCoord[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // An enabled array with neither a buffer nor an address counts as off.
    if (s->normals.enabled && (s->normals.buffer || s->normals.pointer)) {
        if (!cpuArray(s->normals, vertices, &streams[n].array)) return;
        streams[n++].location = kAttribNormal;
    } else {
        attributeOff(kAttribNormal, 1, kNormal);
    }
    for (int i = 0; i < kShaderUnits; ++i) {
        const ArraySource& c = s->units[i].coords;
        if (key.units[i].coord_array && (c.buffer || c.pointer)) {
            if (!cpuArray(c, vertices, &streams[n].array)) return;
            streams[n++].location = kAttribTexcoord0 + i;
        } else {
            attributeOff(kAttribTexcoord0 + i, 2 + i, kCoord);
        }
    }
    const ShaderProgram* p = programFor(key);
    if (!p->program) return;
    glUseProgram(p->program);
    uniformsFor(*p);
    // Taken from the tracker, which saves asking GL at each draw.
    glUniform4f(p->viewport, static_cast<GLfloat>(s->viewport[0]), static_cast<GLfloat>(s->viewport[1]),
                static_cast<GLfloat>(s->viewport[2]), static_cast<GLfloat>(s->viewport[3]));
    glUniform1f(p->line_width, width);

    // Per corner: the streams' values (4 floats each), the other end (4), the corner (2).
    const int floats = 4 * n + 4 + 2;
    // Two triangles over the quad's corners: {side, end}, the ends ordered by vertex index so
    // that a segment drawn each way makes the same triangles.
    static const int kCorners[6][2] = {{-1, 0}, {-1, 1}, {1, 1}, {-1, 0}, {1, 1}, {1, 0}};
    std::vector<GLfloat>& out = s->scratch_corners;
    out.clear();
    // Six corners per segment. With positions and normals a corner has 4 * 2 + 4 + 2 = 14 floats,
    // so a segment takes 84.
    out.reserve(static_cast<size_t>(count / 2) * 6 * floats);
    // An index left over without a partner is ignored.
    for (GLsizei k = 0; k + 1 < count; k += 2) {
        const GLuint first = lines[k], second = lines[k + 1];
        // A segment from a vertex to itself has no direction to widen across.
        if (first == second) continue;
        // Segments (7, 3) and (3, 7) both give the ends {3, 7}.
        const GLuint ends[2] = {first < second ? first : second, first < second ? second : first};
        for (const int* corner : kCorners) {
            // corner[1] picks the end this corner sits on: 0 the smaller index, 1 the larger.
            const GLuint own = ends[corner[1]], other = ends[1 - corner[1]];
            for (int a = 0; a < n; ++a) cpuFetch(streams[a].array, own, &out);
            cpuFetch(streams[0].array, other, &out);
            // The corner's side, and whether its end is the segment's second vertex as given, so
            // the drawing direction survives the sorting above.
            out.insert(out.end(), {static_cast<GLfloat>(corner[0]), own == second ? 1.0f : 0.0f});
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, s->stream_lines);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(out.size() * sizeof(GLfloat)), out.data(), GL_STREAM_DRAW);
    const GLsizei stride = floats * static_cast<GLsizei>(sizeof(GLfloat));
    for (int a = 0; a < n; ++a) {
        const GLuint location = streams[a].location;
        // Each stream takes 4 floats, so stream a starts at byte 16 * a.
        glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(a * 4 * sizeof(GLfloat)));
        // Indexed by location here but by slot in attribute and attributeOff, so the two
        // numberings have to agree: 0 for positions, 1 for normals and 2 + i for coordinates.
        if (!s->attrib_enabled[location]) {
            glEnableVertexAttribArray(location);
            s->attrib_enabled[location] = true;
        }
    }
    glVertexAttribPointer(kAttribLineOther, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(n * 4 * sizeof(GLfloat)));
    glVertexAttribPointer(kAttribLineCorner, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>((n * 4 + 4) * sizeof(GLfloat)));
    // These two are on for this draw alone. Left on, they would make later draws read an array
    // that ordinary programs do not use.
    glEnableVertexAttribArray(kAttribLineOther);
    glEnableVertexAttribArray(kAttribLineCorner);
    if (s->cull_face) glDisable(GL_CULL_FACE);   // a quad faces either way
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(out.size() / floats));
    if (s->cull_face) glEnable(GL_CULL_FACE);
    glDisableVertexAttribArray(kAttribLineOther);
    glDisableVertexAttribArray(kAttribLineCorner);
    // GL's binding has to match array_buffer again, or the next shaderBufferData would fill a
    // stream buffer instead of the engine's.
    glBindBuffer(GL_ARRAY_BUFFER, s->array_buffer);
}

// Checks the input, builds the key and counts the vertices, and then takes one of two ways: wide
// lines go to drawLineQuads, and everything else is drawn indexed here. The engine's buffer
// bindings are the same afterwards.
void shaderDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    ensureReady();
    ShaderState* s = state();
    // Indices are read as 32-bit values throughout, so other types are refused.
    if (count <= 0 || type != GL_UNSIGNED_INT || !s->vertices.enabled) return;
    const GLuint* list = cpuIndices(count, indices);
    if (!list || (s->vertices.buffer == 0 && !s->vertices.pointer)) return;
    const ShaderProgramKey key = programKey();
    // Client arrays have no length, so the largest index tells how much to upload: {0, 1, 2, 2, 1,
    // 3} needs 4 vertices.
    const GLsizei vertices = static_cast<GLsizei>(largestIndex(list, count, indices)) + 1;
    const bool wireframe = s->line_mode && mode == GL_TRIANGLES;
    if (wireframe) {
        // Every triangle's three edges as separate lines, in the order polygon mode draws them.
        std::vector<GLuint>& lines = s->scratch_indices;
        lines.clear();
        // One or two indices left over at the end make no triangle and are dropped.
        for (GLsizei k = 0; k + 2 < count; k += 3) {
            const GLuint a = list[k], b = list[k + 1], c = list[k + 2];
            // Each triangle turns 3 indices into 6, and an edge shared by two triangles is drawn
            // twice.
            lines.insert(lines.end(), {c, a, a, b, b, c});
        }
    }
    const GLfloat quad_width = lineQuadWidth();
    // Wide lines leave here, before any attribute is streamed, as the quads have a buffer of their
    // own.
    if (quad_width > 0.0f && (wireframe || mode == GL_LINES)) {
        const std::vector<GLuint>& lines = s->scratch_indices;
        drawLineQuads(key, wireframe ? lines.data() : list, wireframe ? static_cast<GLsizei>(lines.size()) : count,
                      static_cast<GLuint>(vertices), quad_width);
        return;
    }
    const ShaderProgram* p = programFor(key);
    // The program could not be built, so the draw is skipped.
    if (!p->program) return;
    // Has to come before uniformsFor, which writes to the program in use.
    glUseProgram(p->program);
    uniformsFor(*p);

    attribute(kAttribPosition, s->vertices, 0, vertices);
    static const GLfloat kNormal[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    static const GLfloat kCoord[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (s->normals.enabled && (s->normals.buffer || s->normals.pointer))
        attribute(kAttribNormal, s->normals, 1, vertices);
    else
        attributeOff(kAttribNormal, 1, kNormal);
    for (int i = 0; i < kShaderUnits; ++i) {
        ArraySource& c = s->units[i].coords;
        if (key.units[i].coord_array && (c.buffer || c.pointer))
            attribute(kAttribTexcoord0 + i, c, 2 + i, vertices);
        else
            attributeOff(kAttribTexcoord0 + i, 2 + i, kCoord);
    }

    GLenum draw_mode = mode;
    GLsizei draw_count = count;
    // Where the indices lie on the CPU; used when they have to be streamed.
    const void* source = list;
    bool from_element_buffer = s->element_buffer != 0;
    if (wireframe) {
        const std::vector<GLuint>& lines = s->scratch_indices;
        draw_mode = GL_LINES;
        draw_count = static_cast<GLsizei>(lines.size());
        source = lines.data();
        // The edges were just generated in memory, so the engine's element buffer does not hold
        // them.
        from_element_buffer = false;
    }
    GLenum index_type = GL_UNSIGNED_INT;
    if (!s->uint_indices) {
        // 65536 vertices still fit, as their largest index is 65535. What counts is the largest
        // index, not how many there are.
        if (vertices > 65536) {
            if (!s->told_indices) {
                s->told_indices = true;
                logLine("Shader renderer: meshes of more than 65536 vertices are not drawn (no 32-bit indices).");
            }
            // attribute may have bound other buffers by now, so the early return has to restore
            // the binding too.
            glBindBuffer(GL_ARRAY_BUFFER, s->array_buffer);
            return;
        }
        const GLuint* from = static_cast<const GLuint*>(source);
        // Narrows each index to 16 bits, which loses nothing after the check above.
        s->scratch_short.assign(from, from + draw_count);
        source = s->scratch_short.data();
        index_type = GL_UNSIGNED_SHORT;
        from_element_buffer = false;
    }
    if (from_element_buffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->element_buffer);
        // The buffer is used directly, so the caller's byte offset is passed rather than the CPU
        // address.
        glDrawElements(draw_mode, draw_count, index_type, indices);
    } else {
        const size_t bytes = static_cast<size_t>(draw_count) * (index_type == GL_UNSIGNED_INT ? 4 : 2);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->stream_elements);
        // Index data has to be in a buffer object for WebGL, so client indices are uploaded at
        // each draw.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), source, GL_STREAM_DRAW);
        glDrawElements(draw_mode, draw_count, index_type, nullptr);
        // Puts the engine's element buffer back for its later uploads and draws.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s->element_buffer);
    }
    glBindBuffer(GL_ARRAY_BUFFER, s->array_buffer);
}

void shaderClear(GLbitfield mask) { glClear(mask); }
void shaderClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { glClearColor(r, g, b, a); }
// The rectangle arrives already moved to the picture's corner and is kept for drawLineQuads, which
// needs it to size its quads in pixels.
void shaderViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    GLint* v = state()->viewport;
    v[0] = x;
    v[1] = y;
    v[2] = w;
    v[3] = h;
    glViewport(x, y, w, h);
}

// Matched to RenderGlCalls by position, so the order has to follow the struct and agree with the
// fixed kind's table.
constexpr RenderGlCalls kShaderCalls = {
    shaderFeaturesQuery,
    shaderUsable,
    shaderRelease,
    shaderEnable,
    shaderDisable,
    shaderHint,
    shaderDepthFunc,
    shaderShadeModel,
    shaderBlendFunc,
    shaderPolygonMode,
    shaderLineWidth,
    shaderColor4f,
    shaderColorMaterial,
    shaderLightfv,
    shaderFogi,
    shaderFogf,
    shaderFogfv,
    shaderMatrixMode,
    shaderLoadIdentity,
    shaderLoadMatrixf,
    shaderPushMatrix,
    shaderPopMatrix,
    shaderTranslatef,
    shaderRotatef,
    shaderScalef,
    shaderOrtho,
    shaderGetFloatv,
    shaderActiveTexture,
    shaderClientActiveTexture,
    shaderTexEnvi,
    shaderTexEnvfv,
    shaderTexGeni,
    shaderGenTextures,
    shaderDeleteTextures,
    shaderBindTexture,
    shaderTexParameteri,
    shaderPixelStorei,
    shaderTexImage2D,
    shaderTexSubImage2D,
    shaderCopyTexSubImage2D,
    shaderGenBuffers,
    shaderDeleteBuffers,
    shaderBindBuffer,
    shaderBufferData,
    shaderMapBuffer,
    shaderUnmapBuffer,
    shaderEnableClientState,
    shaderDisableClientState,
    shaderVertexPointer,
    shaderNormalPointer,
    shaderTexCoordPointer,
    shaderDrawElements,
    shaderClear,
    shaderClearColor,
    shaderViewport,
};

}   // namespace

// The address stays the same for the whole run. Fetching the table touches neither the tracker nor
// the context, so it can be done before a window exists.
const RenderGlCalls* renderGlShaderCalls() { return &kShaderCalls; }

}   // namespace qx
