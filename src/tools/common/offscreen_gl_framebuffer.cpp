/*
 * Builds, resizes, reads back and deletes the framebuffer object of an offscreen context, and
 * keeps the text of the last failure. The GL calls act on whatever context is current, so one must
 * be current with GLEW's entry points loaded. Names and size live in the caller's OffscreenGl,
 * while the failure text is one string shared by all contexts.
 */
#include "offscreen_gl_framebuffer.h"

#include <GL/glew.h>

#include <cstring>
#include <string>

namespace qx {

namespace {

std::string g_error = "no error";

}   // namespace

bool offscreenGlFail(const char* why) {
    g_error = why;
    return false;
}

bool offscreenGlFramebufferOpen(OffscreenGl* gl, int width, int height) {
    glGenFramebuffers(1, &gl->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, gl->framebuffer);
    glGenRenderbuffers(1, &gl->color_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->color_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, gl->color_rb);
    glGenRenderbuffers(1, &gl->depth_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->depth_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl->depth_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // On failure the names stay in gl, where offscreenGlFramebufferClose can find them; width and
    // height are set only on success.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return offscreenGlFail("framebuffer object incomplete");
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height);
    gl->width = width;
    gl->height = height;
    return true;
}

void offscreenGlFramebufferClose(OffscreenGl* gl) {
    if (gl->framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &gl->framebuffer);
        glDeleteRenderbuffers(1, &gl->color_rb);
        glDeleteRenderbuffers(1, &gl->depth_rb);
        // Zeroed names make a second close do nothing.
        gl->framebuffer = gl->color_rb = gl->depth_rb = 0;
    }
}

bool offscreenGlResize(OffscreenGl* gl, int width, int height) {
    // Checked before the old framebuffer is deleted, so a refused size leaves it in place.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return offscreenGlFail("bad framebuffer size");
    offscreenGlFramebufferClose(gl);
    return offscreenGlFramebufferOpen(gl, width, height);
}

void offscreenGlReadRgb(const OffscreenGl* gl, std::vector<uint8_t>& out) {
    const size_t row = static_cast<size_t>(gl->width) * 3;
    std::vector<uint8_t> flipped(row * gl->height);
    // The default alignment of 4 would pad rows: at width 5 a row is 15 bytes but would take 16,
    // overrunning the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, gl->width, gl->height, GL_RGB, GL_UNSIGNED_BYTE, flipped.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    out.resize(flipped.size());
    // OpenGL returns the bottom row first; at height 360, output row 0 comes from row 359.
    for (int y = 0; y < gl->height; ++y) std::memcpy(&out[row * y], &flipped[row * (gl->height - 1 - y)], row);
}

// The pointer holds until the next failure replaces the string; a success does not clear it.
const char* offscreenGlError() { return g_error.c_str(); }

}   // namespace qx
