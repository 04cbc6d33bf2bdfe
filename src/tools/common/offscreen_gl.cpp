// Offscreen OpenGL on Linux: the implementation behind offscreen_gl.h, a context on Mesa's
// surfaceless EGL platform. The framebuffer object it draws into is shared with the Windows build
// (offscreen_gl_framebuffer.cpp).
#include "offscreen_gl.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "offscreen_gl_framebuffer.h"
#include "renderer.h"

namespace qx {

bool offscreenGlOpen(OffscreenGl* gl, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return offscreenGlFail("bad framebuffer size");
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return offscreenGlFail("no surfaceless EGL display");
    if (!eglInitialize(display, nullptr, nullptr)) return offscreenGlFail("eglInitialize failed");
    if (!eglBindAPI(EGL_OPENGL_API)) return offscreenGlFail("eglBindAPI(OpenGL) failed");
    static const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, config_attribs, &config, 1, &count);
    EGLContext context = eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return offscreenGlFail("eglCreateContext failed");
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return offscreenGlFail("eglMakeCurrent failed");
    gl->display = display;
    gl->context = context;
    // Debian's GLEW is built for GLX: without a GLX display it answers 4 but sets every
    // entry point and extension flag, which is all the engine needs.
    GLenum glew = glewInit();
    if (glew != GLEW_OK && glew != 4) return offscreenGlFail("glewInit failed");
    const char* why = nullptr;
    if (!qx::rendererGlUsable(&why)) return offscreenGlFail(why);
    if (!glBindFramebuffer || !glGenFramebuffers) return offscreenGlFail("OpenGL has no framebuffer objects");
    if (!offscreenGlFramebufferOpen(gl, width, height)) return false;
    return true;
}

bool offscreenGlMakeCurrent(const OffscreenGl* gl) {
    if (!gl->display || !eglMakeCurrent(gl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, gl->context))
        return offscreenGlFail("eglMakeCurrent failed");
    glBindFramebuffer(GL_FRAMEBUFFER, gl->framebuffer);
    return true;
}

void offscreenGlClose(OffscreenGl* gl) {
    if (!gl->display) return;
    offscreenGlFramebufferClose(gl);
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

}   // namespace qx
