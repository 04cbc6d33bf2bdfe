// Render GL, shader kind: the records the state tracker (render_gl_shader.cpp) and the program
// generator (render_gl_shader_program.cpp) share. Not part of the seam's contract.
#pragma once
#include <cstdint>
#include <string>

#include "render_gl.h"

namespace qx {

constexpr int kShaderUnits = 4;   // texture units the tracker keeps

// Attribute locations every generated program binds.
enum ShaderAttribute : GLuint {
    kAttribPosition = 0,
    kAttribNormal = 1,
    kAttribTexcoord0 = 2,   // units 0..3: 2..5
    kAttribLineOther = 6,   // wide lines as triangles: the segment's other end
    kAttribLineCorner = 7,  // and the corner: side -1 / +1, 0 at the first end / 1 at the second
};

enum ShaderTarget : uint8_t { kTargetNone = 0, kTarget2D = 1, kTargetCube = 2 };
enum ShaderGen : uint8_t { kGenOff = 0, kGenSphere = 1, kGenReflection = 2, kGenEyeLinear = 3, kGenObjectLinear = 4 };
enum ShaderBase : uint8_t { kBaseOpaque = 0, kBaseWithAlpha = 1, kBaseAlphaOnly = 2 };
enum ShaderFog : uint8_t { kFogNone = 0, kFogLinear = 1, kFogExp = 2, kFogExp2 = 3 };

// What one texture unit contributes to a program. Zero when the unit is off; the combiner
// fields are zero unless the mode combines.
struct ShaderUnitKey {
    uint8_t target;         // ShaderTarget
    uint8_t coord_array;    // coordinates come from an array (else the current coordinate)
    uint8_t gen[3];         // ShaderGen of S, T, R
    uint8_t base;           // ShaderBase of the bound texture
    uint16_t env_mode;      // GL_MODULATE, GL_REPLACE, GL_DECAL, GL_ADD, GL_BLEND, GL_COMBINE, GL_COMBINE4_NV
    uint16_t combine_rgb;   // GL_REPLACE ... GL_MODULATE_SUBTRACT_ATI
    uint16_t combine_alpha;
    uint16_t source_rgb[4];
    uint16_t operand_rgb[4];
    uint16_t source_alpha[4];
    uint16_t operand_alpha[4];
};

// Everything that chooses a program. Compared and hashed as bytes: zero-filled before use.
struct ShaderProgramKey {
    uint8_t lighting;         // GL_LIGHTING on
    uint8_t light1;           // GL_LIGHT1 on (with lighting)
    uint8_t normalize;        // GL_NORMALIZE on
    uint8_t color_material;   // GL_COLOR_MATERIAL on (ambient and diffuse follow the colour)
    uint8_t fog;              // ShaderFog
    uint8_t line_quads;       // the vertices are the corners of wide lines' quads
    uint8_t pad[2];
    ShaderUnitKey units[kShaderUnits];
};

// A linked program and where its uniforms are.
struct ShaderProgram {
    GLuint program;
    GLint mvp, modelview, normal_matrix, color;
    GLint light_position, light_ambient, light_diffuse, scene_ambient, material_ambient, material_diffuse;
    GLint fog_color, fog_params;
    GLint viewport, line_width;   // line quads only
    GLint texture_matrix[kShaderUnits], env_color[kShaderUnits], sampler[kShaderUnits];
};

// GLSL ES 1.00 sources for a key.
std::string shaderVertexSource(const ShaderProgramKey& key);
std::string shaderFragmentSource(const ShaderProgramKey& key);
// Compiles and links the key's program; program 0 (after one log line) when it fails.
ShaderProgram shaderProgramBuild(const ShaderProgramKey& key);

}   // namespace qx
