// OpenGL window and capability report: the video mode, the report of what the OpenGL
// implementation offers (filling RenderCaps and its loading copy), and the initial OpenGL state.
//
//   if (!openGlWindow(width, height, options)) return 1;
//   RenderCaps caps, loading_caps;
//   if (!reportCapabilities(commandLineForcePbo(argc, argv), kRenderGlFixed, options, &caps, &loading_caps))
//       return 1;
//   setInitialGlState();
//   ... draw a frame ...; swapGlWindow();
//
// openGlWindow needs SDL video initialised; reportCapabilities and setInitialGlState need the
// window's OpenGL context current; reportCapabilitiesPrint only prints.
#pragma once
#include <cstdint>

#include "renderer.h"
#include "shell_launcher.h"

namespace qx {

// Sets the OpenGL video mode (retrying without antialiasing); false after "Error, failed to
// create opengl context, plase try another resolution." and SDL's shutdown (the run then ends
// with status 1). The swap interval is set only when options.vsync asks for one. A window
// larger than width x height (fullscreen on Windows at a size the screen cannot switch to)
// shows the picture centred with a black border (renderGlPictureSet).
bool openGlWindow(uint32_t width, uint32_t height, const LaunchOptions& options);
// Shows the frame drawn: the border around the picture cleared black, then the buffers swapped.
// Every frame of the player and the preview is shown through it.
void swapGlWindow();

// The report's lines for what was found and what caps holds, made from it by
// renderCapsFromFeatures (the VBO line only when the VBO switch is on). Touches no OpenGL state.
void reportCapabilitiesPrint(const GlFeatures& features, const RenderCaps& caps, const LaunchOptions& options);
// The capability report: glewInit; the GL implementation of kind renderer selected
// (render_gl.h); the features found; the texture compression hint when the
// extension exists; caps from renderCapsFromFeatures (force_pbo: -forcepbo was given); the
// report's lines; and the loading copy (vbo, pbo and npot 0). False, after one "Error: ..."
// line and no report, when GLEW cannot initialise or the context lacks what every material
// calls (the run then ends with status 1).
bool reportCapabilities(bool force_pbo, uint8_t renderer, const LaunchOptions& options, RenderCaps* caps,
                        RenderCaps* loading_caps);
// Clears and swaps, then depth test (LEQUAL), smooth shading, blending, sphere-map texture
// coordinate generation mode, colour material (front, ambient and diffuse), and a swap.
void setInitialGlState();

}   // namespace qx
