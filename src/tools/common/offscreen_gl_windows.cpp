// Offscreen OpenGL on Windows: the implementation behind offscreen_gl.h for the Windows build.
// Windows has no surfaceless context, so the context belongs to a window that is never shown
// (a 1 x 1 window of its own class with an OpenGL pixel format); everything is drawn into the
// same framebuffer object as on Linux, so the window's own buffers are never read.
//
// OffscreenGl.display holds the hidden window (HWND) and OffscreenGl.context the WGL context
// (HGLRC).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <GL/glew.h>

#include <cstring>
#include <string>

#include "offscreen_gl.h"

namespace {

const char kWindowClass[] = "qxplayer-offscreen-gl";

std::string g_error = "no error";

bool fail(const char* why) {
    g_error = why;
    return false;
}

bool registerWindowClass() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSA window_class;
    std::memset(&window_class, 0, sizeof window_class);
    window_class.style = CS_OWNDC;   // one device context for the window's whole life
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = kWindowClass;
    registered = RegisterClassA(&window_class) != 0;
    return registered;
}

// The hidden window with an RGBA, double-buffered, depth-24 pixel format; null on failure.
HWND hiddenWindowCreate() {
    if (!registerWindowClass()) return nullptr;
    HWND window = CreateWindowA(kWindowClass, "qxplayer offscreen", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (!window) return nullptr;
    PIXELFORMATDESCRIPTOR format;
    std::memset(&format, 0, sizeof format);
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    HDC dc = GetDC(window);
    const int chosen = ChoosePixelFormat(dc, &format);
    if (chosen == 0 || !SetPixelFormat(dc, chosen, &format)) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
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
    HWND window = hiddenWindowCreate();
    if (!window) return fail("no window with an OpenGL pixel format");
    HDC dc = GetDC(window);
    HGLRC context = wglCreateContext(dc);
    if (!context) {
        DestroyWindow(window);
        return fail("wglCreateContext failed");
    }
    gl->display = window;
    gl->context = context;
    if (!wglMakeCurrent(dc, context)) {
        offscreenGlClose(gl);
        return fail("wglMakeCurrent failed");
    }
    if (glewInit() != GLEW_OK) {
        offscreenGlClose(gl);
        return fail("glewInit failed");
    }
    if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
        offscreenGlClose(gl);
        return fail("no framebuffer objects (OpenGL 3.0 or ARB_framebuffer_object)");
    }
    return makeFramebuffer(gl, width, height);
}

bool offscreenGlResize(OffscreenGl* gl, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return fail("bad framebuffer size");
    dropFramebuffer(gl);
    return makeFramebuffer(gl, width, height);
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
    if (gl->context && wglGetCurrentContext() == static_cast<HGLRC>(gl->context)) dropFramebuffer(gl);
    wglMakeCurrent(nullptr, nullptr);
    if (gl->context) wglDeleteContext(static_cast<HGLRC>(gl->context));
    DestroyWindow(static_cast<HWND>(gl->display));
    gl->display = nullptr;
    gl->context = nullptr;
}

const char* offscreenGlError() { return g_error.c_str(); }
