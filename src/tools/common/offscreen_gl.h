// Offscreen OpenGL for the tools and the tests: a context on Mesa's surfaceless EGL platform
// with a framebuffer object of a chosen size bound as the draw and read buffer.
//
// Needs no display server. The Windows build (offscreen_gl_windows.cpp) makes the context on a
// window that is never shown and draws into the same framebuffer object. After offscreenGlOpen succeeds, the context is current on the
// calling thread, GLEW's entry points and extension flags are set, and everything drawn lands
// in the framebuffer object (colour RGBA8 + depth 24). glCopyTexSubImage2D and glReadPixels
// read from it exactly as the player reads from its window's back buffer.
//
//   OffscreenGl gl;
//   if (!offscreenGlOpen(&gl, 640, 360)) { puts(offscreenGlError()); return 1; }
//   ... draw ...
//   offscreenGlReadRgb(&gl, pixels);   // top row first, 3 bytes per pixel
//   offscreenGlClose(&gl);
#pragma once
#include <cstdint>
#include <vector>

namespace qx {

struct OffscreenGl {
    void* display = nullptr;    // EGLDisplay (Windows: the hidden window, HWND)
    void* context = nullptr;    // EGLContext (Windows: HGLRC)
    uint32_t framebuffer = 0;   // GL framebuffer object name
    uint32_t color_rb = 0;      // colour renderbuffer (RGBA8)
    uint32_t depth_rb = 0;      // depth renderbuffer (24 bits)
    int width = 0;              // framebuffer size in pixels
    int height = 0;
};

// Creates the context and a width x height framebuffer; false with offscreenGlError() set on failure.
bool offscreenGlOpen(OffscreenGl* gl, int width, int height);
// Resizes the framebuffer (contents undefined afterwards).
bool offscreenGlResize(OffscreenGl* gl, int width, int height);
// Makes the context current on the calling thread again (after another context was used).
bool offscreenGlMakeCurrent(const OffscreenGl* gl);
// Reads the whole framebuffer as RGB, top row first (out gets width*height*3 bytes).
void offscreenGlReadRgb(const OffscreenGl* gl, std::vector<uint8_t>& out);
// Releases the framebuffer and the context (the EGL display stays initialised).
void offscreenGlClose(OffscreenGl* gl);
// A very brief reason for the last failure.
const char* offscreenGlError();

}   // namespace qx
