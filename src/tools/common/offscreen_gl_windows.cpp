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

#include "offscreen_gl_framebuffer.h"

namespace qx {

namespace {

const char kWindowClass[] = "qxplayer-offscreen-gl";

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

}   // namespace

bool offscreenGlOpen(OffscreenGl* gl, int width, int height) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return offscreenGlFail("bad framebuffer size");
    HWND window = hiddenWindowCreate();
    if (!window) return offscreenGlFail("no window with an OpenGL pixel format");
    HDC dc = GetDC(window);
    HGLRC context = wglCreateContext(dc);
    if (!context) {
        DestroyWindow(window);
        return offscreenGlFail("wglCreateContext failed");
    }
    gl->display = window;
    gl->context = context;
    if (!wglMakeCurrent(dc, context)) {
        offscreenGlClose(gl);
        return offscreenGlFail("wglMakeCurrent failed");
    }
    if (glewInit() != GLEW_OK) {
        offscreenGlClose(gl);
        return offscreenGlFail("glewInit failed");
    }
    if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) {
        offscreenGlClose(gl);
        return offscreenGlFail("no framebuffer objects (OpenGL 3.0 or ARB_framebuffer_object)");
    }
    return offscreenGlFramebufferOpen(gl, width, height);
}

void offscreenGlClose(OffscreenGl* gl) {
    if (!gl->display) return;
    if (gl->context && wglGetCurrentContext() == static_cast<HGLRC>(gl->context)) offscreenGlFramebufferClose(gl);
    wglMakeCurrent(nullptr, nullptr);
    if (gl->context) wglDeleteContext(static_cast<HGLRC>(gl->context));
    DestroyWindow(static_cast<HWND>(gl->display));
    gl->display = nullptr;
    gl->context = nullptr;
}

}   // namespace qx
