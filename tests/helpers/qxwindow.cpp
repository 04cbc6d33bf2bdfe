// qxwindow: a small X11 helper for the window tests.
//
//   qxwindow find TITLE [TIMEOUT_MS]          prints the id of the top-level window named TITLE
//   qxwindow find-prefix TITLE [TIMEOUT_MS]   the same for a window whose name begins with TITLE
//   qxwindow title WID                        prints the window's name
//   qxwindow close WID                        sends WM_DELETE_WINDOW (what a window manager does)
//   qxwindow size WID                         prints "WIDTH HEIGHT"
//   qxwindow pixel WID X Y                    prints "R G B" of the window pixel
//   qxwindow wait-pixel WID X Y RRGGBB [not] [TIMEOUT_MS]
//                                             waits until the pixel is (or is no longer) the colour
//   qxwindow shot WID FILE.ppm                writes the window's picture
//   qxwindow screen FILE.ppm                  writes the whole screen's picture
//   qxwindow cursor                           prints "visible" or "hidden": whether the pointer's
//                                             current cursor image has any opaque pixel
//
// Waits give up after TIMEOUT_MS, 30000 unless given. Pixels are read from the screen (the root
// window), so child windows and OpenGL output count.
// Exit status 0 on success, 1 on failure or timeout, 2 on bad usage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

Display* g_display = nullptr;

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

bool windowName(Window window, std::string* name) {
    char* text = nullptr;
    if (!XFetchName(g_display, window, &text) || !text) return false;
    *name = text;
    XFree(text);
    return true;
}

bool g_prefix = false;   // find-prefix: a name that begins with the title matches

bool nameMatches(const std::string& name, const char* title) {
    return g_prefix ? name.compare(0, std::strlen(title), title) == 0 : name == title;
}

Window findNamed(Window parent, const char* title) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(g_display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        std::string name;
        XWindowAttributes attributes;
        if (windowName(children[i], &name) && nameMatches(name, title) &&
            XGetWindowAttributes(g_display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (!found) found = findNamed(children[i], title);
    }
    if (children) XFree(children);
    return found;
}

long elapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The window's rectangle on the root window.
bool windowRect(Window window, int* x, int* y, unsigned* w, unsigned* h) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(g_display, window, &attributes)) return false;
    Window child;
    if (!XTranslateCoordinates(g_display, window, DefaultRootWindow(g_display), 0, 0, x, y, &child)) return false;
    *w = static_cast<unsigned>(attributes.width);
    *h = static_cast<unsigned>(attributes.height);
    return true;
}

// The deepest mapped child: SDL draws into a child of the window that carries the title.
Window drawingWindow(Window window) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    Window result = window;
    if (XQueryTree(g_display, window, &root, &up, &children, &count) && count > 0)
        result = drawingWindow(children[count - 1]);
    if (children) XFree(children);
    return result;
}

bool readPixel(Window window, int x, int y, unsigned* rgb) {
    int wx, wy;
    unsigned w, h;
    if (!windowRect(window, &wx, &wy, &w, &h)) return false;
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), wx + x, wy + y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // 24-bit TrueColor: 0xRRGGBB.
    *rgb = static_cast<unsigned>(pixel & 0xFFFFFF);
    return true;
}

int commandFind(const char* title, long timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const Window found = findNamed(DefaultRootWindow(g_display), title);
        if (found) {
            std::printf("%lu\n", found);
            return 0;
        }
        if (elapsedMs(start) > timeout_ms) return 1;
        pause();
    }
}

int commandClose(Window window) {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(g_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(g_display, window, False, NoEventMask, &event);
    XSync(g_display, False);
    return 0;
}

int commandTitle(Window window) {
    std::string name;
    if (!windowName(window, &name)) return 1;
    std::printf("%s\n", name.c_str());
    return 0;
}

int commandSize(Window window) {
    int x, y;
    unsigned w, h;
    if (!windowRect(drawingWindow(window), &x, &y, &w, &h)) return 1;
    std::printf("%u %u\n", w, h);
    return 0;
}

int commandPixel(Window window, int x, int y) {
    unsigned rgb;
    if (!readPixel(drawingWindow(window), x, y, &rgb)) return 1;
    std::printf("%u %u %u\n", rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return 0;
}

int commandWaitPixel(Window window, int x, int y, unsigned want, bool negate, long timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    const Window drawing = drawingWindow(window);
    for (;;) {
        unsigned rgb;
        if (readPixel(drawing, x, y, &rgb) && ((rgb == want) != negate)) return 0;
        if (elapsedMs(start) > timeout_ms) {
            std::fprintf(stderr, "qxwindow: pixel (%d, %d) is %06x after %ld ms\n", x, y, rgb, timeout_ms);
            return 1;
        }
        pause();
    }
}

// Writes the w x h rectangle of the screen at (wx, wy) as a binary PPM.
int writeScreenRect(int wx, int wy, unsigned w, unsigned h, const char* path) {
    XImage* image = XGetImage(g_display, DefaultRootWindow(g_display), wx, wy, w, h, AllPlanes, ZPixmap);
    if (!image) return 1;
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        XDestroyImage(image);
        return 1;
    }
    std::fprintf(out, "P6\n%u %u\n255\n", w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, out);
        }
    std::fclose(out);
    XDestroyImage(image);
    return 0;
}

int commandShot(Window window, const char* path) {
    int wx, wy;
    unsigned w, h;
    if (!windowRect(drawingWindow(window), &wx, &wy, &w, &h)) return 1;
    return writeScreenRect(wx, wy, w, h, path);
}

int commandScreen(const char* path) {
    int x, y;
    unsigned w, h;
    if (!windowRect(DefaultRootWindow(g_display), &x, &y, &w, &h)) return 1;
    return writeScreenRect(0, 0, w, h, path);
}

int commandCursor() {
    XFixesCursorImage* image = XFixesGetCursorImage(g_display);
    if (!image) return 1;
    bool opaque = false;
    for (int i = 0; i < image->width * image->height && !opaque; ++i) opaque = (image->pixels[i] >> 24) != 0;
    XFree(image);
    std::printf("%s\n", opaque ? "visible" : "hidden");
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc < 3 && std::strcmp(argv[1], "cursor") != 0)) {
        std::fprintf(stderr,
                     "usage: qxwindow find|find-prefix|title|close|size|pixel|wait-pixel|shot|screen|cursor ...\n");
        return 2;
    }
    // A server that is still starting gets a few seconds.
    for (int tries = 0; !(g_display = XOpenDisplay(nullptr)) && tries < 100; ++tries) pause();
    if (!g_display) {
        std::fprintf(stderr, "qxwindow: no display\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    const std::string command = argv[1];
    if (command == "cursor") return commandCursor();
    if (command == "screen") return commandScreen(argv[2]);
    if (command == "find" || command == "find-prefix") {
        g_prefix = command == "find-prefix";
        return commandFind(argv[2], argc > 3 ? std::atol(argv[3]) : 30000);
    }
    const Window window = std::strtoul(argv[2], nullptr, 0);
    if (command == "close") return commandClose(window);
    if (command == "size") return commandSize(window);
    if (command == "title") return commandTitle(window);
    if (command == "pixel" && argc == 5) return commandPixel(window, std::atoi(argv[3]), std::atoi(argv[4]));
    if (command == "wait-pixel" && argc >= 6) {
        const bool negate = argc > 6 && std::strcmp(argv[6], "not") == 0;
        const int timeout_at = negate ? 7 : 6;
        const long timeout = argc > timeout_at ? std::atol(argv[timeout_at]) : 30000;
        return commandWaitPixel(window, std::atoi(argv[3]), std::atoi(argv[4]),
                                static_cast<unsigned>(std::strtoul(argv[5], nullptr, 16)), negate, timeout);
    }
    if (command == "shot" && argc == 4) return commandShot(window, argv[3]);
    std::fprintf(stderr, "qxwindow: bad arguments\n");
    return 2;
}
