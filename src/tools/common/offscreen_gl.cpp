#include "offscreen_gl.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <string>

#include "renderer.h"

namespace {

std::string g_error = "no error";

bool fail(const char* why) {
    g_error = why;
    return false;
}

bool makeFramebuffer(OffscreenGl* gl, int width, int height) {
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
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return fail("framebuffer object incomplete");
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height);
    gl->width = width;
    gl->height = height;
    return true;
}

void dropFramebuffer(OffscreenGl* gl) {
    if (gl->framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &gl->framebuffer);
        glDeleteRenderbuffers(1, &gl->color_rb);
        glDeleteRenderbuffers(1, &gl->depth_rb);
        gl->framebuffer = gl->color_rb = gl->depth_rb = 0;
    }
}

}   // namespace

bool offscreenGlOpen(OffscreenGl* gl, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return fail("bad framebuffer size");
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
    if (!eglInitialize(display, nullptr, nullptr)) return fail("eglInitialize failed");
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("eglBindAPI(OpenGL) failed");
    static const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, config_attribs, &config, 1, &count);
    EGLContext context = eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return fail("eglCreateContext failed");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return fail("eglMakeCurrent failed");
    gl->display = display;
    gl->context = context;
    // Debian's GLEW is built for GLX: without a GLX display it answers 4 but sets every
    // entry point and extension flag, which is all the engine needs.
    GLenum glew = glewInit();
    if (glew != GLEW_OK && glew != 4) return fail("glewInit failed");
    const char* why = nullptr;
    if (!qx::rendererGlUsable(&why)) return fail(why);
    if (!glBindFramebuffer || !glGenFramebuffers) return fail("OpenGL has no framebuffer objects");
    if (!makeFramebuffer(gl, width, height)) return false;
    return true;
}

bool offscreenGlResize(OffscreenGl* gl, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return fail("bad framebuffer size");
    dropFramebuffer(gl);
    return makeFramebuffer(gl, width, height);
}

bool offscreenGlMakeCurrent(const OffscreenGl* gl) {
    if (!gl->display || !eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl->context))
        return fail("eglMakeCurrent failed");
    glBindFramebuffer(GL_FRAMEBUFFER, gl->framebuffer);
    return true;
}

void offscreenGlReadRgb(const OffscreenGl* gl, std::vector<uint8_t>& out) {
    const size_t row = static_cast<size_t>(gl->width) * 3;
    std::vector<uint8_t> flipped(row * gl->height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, gl->width, gl->height, GL_RGB, GL_UNSIGNED_BYTE, flipped.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    out.resize(flipped.size());
    for (int y = 0; y < gl->height; ++y) std::memcpy(&out[row * y], &flipped[row * (gl->height - 1 - y)], row);
}

void offscreenGlClose(OffscreenGl* gl) {
    if (!gl->display) return;
    dropFramebuffer(gl);
    EGLDisplay display = gl->display;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, gl->context);
    // The display stays initialised until the process ends (a later open takes it up again):
    // terminating it unloads Mesa's driver, after which a leak check at exit reports two small
    // blocks of the system's libraries with no library to name them by, so that they could not
    // be told from ours.
    gl->display = nullptr;
    gl->context = nullptr;
}

const char* offscreenGlError() { return g_error.c_str(); }
