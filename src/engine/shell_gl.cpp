// OpenGL window, capability report and the initial OpenGL state.
#include <GL/glew.h>
#include <SDL.h>

#include <cstring>

#include "log.h"
#include "render_gl.h"
#include "shell_gl.h"
#include "shell_launcher.h"

namespace qx {
namespace {

// The buffer in printRule is sized from this constant, so the width can be changed here alone.
constexpr int kReportRule = 74;   // width of the report's "=" lines
constexpr Uint32 kGlVideoFlags = SDL_HWSURFACE | SDL_OPENGL | SDL_ASYNCBLIT;

// The buffer has one char more than the rule is wide: memset fills 74 characters and the
// terminator goes into the 75th, which "%s" needs to find the end.
void printRule() {
    char rule[kReportRule + 1];
    std::memset(rule, '=', kReportRule);
    rule[kReportRule] = '\0';
    logLine("%s", rule);
}

}   // namespace

bool openGlWindow(uint32_t width, uint32_t height, const LaunchOptions& options) {
    // Switches hold 1 or -1, so a plain truth test would take "off" for on; each one is compared
    // with kSwitchOn instead.
    const bool antialiasing = options.antialiasing == kSwitchOn;
    if (antialiasing) {
        // SDL reads the multisample attributes while it creates the context, so they have to be
        // set before SDL_SetVideoMode.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 2);
    }
    if (options.music == kSwitchOn) SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_TIMER);
    // Only when asked: without it the swap interval is what SDL and the driver choose. The
    // browser paces frames itself and has no such attribute.
#if !defined(__EMSCRIPTEN__)
    if (options.vsync != 0) SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, options.vsync == kSwitchOn ? 1 : 0);
#endif

    const Uint32 flags = kGlVideoFlags | (options.fullscreen == kSwitchOn ? SDL_FULLSCREEN : 0);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    SDL_Surface* screen = SDL_SetVideoMode(w, h, 24, flags);
    if (!screen && antialiasing) {
        logLine("Failed to create opengl context, trying without antialiasing.");
        // SDL keeps attributes between calls, so both must go back to 0 or the second attempt
        // would ask for the same multisampled context again.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        screen = SDL_SetVideoMode(w, h, 24, flags);
        if (screen) logLine("Success! :)");
    }
    if (!screen) {
        logLineBareLf("Error, failed to create opengl context, plase try another resolution.");
        // This ends every SDL subsystem, including the audio and timer started above, so the
        // caller cannot go on using SDL after false.
        SDL_Quit();
        return false;
    }
    // SDL's Windows back end gives a fullscreen OpenGL window the size of the nearest mode the
    // screen has (the desktop's, when it has no other): the picture goes in its middle.
    renderGlPictureSet(width, height, static_cast<uint32_t>(screen->w), static_cast<uint32_t>(screen->h));
    return true;
}

void swapGlWindow() {
    // The border is cleared in the back buffer, so this has to come before the swap to be part of
    // the frame being shown.
    renderGlClearBorder();
    SDL_GL_SwapBuffers();
}

void reportCapabilitiesPrint(const GlFeatures& features, const RenderCaps& caps, const LaunchOptions& options) {
    printRule();
    if (options.vbo == kSwitchOn) logLine(caps.vbo ? "VBO support detected." : "No VBO support.");
    // features.pbo is what was found and caps.pbo what will be used, which gives three cases:
    // absent, used, and found but left off unless forced.
    if (!features.pbo) {
        logLine("No PBO support.");
    } else if (caps.pbo) {
        logLine("PBO support detected.");
    } else {
        logLine(
            "PBO support detected, but it may be slow (opengl version is lower than 2.1), so i disable it. "
            "Use -forcepbo to enable it.");
    }
    logLine(caps.npot ? "NPOT texture support detected." : "No NPOT texture support.");
    logLine(caps.dot3 ? "DOT3 bump mapping support detected." : "No DOT3 bump mapping support.");
    logLine(caps.cube_map ? "Cubemap texture support detected." : "No cubemap texture support.");
    logLine(features.compression ? "Texture compression support detected." : "No texture compression support.");
    // The unit count leaves its line open and exactly one branch below finishes it, for example
    // "Using 4 texture units + NV_texture_env_combine4."; NV is named first when both are present.
    logText("Using %d texture units", caps.texture_units);
    if (caps.nv_combine4)
        logLine(" + NV_texture_env_combine4.");
    else if (caps.ati_combine3)
        logLine(" + ATI_texture_env_combine3.");
    else
        logLine(".");
    printRule();
}

bool reportCapabilities(bool force_pbo, uint8_t renderer, const LaunchOptions& options, RenderCaps* caps,
                        RenderCaps* loading_caps) {
    // GLEW loads the extension entry points from the current context, so this precedes the OpenGL
    // work below.
    const GLenum glew = glewInit();
    if (glew != GLEW_OK) {
        logLine("Error: cannot initialise GLEW (%s).", reinterpret_cast<const char*>(glewGetErrorString(glew)));
        return false;
    }
    // The renderer kind is selected before the usability check and the feature query that follow;
    // a failure at any of these steps returns before *caps and *loading_caps are written.
    if (!renderGlSelect(renderer)) {
        logLine("Error: this build has no %s renderer.", renderGlKindName(renderer));
        return false;
    }
    const char* why = nullptr;
    if (!rendererGlUsable(&why)) {
        logLine("Error: %s.", why);
        return false;
    }
    const GlFeatures features = glFeaturesQuery();
    // The hint's enum belongs to the compression extension; without it OpenGL would record an
    // invalid enum error.
    if (features.compression) renderGlHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
    *caps = renderCapsFromFeatures(features, options.vbo == kSwitchOn, force_pbo, CapsLimits{});
    // The report takes the finished *caps, so its lines show the effect of the VBO switch and of
    // force_pbo.
    reportCapabilitiesPrint(features, *caps, options);
    *loading_caps = renderCapsLoadingCopy(*caps);
    return true;
}

void setInitialGlState() {
    // The window's first contents are undefined, so a cleared frame is shown before the renderer's
    // state is set up.
    renderGlClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    swapGlWindow();
    rendererInitialState();
    swapGlWindow();
}

}   // namespace qx
