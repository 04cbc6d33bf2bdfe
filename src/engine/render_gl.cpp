// Render GL: which implementation the engine's GL calls go to.
#include "render_gl.h"

#include <cstring>

namespace qx {

namespace {

constexpr const char* kKindNames[kRenderGlKinds] = {"fixed", "shader"};

uint8_t current_kind = renderGlDefaultKind();

}   // namespace

const RenderGlCalls* render_gl_calls = renderGlCallsOf(renderGlDefaultKind());
RenderGlPicture render_gl_picture = {};

void renderGlPictureSet(uint32_t width, uint32_t height, uint32_t window_width, uint32_t window_height) {
    render_gl_picture = RenderGlPicture{0, 0, width, height, width, height};
    if (window_width < width || window_height < height) return;
    // Centred as SDL's X11 back end centres a fullscreen window on a larger screen: the odd
    // pixel of the margins goes to the right and to the top (X11 counts rows from the top).
    render_gl_picture.x = static_cast<int32_t>((window_width - width) / 2);
    render_gl_picture.y = static_cast<int32_t>(window_height - height - (window_height - height) / 2);
    render_gl_picture.window_width = window_width;
    render_gl_picture.window_height = window_height;
}

void renderGlClearBorder() {
    const RenderGlPicture& p = render_gl_picture;
    if (p.window_width == p.width && p.window_height == p.height) return;
    // glScissor and glClear are the same entry points in every implementation's context (and
    // WebGL), and no implementation tracks the scissor or the clear colour.
    GLfloat clear_colour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_SCISSOR_TEST);
    const GLint right = p.x + static_cast<GLint>(p.width), top = p.y + static_cast<GLint>(p.height);
    const GLint window_w = static_cast<GLint>(p.window_width), window_h = static_cast<GLint>(p.window_height);
    const GLint strips[4][4] = {{0, 0, p.x, window_h},                                      // left
                                {right, 0, window_w - right, window_h},                     // right
                                {p.x, 0, static_cast<GLint>(p.width), p.y},                 // below
                                {p.x, top, static_cast<GLint>(p.width), window_h - top}};   // above
    for (const GLint* s : strips) {
        if (s[2] <= 0 || s[3] <= 0) continue;
        glScissor(s[0], s[1], s[2], s[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
}

const RenderGlCalls* renderGlCallsOf(uint8_t kind) {
    switch (kind) {
#ifndef QX_RENDER_GL_SHADER_ONLY
        case kRenderGlFixed: return renderGlFixedCalls();
#endif
        case kRenderGlShader: return renderGlShaderCalls();
        default: return nullptr;
    }
}

bool renderGlSelect(uint8_t kind) {
    const RenderGlCalls* calls = renderGlCallsOf(kind);
    if (!calls) return false;
    render_gl_calls = calls;
    current_kind = kind;
    return true;
}

uint8_t renderGlKind() { return current_kind; }

uint8_t renderGlDefaultKind() {
#ifdef QX_RENDER_GL_SHADER_ONLY
    return kRenderGlShader;
#else
    return kRenderGlFixed;
#endif
}

bool renderGlKindFromName(const char* name, uint8_t* kind) {
    for (uint8_t k = 0; k < kRenderGlKinds; ++k) {
        if (name && std::strcmp(name, kKindNames[k]) == 0) {
            *kind = k;
            return true;
        }
    }
    return false;
}

const char* renderGlKindName(uint8_t kind) { return kind < kRenderGlKinds ? kKindNames[kind] : "unknown"; }

}   // namespace qx
