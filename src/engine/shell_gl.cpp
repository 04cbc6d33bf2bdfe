// OpenGL window, capability report and the initial OpenGL state.
#include <GL/glew.h>
#include <SDL.h>

#include <cstring>

#include "shell.h"

namespace qx {
namespace {

constexpr int kReportRule = 74;   // width of the report's "=" lines
constexpr int kMaxTextureUnits = 4;
constexpr Uint32 kGlVideoFlags = SDL_HWSURFACE | SDL_OPENGL | SDL_ASYNCBLIT;

void printRule() {
    char rule[kReportRule + 1];
    std::memset(rule, '=', kReportRule);
    rule[kReportRule] = '\0';
    logLine("%s", rule);
}

}   // namespace

bool openGlWindow(uint32_t width, uint32_t height, const LaunchOptions& options) {
    const bool antialiasing = options.antialiasing == kSwitchOn;
    if (antialiasing) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 2);
    }
    if (options.music == kSwitchOn) SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_TIMER);

    const Uint32 flags = kGlVideoFlags | (options.fullscreen == kSwitchOn ? SDL_FULLSCREEN : 0);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    SDL_Surface* screen = SDL_SetVideoMode(w, h, 24, flags);
    if (!screen && antialiasing) {
        logLine("Failed to create opengl context, trying without antialiasing.");
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        screen = SDL_SetVideoMode(w, h, 24, flags);
        if (screen) logLine("Success! :)");
    }
    if (!screen) {
        logLineBareLf("Error, failed to create opengl context, plase try another resolution.");
        SDL_Quit();
        return false;
    }
    return true;
}

GlFeatures glFeaturesQuery() {
    GlFeatures f{};
    f.vbo = GLEW_ARB_vertex_buffer_object;
    f.pbo = GLEW_ARB_pixel_buffer_object;
    f.version_2_1 = GLEW_VERSION_2_1;
    f.npot = GLEW_ARB_texture_non_power_of_two;
    f.dot3 = GLEW_ARB_texture_env_dot3;
    f.cube_map = GLEW_ARB_texture_cube_map;
    f.compression = GLEW_ARB_texture_compression;
    f.nv_combine4 = GLEW_NV_texture_env_combine4;
    f.ati_combine3 = GLEW_ATI_texture_env_combine3;
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    f.max_texture_units = units;
    return f;
}

bool argumentsForcePbo(int argc, char** argv) {
    return argc > 1 && argv[1] && std::strncmp(argv[1], "-forcepbo", 9) == 0;
}

void capabilitiesReport(const GlFeatures& features, bool force_pbo, const LaunchOptions& options, RenderCaps* caps,
                        RenderCaps* loading_caps) {
    printRule();
    if (options.vbo == kSwitchOn) {
        logLine(features.vbo ? "VBO support detected." : "No VBO support.");
        caps->vbo = features.vbo;
    }
    caps->pbo = 0;
    if (!features.pbo) {
        logLine("No PBO support.");
    } else if (features.version_2_1 || force_pbo) {
        logLine("PBO support detected.");
        caps->pbo = 1;
    } else {
        logLine(
            "PBO support detected, but it may be slow (opengl version is lower than 2.1), so i disable it. "
            "Use -forcepbo to enable it.");
    }
    logLine(features.npot ? "NPOT texture support detected." : "No NPOT texture support.");
    caps->npot = features.npot;
    logLine(features.dot3 ? "DOT3 bump mapping support detected." : "No DOT3 bump mapping support.");
    caps->dot3 = features.dot3;
    logLine(features.cube_map ? "Cubemap texture support detected." : "No cubemap texture support.");
    caps->cube_map = features.cube_map;
    logLine(features.compression ? "Texture compression support detected." : "No texture compression support.");
    caps->compression = 0;

    const int units = features.max_texture_units > kMaxTextureUnits ? kMaxTextureUnits : features.max_texture_units;
    caps->texture_units = static_cast<uint8_t>(units);
    logText("Using %d texture units", units);
    if (features.nv_combine4) {
        logLine(" + NV_texture_env_combine4.");
        caps->nv_combine4 = 1;
    } else if (features.ati_combine3) {
        logLine(" + ATI_texture_env_combine3.");
        caps->ati_combine3 = 1;
    } else {
        logLine(".");
    }
    printRule();

    *loading_caps = renderCapsLoadingCopy(*caps);
}

bool reportCapabilities(int argc, char** argv, const LaunchOptions& options, RenderCaps* caps,
                        RenderCaps* loading_caps) {
    return reportCapabilitiesForced(argumentsForcePbo(argc, argv), options, caps, loading_caps);
}

bool reportCapabilitiesForced(bool force_pbo, const LaunchOptions& options, RenderCaps* caps,
                              RenderCaps* loading_caps) {
    const GLenum glew = glewInit();
    if (glew != GLEW_OK) {
        logLine("Error: cannot initialise GLEW (%s).", reinterpret_cast<const char*>(glewGetErrorString(glew)));
        return false;
    }
    const char* why = nullptr;
    if (!rendererGlUsable(&why)) {
        logLine("Error: %s.", why);
        return false;
    }
    const GlFeatures features = glFeaturesQuery();
    if (features.compression) glHint(GL_TEXTURE_COMPRESSION_HINT, GL_NICEST);
    capabilitiesReport(features, force_pbo, options, caps, loading_caps);
    return true;
}

void setInitialGlState() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
    rendererInitialState();
    SDL_GL_SwapBuffers();
}

}   // namespace qx
