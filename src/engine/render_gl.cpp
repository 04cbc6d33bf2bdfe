// Render GL: which implementation the engine's GL calls go to.
#include "render_gl.h"

#include <cstring>

namespace qx {

namespace {

constexpr const char* kKindNames[kRenderGlKinds] = {"fixed", "shader"};

uint8_t current_kind = renderGlDefaultKind();

}   // namespace

const RenderGlCalls* render_gl_calls = renderGlCallsOf(renderGlDefaultKind());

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
