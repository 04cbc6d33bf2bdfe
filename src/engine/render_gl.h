// Render GL: every OpenGL call the engine makes while it builds and draws — textures, buffers,
// matrices, lights, fog, texture combiners, arrays and draws — goes through the functions
// below, and nowhere else. Two implementations sit behind them, chosen at run time by a kind
// number:
//
//   kRenderGlFixed   OpenGL 1.x fixed function: each function is the GL call of the same name
//                    (render_gl_fixed.cpp, the only engine file that calls fixed-function GL).
//   kRenderGlShader  a state tracker for exactly the fixed-function state the engine uses,
//                    drawing with GLSL ES 1.00 programs generated from that state and cached
//                    (render_gl_shader*.cpp). It calls OpenGL ES 2.0 entry points only (and
//                    ES 3 ones where the context has them), so it runs on WebGL: client arrays
//                    are streamed into buffer objects, wireframe polygons become lines, and
//                    lines wider than the context draws (WebGL: one pixel) become two
//                    triangles each, covering the pixels Mesa's software rasteriser gives
//                    such lines. With QX_SHADER_LINE_QUADS=1 in the environment (read when the
//                    kind first draws) every line wider than a pixel is drawn that way: the
//                    tests compare the triangles with the context's own wide lines.
//
//   renderGlSelect(kRenderGlShader);         // with the context current, before anything is built
//   renderGlEnable(GL_LIGHTING); ... renderGlDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_INT, p);
//   renderGlRelease();                       // before the context goes
//
// The functions take the arguments of the GL call they are named after, with GL's enums; the
// ARB suffixes of the extension entry points are dropped. Window coordinates (viewports, copies
// from the window) are the picture's, whose corner may lie inside a larger window
// (RenderGlPicture below). The shader kind accepts exactly the values the engine passes;
// anything else is ignored. Main thread only, context current.
// A build with QX_RENDER_GL_SHADER_ONLY defined leaves render_gl_fixed.cpp out: there only the
// shader kind exists and it is the one selected from the start.
#pragma once
#if defined(__EMSCRIPTEN__)
// The browser build: the enums of every GL version and the ES 2.0 entry points WebGL implements.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#else
#include <GL/glew.h>
#endif

#include <cstdint>

namespace qx {

struct GlFeatures;

enum RenderGlKind : uint8_t {
    kRenderGlFixed = 0,    // OpenGL 1.x fixed function (the default)
    kRenderGlShader = 1,   // OpenGL ES 2.0 programs generated from the fixed-function state
};
constexpr uint8_t kRenderGlKinds = 2;

// One implementation: a function per GL call, in the order of the wrappers below.
struct RenderGlCalls {
    // capabilities and start-up
    void (*features_query)(GlFeatures* out);   // what the implementation offers (GLEW initialised)
    bool (*usable)(const char** why);          // false (with a reason) when nothing may be drawn
    void (*release)();                         // frees what the implementation made itself
    // switches and fixed state
    void (*enable)(GLenum cap);
    void (*disable)(GLenum cap);
    void (*hint)(GLenum target, GLenum mode);
    void (*depth_func)(GLenum func);
    void (*shade_model)(GLenum mode);
    void (*blend_func)(GLenum source, GLenum destination);
    void (*polygon_mode)(GLenum face, GLenum mode);
    void (*line_width)(GLfloat width);
    void (*color4f)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void (*color_material)(GLenum face, GLenum mode);
    void (*lightfv)(GLenum light, GLenum pname, const GLfloat* values);
    void (*fogi)(GLenum pname, GLint value);
    void (*fogf)(GLenum pname, GLfloat value);
    void (*fogfv)(GLenum pname, const GLfloat* values);
    // matrices
    void (*matrix_mode)(GLenum mode);
    void (*load_identity)();
    void (*load_matrixf)(const GLfloat* m);
    void (*push_matrix)();
    void (*pop_matrix)();
    void (*translatef)(GLfloat x, GLfloat y, GLfloat z);
    void (*rotatef)(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z);
    void (*scalef)(GLfloat x, GLfloat y, GLfloat z);
    void (*ortho)(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane,
                  GLdouble far_plane);
    void (*get_floatv)(GLenum pname, GLfloat* out);   // the engine asks for GL_MODELVIEW_MATRIX
    // texture units and their environment
    void (*active_texture)(GLenum unit);
    void (*client_active_texture)(GLenum unit);
    void (*tex_envi)(GLenum target, GLenum pname, GLint value);
    void (*tex_envfv)(GLenum target, GLenum pname, const GLfloat* values);
    void (*tex_geni)(GLenum coord, GLenum pname, GLint value);
    // textures
    void (*gen_textures)(GLsizei n, GLuint* names);
    void (*delete_textures)(GLsizei n, const GLuint* names);
    void (*bind_texture)(GLenum target, GLuint name);
    void (*tex_parameteri)(GLenum target, GLenum pname, GLint value);
    void (*pixel_storei)(GLenum pname, GLint value);
    void (*tex_image_2d)(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border,
                         GLenum format, GLenum type, const void* pixels);
    void (*tex_sub_image_2d)(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                             GLenum type, const void* pixels);
    void (*copy_tex_sub_image_2d)(GLenum target, GLint level, GLint x_offset, GLint y_offset, GLint x, GLint y,
                                  GLsizei width, GLsizei height);
    // buffer objects
    void (*gen_buffers)(GLsizei n, GLuint* names);
    void (*delete_buffers)(GLsizei n, const GLuint* names);
    void (*bind_buffer)(GLenum target, GLuint name);
    void (*buffer_data)(GLenum target, GLsizeiptr bytes, const void* data, GLenum usage);
    void* (*map_buffer)(GLenum target, GLenum access);
    GLboolean (*unmap_buffer)(GLenum target);
    // arrays and drawing
    void (*enable_client_state)(GLenum array);
    void (*disable_client_state)(GLenum array);
    void (*vertex_pointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
    void (*normal_pointer)(GLenum type, GLsizei stride, const void* pointer);
    void (*tex_coord_pointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
    void (*draw_elements)(GLenum mode, GLsizei count, GLenum type, const void* indices);
    void (*clear)(GLbitfield mask);
    void (*clear_color)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void (*viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
};

// The implementation every call below goes to; set by renderGlSelect.
extern const RenderGlCalls* render_gl_calls;

// Where the picture lies in the window. A window larger than the picture it shows (SDL on
// Windows keeps the desktop's size when the screen cannot switch to a fullscreen size) shows it
// centred: every viewport is moved to the picture's corner, every copy from the window reads
// there, and the border is cleared black before each swap. A picture that fills its window
// (every other run) has its corner at (0, 0) and no border.
struct RenderGlPicture {
    int32_t x;        // picture's lower-left corner, window pixels from the window's left
    int32_t y;        // ... and from its bottom
    uint32_t width;   // picture pixels
    uint32_t height;
    uint32_t window_width;   // the window's drawable, pixels; >= the picture's size
    uint32_t window_height;
};
extern RenderGlPicture render_gl_picture;

// The picture centred in a window of window_width x window_height; a window smaller than the
// picture in either direction keeps the picture at (0, 0) with no border. Set once the window is
// open, before anything is drawn.
void renderGlPictureSet(uint32_t width, uint32_t height, uint32_t window_width, uint32_t window_height);
// Clears the window outside the picture black, with the scissor test, leaving the clear colour
// and the scissor test as they were (off). Nothing when the picture fills its window.
void renderGlClearBorder();

// The implementation of a kind; null when this build lacks it (the fixed kind in a
// QX_RENDER_GL_SHADER_ONLY build) or the kind is unknown.
const RenderGlCalls* renderGlCallsOf(uint8_t kind);
// Makes kind the current implementation (the fixed one until then, where it exists). Needs
// the context current for the shader kind (it makes its programs' shared objects lazily).
// False, changing nothing, when the build lacks the kind.
bool renderGlSelect(uint8_t kind);
// The kind selected now.
uint8_t renderGlKind();
// The kind a build starts with and draws with unless asked otherwise: fixed, or shader in a
// QX_RENDER_GL_SHADER_ONLY build.
uint8_t renderGlDefaultKind();
// "fixed" / "shader" → kind; false for other names.
bool renderGlKindFromName(const char* name, uint8_t* kind);
const char* renderGlKindName(uint8_t kind);

inline void renderGlFeaturesQuery(GlFeatures* out) { render_gl_calls->features_query(out); }
inline bool renderGlUsable(const char** why) { return render_gl_calls->usable(why); }
inline void renderGlRelease() { render_gl_calls->release(); }
inline void renderGlEnable(GLenum cap) { render_gl_calls->enable(cap); }
inline void renderGlDisable(GLenum cap) { render_gl_calls->disable(cap); }
inline void renderGlHint(GLenum target, GLenum mode) { render_gl_calls->hint(target, mode); }
inline void renderGlDepthFunc(GLenum func) { render_gl_calls->depth_func(func); }
inline void renderGlShadeModel(GLenum mode) { render_gl_calls->shade_model(mode); }
inline void renderGlBlendFunc(GLenum s, GLenum d) { render_gl_calls->blend_func(s, d); }
inline void renderGlPolygonMode(GLenum face, GLenum mode) { render_gl_calls->polygon_mode(face, mode); }
inline void renderGlLineWidth(GLfloat width) { render_gl_calls->line_width(width); }
inline void renderGlColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { render_gl_calls->color4f(r, g, b, a); }
inline void renderGlColorMaterial(GLenum face, GLenum mode) { render_gl_calls->color_material(face, mode); }
inline void renderGlLightfv(GLenum light, GLenum pname, const GLfloat* v) { render_gl_calls->lightfv(light, pname, v); }
inline void renderGlFogi(GLenum pname, GLint value) { render_gl_calls->fogi(pname, value); }
inline void renderGlFogf(GLenum pname, GLfloat value) { render_gl_calls->fogf(pname, value); }
inline void renderGlFogfv(GLenum pname, const GLfloat* values) { render_gl_calls->fogfv(pname, values); }
inline void renderGlMatrixMode(GLenum mode) { render_gl_calls->matrix_mode(mode); }
inline void renderGlLoadIdentity() { render_gl_calls->load_identity(); }
inline void renderGlLoadMatrixf(const GLfloat* m) { render_gl_calls->load_matrixf(m); }
inline void renderGlPushMatrix() { render_gl_calls->push_matrix(); }
inline void renderGlPopMatrix() { render_gl_calls->pop_matrix(); }
inline void renderGlTranslatef(GLfloat x, GLfloat y, GLfloat z) { render_gl_calls->translatef(x, y, z); }
inline void renderGlRotatef(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) {
    render_gl_calls->rotatef(degrees, x, y, z);
}
inline void renderGlScalef(GLfloat x, GLfloat y, GLfloat z) { render_gl_calls->scalef(x, y, z); }
inline void renderGlOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    render_gl_calls->ortho(l, r, b, t, n, f);
}
inline void renderGlGetFloatv(GLenum pname, GLfloat* out) { render_gl_calls->get_floatv(pname, out); }
inline void renderGlActiveTexture(GLenum unit) { render_gl_calls->active_texture(unit); }
inline void renderGlClientActiveTexture(GLenum unit) { render_gl_calls->client_active_texture(unit); }
inline void renderGlTexEnvi(GLenum target, GLenum pname, GLint value) {
    render_gl_calls->tex_envi(target, pname, value);
}
inline void renderGlTexEnvfv(GLenum target, GLenum pname, const GLfloat* values) {
    render_gl_calls->tex_envfv(target, pname, values);
}
inline void renderGlTexGeni(GLenum coord, GLenum pname, GLint value) { render_gl_calls->tex_geni(coord, pname, value); }
inline void renderGlGenTextures(GLsizei n, GLuint* names) { render_gl_calls->gen_textures(n, names); }
inline void renderGlDeleteTextures(GLsizei n, const GLuint* names) { render_gl_calls->delete_textures(n, names); }
inline void renderGlBindTexture(GLenum target, GLuint name) { render_gl_calls->bind_texture(target, name); }
inline void renderGlTexParameteri(GLenum target, GLenum pname, GLint value) {
    render_gl_calls->tex_parameteri(target, pname, value);
}
inline void renderGlPixelStorei(GLenum pname, GLint value) { render_gl_calls->pixel_storei(pname, value); }
inline void renderGlTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                               GLint border, GLenum format, GLenum type, const void* pixels) {
    render_gl_calls->tex_image_2d(target, level, internal_format, width, height, border, format, type, pixels);
}
inline void renderGlTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                                  GLenum format, GLenum type, const void* pixels) {
    render_gl_calls->tex_sub_image_2d(target, level, x, y, width, height, format, type, pixels);
}
inline void renderGlCopyTexSubImage2D(GLenum target, GLint level, GLint x_offset, GLint y_offset, GLint x, GLint y,
                                      GLsizei width, GLsizei height) {
    render_gl_calls->copy_tex_sub_image_2d(target, level, x_offset, y_offset, x + render_gl_picture.x,
                                           y + render_gl_picture.y, width, height);
}
inline void renderGlGenBuffers(GLsizei n, GLuint* names) { render_gl_calls->gen_buffers(n, names); }
inline void renderGlDeleteBuffers(GLsizei n, const GLuint* names) { render_gl_calls->delete_buffers(n, names); }
inline void renderGlBindBuffer(GLenum target, GLuint name) { render_gl_calls->bind_buffer(target, name); }
inline void renderGlBufferData(GLenum target, GLsizeiptr bytes, const void* data, GLenum usage) {
    render_gl_calls->buffer_data(target, bytes, data, usage);
}
inline void* renderGlMapBuffer(GLenum target, GLenum access) { return render_gl_calls->map_buffer(target, access); }
inline GLboolean renderGlUnmapBuffer(GLenum target) { return render_gl_calls->unmap_buffer(target); }
inline void renderGlEnableClientState(GLenum array) { render_gl_calls->enable_client_state(array); }
inline void renderGlDisableClientState(GLenum array) { render_gl_calls->disable_client_state(array); }
inline void renderGlVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    render_gl_calls->vertex_pointer(size, type, stride, pointer);
}
inline void renderGlNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    render_gl_calls->normal_pointer(type, stride, pointer);
}
inline void renderGlTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    render_gl_calls->tex_coord_pointer(size, type, stride, pointer);
}
inline void renderGlDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    render_gl_calls->draw_elements(mode, count, type, indices);
}
inline void renderGlClear(GLbitfield mask) { render_gl_calls->clear(mask); }
inline void renderGlClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { render_gl_calls->clear_color(r, g, b, a); }
inline void renderGlViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    render_gl_calls->viewport(x + render_gl_picture.x, y + render_gl_picture.y, width, height);
}

// The implementations' tables (render_gl_fixed.cpp, render_gl_shader.cpp).
const RenderGlCalls* renderGlFixedCalls();
const RenderGlCalls* renderGlShaderCalls();

}   // namespace qx
