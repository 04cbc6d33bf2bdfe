// What the Linux and Windows offscreen contexts share once a context is current: the framebuffer
// object everything is drawn into, and the last failure's reason. Only offscreen_gl.cpp and
// offscreen_gl_windows.cpp include this; everyone else uses offscreen_gl.h.
#pragma once
#include "offscreen_gl.h"

namespace qx {

// Records why the last call failed (offscreenGlError() returns it); always false.
bool offscreenGlFail(const char* why);
// Makes and binds a width x height framebuffer object (RGBA8 colour, 24-bit depth) as the draw
// and read buffer, with the viewport covering it; false with the reason set when incomplete.
bool offscreenGlFramebufferOpen(OffscreenGl* gl, int width, int height);
// Unbinds and deletes the framebuffer object and its renderbuffers, if there are any.
void offscreenGlFramebufferClose(OffscreenGl* gl);

}   // namespace qx
