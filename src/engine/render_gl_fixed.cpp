// Render GL, fixed kind: OpenGL 1.x fixed function. Every function is the GL call it is named
// after, so frames are exactly what the fixed-function pipeline draws. The only engine file that
// calls fixed-function entry points.
#include "render_gl.h"
#include "renderer.h"

namespace qx {

namespace {

// Copies what GLEW found at glewInit, so that has to have run with the context current; before it
// the flags read as absent. Each flag stands for an extension of its own, and a feature that later
// became core is still asked for under its ARB name. The shader kind's counterpart instead answers
// from what its generated programs can do.
void fixedFeaturesQuery(GlFeatures* f) {
    *f = GlFeatures{};
    f->vbo = GLEW_ARB_vertex_buffer_object;
    f->pbo = GLEW_ARB_pixel_buffer_object;
    f->version_2_1 = GLEW_VERSION_2_1;
    f->npot = GLEW_ARB_texture_non_power_of_two;
    f->dot3 = GLEW_ARB_texture_env_dot3;
    f->cube_map = GLEW_ARB_texture_cube_map;
    f->compression = GLEW_ARB_texture_compression;
    f->nv_combine4 = GLEW_NV_texture_env_combine4;
    f->ati_combine3 = GLEW_ATI_texture_env_combine3;
    // Starts at 0 because a failed glGetIntegerv writes nothing, and the field then says there are
    // no units.
    GLint units = 0;
    // Counts the fixed-function units, those with an environment and a matrix of their own. The
    // shader kind asks for GL_MAX_TEXTURE_IMAGE_UNITS instead, which counts samplers.
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    f->max_texture_units = units;
}

// GLEW leaves an entry point null when the driver lacks it, and the two tested here are called
// through the table below with no further check. The reason is written only on failure and only if
// the caller passed somewhere to put it.
bool fixedUsable(const char** why) {
    if (!glActiveTextureARB || !glClientActiveTextureARB) {
        if (why) *why = "OpenGL has no multitexturing (GL_ARB_multitexture), which every material needs";
        return false;
    }
    return true;
}

// The entries are matched to RenderGlCalls by position alone, so a new call goes in at the same
// place in the struct and in both tables. Neighbours of the same type, such as enable and disable,
// would swap without a compile error. Captureless lambdas are used because GLEW's extension names
// are pointers loaded at run time, which cannot stand in a constexpr table; each lambda reads its
// pointer when called.
constexpr RenderGlCalls kFixedCalls = {
    fixedFeaturesQuery,
    fixedUsable,
    [] {},
    [](GLenum cap) { glEnable(cap); },
    [](GLenum cap) { glDisable(cap); },
    [](GLenum target, GLenum mode) { glHint(target, mode); },
    [](GLenum func) { glDepthFunc(func); },
    [](GLenum mode) { glShadeModel(mode); },
    [](GLenum s, GLenum d) { glBlendFunc(s, d); },
    [](GLenum face, GLenum mode) { glPolygonMode(face, mode); },
    [](GLfloat width) { glLineWidth(width); },
    [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { glColor4f(r, g, b, a); },
    [](GLenum face, GLenum mode) { glColorMaterial(face, mode); },
    [](GLenum light, GLenum pname, const GLfloat* v) { glLightfv(light, pname, v); },
    [](GLenum pname, GLint value) { glFogi(pname, value); },
    [](GLenum pname, GLfloat value) { glFogf(pname, value); },
    [](GLenum pname, const GLfloat* values) { glFogfv(pname, values); },
    [](GLenum mode) { glMatrixMode(mode); },
    [] { glLoadIdentity(); },
    [](const GLfloat* m) { glLoadMatrixf(m); },
    [] { glPushMatrix(); },
    [] { glPopMatrix(); },
    [](GLfloat x, GLfloat y, GLfloat z) { glTranslatef(x, y, z); },
    [](GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) { glRotatef(degrees, x, y, z); },
    [](GLfloat x, GLfloat y, GLfloat z) { glScalef(x, y, z); },
    [](GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) { glOrtho(l, r, b, t, n, f); },
    [](GLenum pname, GLfloat* out) { glGetFloatv(pname, out); },
    [](GLenum unit) { glActiveTextureARB(unit); },
    [](GLenum unit) { glClientActiveTextureARB(unit); },
    [](GLenum target, GLenum pname, GLint value) { glTexEnvi(target, pname, value); },
    [](GLenum target, GLenum pname, const GLfloat* values) { glTexEnvfv(target, pname, values); },
    [](GLenum coord, GLenum pname, GLint value) { glTexGeni(coord, pname, value); },
    [](GLsizei n, GLuint* names) { glGenTextures(n, names); },
    [](GLsizei n, const GLuint* names) { glDeleteTextures(n, names); },
    [](GLenum target, GLuint name) { glBindTexture(target, name); },
    [](GLenum target, GLenum pname, GLint value) { glTexParameteri(target, pname, value); },
    [](GLenum pname, GLint value) { glPixelStorei(pname, value); },
    [](GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border, GLenum format,
       GLenum type, const void* pixels) {
        // The internal format goes through as given, old component counts such as 3 included,
        // which fixed-function GL accepts. The shader kind has to reduce it to a base format
        // first.
        glTexImage2D(target, level, internal_format, width, height, border, format, type, pixels);
    },
    [](GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
       const void* pixels) { glTexSubImage2D(target, level, x, y, width, height, format, type, pixels); },
    [](GLenum target, GLint level, GLint x_offset, GLint y_offset, GLint x, GLint y, GLsizei width, GLsizei height) {
        // x and y are window pixels already: renderGlCopyTexSubImage2D has added the picture's
        // corner, so it must not be added again here.
        glCopyTexSubImage2D(target, level, x_offset, y_offset, x, y, width, height);
    },
    [](GLsizei n, GLuint* names) { glGenBuffersARB(n, names); },
    [](GLsizei n, const GLuint* names) { glDeleteBuffersARB(n, names); },
    [](GLenum target, GLuint name) { glBindBufferARB(target, name); },
    [](GLenum target, GLsizeiptr bytes, const void* data, GLenum usage) {
        // GLsizeiptr and GLsizeiptrARB are separate typedefs, hence the cast.
        glBufferDataARB(target, static_cast<GLsizeiptrARB>(bytes), data, usage);
    },
    [](GLenum target, GLenum access) -> void* { return glMapBufferARB(target, access); },
    [](GLenum target) -> GLboolean { return glUnmapBufferARB(target); },
    [](GLenum array) { glEnableClientState(array); },
    [](GLenum array) { glDisableClientState(array); },
    [](GLint size, GLenum type, GLsizei stride, const void* p) { glVertexPointer(size, type, stride, p); },
    [](GLenum type, GLsizei stride, const void* p) { glNormalPointer(type, stride, p); },
    [](GLint size, GLenum type, GLsizei stride, const void* p) { glTexCoordPointer(size, type, stride, p); },
    [](GLenum mode, GLsizei count, GLenum type, const void* indices) { glDrawElements(mode, count, type, indices); },
    [](GLbitfield mask) { glClear(mask); },
    [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { glClearColor(r, g, b, a); },
    [](GLint x, GLint y, GLsizei width, GLsizei height) { glViewport(x, y, width, height); },
};

}   // namespace

// The table is constant-initialised, so its address can be handed out while other globals are
// still being set up; render_gl_calls takes it that way at program start.
const RenderGlCalls* renderGlFixedCalls() { return &kFixedCalls; }

}   // namespace qx
