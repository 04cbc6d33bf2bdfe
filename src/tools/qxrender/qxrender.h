// qxrender: draws frames of a demo package into PNG files, headless, exactly as the player
// draws them (same scene sets, same renderer, render textures copied from the framebuffer).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "renderer.h"

namespace qxrender {

constexpr int kExitOk = 0;
constexpr int kExitUnusable = 1;   // a package or description it cannot use, or no OpenGL
constexpr int kExitUsage = 2;

// What --caps may lower: flags take 0 (off) or 1 (as detected); units takes 1..4.
struct CapsLimits {
    int vbo = 1, pbo = 1, npot = 1, dot3 = 1, cube_map = 1, nv_combine4 = 1, ati_combine3 = 1;
    int texture_units = 4;
};

struct Options {
    uint32_t width = 1024, height = 768;
    float aspect = 4.0f / 3.0f;
    std::vector<uint32_t> times;           // in the order given; none given: time 0
    bool loading = false;                  // draw "loading.xmlz", times are progress 0..100
    std::string out_pattern = "frame-%06d.png";
    CapsLimits caps;
    std::string package;
    bool help = false, version = false;
};

// Parses the command line; kExitOk when the options can be used (or --help / --version was
// asked), else kExitUsage with *error set to one line.
int parseOptions(int argc, char** argv, Options* options, std::string* error);
// Checks that a pattern holds at most one integer conversion (%d with flags and width) and
// otherwise only text and "%%".
bool outPatternValid(const std::string& pattern);
// The file name for a time: the pattern with its conversion replaced by the time.
std::string outPatternFormat(const std::string& pattern, uint32_t time);
// RenderCaps as the player's capability report fills them from GLEW (VBO switch on, no
// -forcepbo), lowered by the limits. Needs the context current.
qx::RenderCaps capsFromGl(const CapsLimits& limits);

// The last time the timeline shows anything: the latest end of an entry with a scene over all
// tracks (an entry includes its end time); 0 for an empty timeline. Past it renderFrame draws
// nothing and the player has ended the demo.
uint32_t timelineLastTime(const qx::Timeline& timeline);
// The warning for a requested time past that end ("qxrender: warning: time 9000 lies past the
// end of the demo (8960): ..."), empty for a time within it.
std::string timePastEndWarning(uint32_t time, uint32_t last_time, bool loading);

const char* usageText();

}  // namespace qxrender
