// Render GL, shader kind: GLSL ES 1.00 programs written from a program key — the vertex stage
// does the transform (or places the corners of a wide line's quad), lighting with colour
// material, texture coordinate generation and texture matrices, and the fog distance; the
// fragment stage runs the texture units' environments and combiners in order, then the fog.
#include <string>

#include "log.h"
#include "render_gl_shader_local.h"

namespace qx {

namespace {

// The corners of a wide line's quad, for the pixels OpenGL's software rasteriser (Mesa's
// llvmpipe) gives the wide lines it draws itself: the segment clipped to the view volume, as
// wide as its width in whole pixels across the minor axis (vertical for an x-major line,
// horizontal otherwise), and ending at caps across the major axis where the line's one-pixel
// form starts and stops (the diamond exit rule), snapped to the rasteriser's 1/256 pixel. The
// vertex stage puts each corner one pixel beyond its end, along the line, and hands both caps
// to the fragment stage, which keeps the pixels whose centres lie between them (the lower cap
// inclusive). The corners depend only on the two ends, never on which is first, so a segment
// drawn twice, once each way (the shared edge of two triangles), lies at the same depths both
// times and passes the second depth test as the rasteriser's own lines do (only its caps
// differ, as theirs do). The point of the segment under a corner is the vertex's position for
// lighting, texture coordinates and fog.
const char* kLineQuadFunctions = R"(attribute vec4 a_line_other;
attribute vec2 a_line_corner;
uniform vec4 u_viewport;
uniform float u_line_width;
varying vec3 v_line_caps;
float lineEnterPlane(float t, float da, float db) {
    if (da >= 0.0) return t;
    return db < 0.0 ? 2.0 : max(t, da / (da - db));
}
float lineEnter(vec4 a, vec4 b) {
    float t = lineEnterPlane(0.0, a.w + a.x, b.w + b.x);
    t = lineEnterPlane(t, a.w - a.x, b.w - b.x);
    t = lineEnterPlane(t, a.w + a.y, b.w + b.y);
    t = lineEnterPlane(t, a.w - a.y, b.w - b.y);
    t = lineEnterPlane(t, a.w + a.z, b.w + b.z);
    return lineEnterPlane(t, a.w - a.z, b.w - b.z);
}
vec2 lineWindow(vec4 c) {
    vec2 half_size = 0.5 * u_viewport.zw;
    return c.xy * (1.0 / c.w) * half_size + (u_viewport.xy + half_size);
}
float lineSnap(float x) {
    return floor((x - 0.5) * 256.0 + 0.5) / 256.0 + 0.5;
}
// The cap of an x-major line at its first end (first) or second: the end's x moved to the pixel
// edge where the one-pixel line starts or stops, when it does not already start or stop there.
float lineCapX(vec2 v1, vec2 v2, bool first) {
    float dx = v1.x - v2.x;
    float dy = v1.y - v2.y;
    float dydx = dy / dx;
    vec2 d1 = v1 - floor(v1) - 0.5;
    vec2 d2 = v2 - floor(v2) - 0.5;
    if (d2.y == -0.5 && dy < 0.0) d2.y = 0.5;
    bool draw;
    float m = 0.0;
    if (first) {
        if (abs(d1.x) + abs(d1.y) < 0.5) draw = true;
        else if ((d1.x >= 0.0) == (dx <= 0.0)) draw = false;
        else if ((d1.y <= 0.0) != (dy >= 0.0)) draw = true;
        else {
            float y = fract(v1.y) + d1.x * dydx;
            draw = y < 1.0 && y > 0.0;
        }
        if (((d1.x <= 0.0) != (dx >= 0.0)) != draw) m = dx < 0.0 ? -d1.x - 0.5 : -d1.x + 0.5;
        return lineSnap(v1.x + m);
    }
    if (abs(d2.x) + abs(d2.y) < 0.5) draw = false;
    else if ((d2.x >= 0.0) != (dx <= 0.0)) draw = false;
    else if ((d2.y <= 0.0) == (dy >= 0.0)) draw = true;
    else {
        float y = fract(v2.y) + d2.x * dydx;
        draw = y < 1.0 && y > 0.0;
    }
    if (((d2.x >= 0.0) == (dx <= 0.0) || d2.x == 0.0) != draw) m = dx < 0.0 ? -d2.x - 0.5 : -d2.x + 0.5;
    return lineSnap(v2.x + m);
}
// The same for a y-major line, along y.
float lineCapY(vec2 v1, vec2 v2, bool first) {
    float dx = v1.x - v2.x;
    float dy = v1.y - v2.y;
    float dxdy = dx / dy;
    vec2 d1 = v1 - floor(v1) - 0.5;
    vec2 d2 = v2 - floor(v2) - 0.5;
    if (d2.x == -0.5 && dx < 0.0) d2.x = 0.5;
    bool draw;
    float m = 0.0;
    if (first) {
        if (abs(d1.x) + abs(d1.y) < 0.5) draw = true;
        else if ((d1.y <= 0.0) == (dy >= 0.0)) draw = false;
        else if ((d1.x >= 0.0) != (dx <= 0.0)) draw = true;
        else {
            float x = fract(v1.x) + d1.y * dxdy;
            draw = x < 1.0 && x > 0.0;
        }
        if (((d1.y >= 0.0) == (dy >= 0.0)) != draw) m = dy > 0.0 ? -d1.y + 0.5 : -d1.y - 0.5;
        return lineSnap(v1.y + m);
    }
    if (abs(d2.x) + abs(d2.y) < 0.5) draw = false;
    else if ((d2.y <= 0.0) != (dy >= 0.0)) draw = false;
    else if ((d2.x >= 0.0) == (dx <= 0.0)) draw = true;
    else {
        float x = fract(v2.x) + d2.y * dxdy;
        draw = x < 1.0 && x >= 0.0;
    }
    if (((d2.y <= 0.0) == (dy >= 0.0) || d2.y == 0.0) != draw) m = dy > 0.0 ? -d2.y + 0.5 : -d2.y - 0.5;
    return lineSnap(v2.y + m);
}
)";

const char* kLineQuadMain = R"(    vec4 position;
    {
    vec4 own = u_mvp * a_position;
    vec4 other = u_mvp * a_line_other;
    float t_own = lineEnter(own, other);
    float t_other = lineEnter(other, own);
    vec4 own_end = mix(own, other, t_own);
    vec4 other_end = mix(other, own, t_other);
    vec2 w_own = lineWindow(own_end);
    vec2 w_other = lineWindow(other_end);
    vec2 d = w_own - w_other;
    bool x_major = abs(d.x) >= abs(d.y);
    bool first = a_line_corner.y < 0.5;
    vec2 v1 = first ? w_own : w_other;
    vec2 v2 = first ? w_other : w_own;
    if (x_major)
        v_line_caps = vec3(lineCapX(v1, v2, true), lineCapX(v1, v2, false), 1.0);
    else
        v_line_caps = vec3(lineCapY(v1, v2, true), lineCapY(v1, v2, false), 0.0);
    float major = x_major ? abs(d.x) : abs(d.y);
    float s = major > 0.0 ? -1.0 / major : 0.0;
    float u = s * own_end.w / (s * own_end.w + (1.0 - s) * other_end.w);
    position = mix(mix(a_position, a_line_other, t_own), mix(a_line_other, a_position, t_other), u);
    vec4 at = mix(own_end, other_end, u);
    vec2 across = x_major ? vec2(0.0, 0.5 * u_line_width) : vec2(0.5 * u_line_width, 0.0);
    vec2 corner = w_own - s * d + a_line_corner.x * across;
    vec2 half_size = 0.5 * u_viewport.zw;
    gl_Position = vec4((corner - (u_viewport.xy + half_size)) / half_size * at.w, at.z, at.w);
    if (t_own + t_other >= 1.0 || major == 0.0) gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    }
)";

// Decides whether the vertex source declares a_normal and computes n. It must hold whenever
// lighting or the reflection code is written, since both read n. It looks at gen without checking
// target, which relies on an off unit being zero-filled.
bool needsNormal(const ShaderProgramKey& key) {
    if (key.lighting) return true;
    for (const ShaderUnitKey& u : key.units)
        for (uint8_t g : u.gen)
            if (g == kGenSphere || g == kGenReflection) return true;
    return false;
}

// Decides whether the vertex source computes eye, which lighting, fog distance and the reflection
// vector read. Any generation mode counts, including object linear, which itself reads position.
bool needsEye(const ShaderProgramKey& key) {
    if (key.lighting || key.fog) return true;
    for (const ShaderUnitKey& u : key.units)
        for (uint8_t g : u.gen)
            if (g != kGenOff) return true;
    return false;
}

// A combiner argument: source s with operand o, as an RGB (vec3) or alpha (float) expression.
std::string argument(int unit, uint16_t source, uint16_t operand, bool alpha) {
    // x is built as a vec4 expression in every case, constants included, so the operand code below
    // can append .rgb or .a without knowing the source. A zero-filled source equals GL_ZERO and
    // reads as vec4(0.0).
    std::string x;
    switch (source) {
        case GL_TEXTURE: x = "t" + std::to_string(unit); break;
        case GL_CONSTANT_ARB: x = "u_env_color" + std::to_string(unit); break;
        case GL_PRIMARY_COLOR_ARB: x = "primary"; break;
        case GL_PREVIOUS_ARB: x = "previous"; break;
        case GL_ZERO: x = "vec4(0.0)"; break;
        case GL_ONE: x = "vec4(1.0)"; break;
        default:
            // A source can name another unit's texture: GL_TEXTURE0_ARB + 2 becomes t2. The
            // fragment source declares t<n> just for units with a target, so a key must not name a
            // unit that is off. Other values fall back to previous.
            if (source >= GL_TEXTURE0_ARB && source < GL_TEXTURE0_ARB + kShaderUnits)
                x = "t" + std::to_string(source - GL_TEXTURE0_ARB);
            else
                x = "previous";
            break;
    }
    // An alpha argument is a single float, so colour and alpha operands come to the same thing and
    // the one choice left is whether to invert.
    if (alpha) {
        if (operand == GL_ONE_MINUS_SRC_ALPHA || operand == GL_ONE_MINUS_SRC_COLOR) return "(1.0 - " + x + ".a)";
        return x + ".a";
    }
    // The inverted forms carry their own brackets or constructor because combine() pastes
    // arguments straight into products and differences. The default covers GL_SRC_COLOR.
    switch (operand) {
        case GL_ONE_MINUS_SRC_COLOR: return "(vec3(1.0) - " + x + ".rgb)";
        case GL_SRC_ALPHA: return "vec3(" + x + ".a)";
        case GL_ONE_MINUS_SRC_ALPHA: return "vec3(1.0 - " + x + ".a)";
        default: return x + ".rgb";
    }
}

// The combiner function op over arguments a[0..3]; four_operand: the NV mode's ADD forms.
std::string combine(uint16_t op, const std::string a[4], bool four_operand, const char* one) {
    // The result is not clamped here; unitStep wraps it in clamp(). The parameter one is the
    // constructor name, "vec3" or "float", so the same text serves colour and alpha.
    switch (op) {
        case GL_REPLACE: return a[0];
        case GL_MODULATE: return a[0] + " * " + a[1];
        case GL_ADD:
            // GL_COMBINE4_NV sums two products: arguments 0.5, 0.5, 0.25 and 1.0 give 0.25 + 0.25
            // = 0.5. Plain GL_COMBINE adds the first two arguments alone.
            if (four_operand) return a[0] + " * " + a[1] + " + " + a[2] + " * " + a[3];
            return a[0] + " + " + a[1];
        case GL_ADD_SIGNED_ARB:
            if (four_operand) return a[0] + " * " + a[1] + " + " + a[2] + " * " + a[3] + " - " + one + "(0.5)";
            return a[0] + " + " + a[1] + " - " + one + "(0.5)";
        // The third argument is the weight of the first: 0.8 and 0.2 with weight 0.25 give 0.2 +
        // 0.15 = 0.35.
        case GL_INTERPOLATE_ARB: return a[0] + " * " + a[2] + " + " + a[1] + " * (" + one + "(1.0) - " + a[2] + ")";
        case GL_SUBTRACT_ARB: return a[0] + " - " + a[1];
        // In the three ATI forms the product is of the first and third arguments, and the second
        // is added or subtracted. With 0.5, 0.25 and 0.5, this one gives 0.5 and the subtracting
        // form gives 0.
        case GL_MODULATE_ADD_ATI: return a[0] + " * " + a[2] + " + " + a[1];
        case GL_MODULATE_SIGNED_ADD_ATI: return a[0] + " * " + a[2] + " + " + a[1] + " - " + one + "(0.5)";
        case GL_MODULATE_SUBTRACT_ATI: return a[0] + " * " + a[2] + " - " + a[1];
        default: return a[0] + " * " + a[1];
    }
}

// One unit's step: previous = f(previous, primary, t<unit>).
std::string unitStep(int unit, const ShaderUnitKey& u) {
    // The text returned is pasted into main after every t<n> has been sampled. All steps share
    // that one scope, so the locals they declare carry the unit number; without it, two combining
    // units would redeclare the same name.
    const std::string n = std::to_string(unit);
    const std::string t = "t" + n;
    std::string s;
    switch (u.env_mode) {
        case GL_REPLACE:
            // The base format limits what is replaced: an alpha-only texture leaves the incoming
            // colour alone, and an opaque one leaves the incoming alpha alone.
            if (u.base == kBaseAlphaOnly) return "    previous.a = " + t + ".a;\n";
            if (u.base == kBaseOpaque) return "    previous.rgb = " + t + ".rgb;\n";
            return "    previous = " + t + ";\n";
        // The texture's alpha weighs its colour over the incoming one, and the incoming alpha
        // passes through unchanged.
        case GL_DECAL: return "    previous.rgb = mix(previous.rgb, " + t + ".rgb, " + t + ".a);\n";
        case GL_ADD:
            if (u.base == kBaseAlphaOnly) return "    previous.a *= " + t + ".a;\n";
            // Colours add but alphas multiply: 0.7 + 0.6 clamps to 1.0, while alphas of 0.5 and
            // 0.5 give 0.25.
            return "    previous = vec4(clamp(previous.rgb + " + t + ".rgb, 0.0, 1.0), previous.a * " + t + ".a);\n";
        case GL_BLEND:
            if (u.base == kBaseAlphaOnly) return "    previous.a *= " + t + ".a;\n";
            // The texture's colour is a weight for each channel, not a colour to show: previous
            // 0.2, environment colour 0.8 and texel 0.5 give 0.5.
            return "    previous = vec4(mix(previous.rgb, u_env_color" + n + ".rgb, " + t + ".rgb), previous.a * " + t +
                   ".a);\n";
        case GL_COMBINE_ARB:
        case GL_COMBINE4_NV: {
            const bool four = u.env_mode == GL_COMBINE4_NV;
            std::string rgb[4], alpha[4];
            // All four arguments are built whatever the function. Those it does not use stay out
            // of the shader text, so zero-filled slots do no harm.
            for (int k = 0; k < 4; ++k) {
                rgb[k] = argument(unit, u.source_rgb[k], u.operand_rgb[k], false);
                alpha[k] = argument(unit, u.source_alpha[k], u.operand_alpha[k], true);
            }
            // Both vectors are stored as 0..1 and moved to -0.5..0.5, and the factor 4 restores
            // the scale: two texels of (0.5, 0.5, 1.0) give 4 * 0.25 = 1. Negative results clamp
            // to 0.
            if (u.combine_rgb == GL_DOT3_RGB_ARB || u.combine_rgb == GL_DOT3_RGBA_ARB) {
                s += "    float d" + n + " = clamp(4.0 * dot(" + rgb[0] + " - vec3(0.5), " + rgb[1] +
                     " - vec3(0.5)), 0.0, 1.0);\n";
                // The RGBA form writes the dot product to alpha as well, so combine_alpha is
                // ignored. The RGB form goes on to work out alpha separately.
                if (u.combine_rgb == GL_DOT3_RGBA_ARB) return s + "    previous = vec4(d" + n + ");\n";
                s +=
                    "    float a" + n + " = clamp(" + combine(u.combine_alpha, alpha, four, "float") + ", 0.0, 1.0);\n";
                return s + "    previous = vec4(vec3(d" + n + "), a" + n + ");\n";
            }
            // Colour and alpha go into locals before previous is assigned, because both may read
            // previous and must see the value from the unit before. Clamping here keeps the next
            // unit's input within 0..1.
            s += "    vec3 c" + n + " = clamp(" + combine(u.combine_rgb, rgb, four, "vec3") + ", 0.0, 1.0);\n";
            s += "    float a" + n + " = clamp(" + combine(u.combine_alpha, alpha, four, "float") + ", 0.0, 1.0);\n";
            return s + "    previous = vec4(c" + n + ", a" + n + ");\n";
        }
        // Any mode not listed above also lands here and multiplies.
        default:   // GL_MODULATE
            if (u.base == kBaseAlphaOnly) return "    previous.a *= " + t + ".a;\n";
            return "    previous *= " + t + ";\n";
    }
}

// Returns a shader the caller must delete, or 0 after logging the reason. A GL context must be
// current.
GLuint compileStage(GLenum stage, const std::string& source) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The buffer starts zeroed, so the message is a valid string even when the driver writes
        // nothing; a longer log is cut to fit.
        char info[1024] = {};
        glGetShaderInfoLog(shader, sizeof info, nullptr, info);
        logLine("Shader renderer: a %s shader does not compile: %s", stage == GL_VERTEX_SHADER ? "vertex" : "fragment",
                info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}   // namespace

// Writes the declarations first, then main in dependency order: position, eye, normal, colour,
// texture coordinates, fog distance. The varyings are declared under the same key tests as in
// shaderFragmentSource; change both together, or a fragment stage may read a varying this stage
// does not declare and the link fails.
std::string shaderVertexSource(const ShaderProgramKey& key) {
    const bool normal = needsNormal(key);
    const bool eye = needsEye(key);
    // GLSL requires the version directive ahead of everything but comments and white space, so
    // nothing may be put before it.
    std::string s = "#version 100\n";
    s += "attribute vec4 a_position;\n";
    if (normal) s += "attribute vec3 a_normal;\nuniform mat3 u_normal_matrix;\n";
    s += "uniform mat4 u_mvp;\nuniform vec4 u_color;\nvarying vec4 v_color;\n";
    if (eye) s += "uniform mat4 u_modelview;\n";
    if (key.lighting) {
        s += "uniform vec4 u_light_position;\nuniform vec4 u_light_ambient;\nuniform vec4 u_light_diffuse;\n";
        s += "uniform vec4 u_scene_ambient;\nuniform vec4 u_material_ambient;\nuniform vec4 u_material_diffuse;\n";
    }
    if (key.fog) s += "varying float v_fog_distance;\n";
    for (int i = 0; i < kShaderUnits; ++i) {
        const ShaderUnitKey& u = key.units[i];
        if (!u.target) continue;
        const std::string n = std::to_string(i);
        if (u.coord_array) s += "attribute vec4 a_texcoord" + n + ";\n";
        s += "uniform mat4 u_texture_matrix" + n + ";\nvarying vec4 v_texcoord" + n + ";\n";
    }
    // These functions and their attributes must stand at global scope, ahead of main.
    if (key.line_quads) s += kLineQuadFunctions;
    s += "void main() {\n";
    // Both branches must define position and set gl_Position, since the code after them reads
    // position.
    if (key.line_quads)
        s += kLineQuadMain;
    else
        s += "    vec4 position = a_position;\n    gl_Position = u_mvp * position;\n";
    // For a wide line, position is the point of the segment under the corner, so lighting and fog
    // follow the line itself rather than the widened quad.
    if (eye) s += "    vec4 eye = u_modelview * position;\n";
    if (normal) {
        s += "    vec3 n = u_normal_matrix * a_normal;\n";
        // Without this the length of the transformed normal scales the diffuse term.
        if (key.normalize) s += "    n = normalize(n);\n";
    }
    if (key.lighting) {
        const char* ambient = key.color_material ? "u_color" : "u_material_ambient";
        const char* diffuse = key.color_material ? "u_color" : "u_material_diffuse";
        s += std::string("    vec3 lit = u_scene_ambient.rgb * ") + ambient + ".rgb;\n";
        // With lighting on but this light off, just the scene ambient term remains.
        if (key.light1) {
            // The light's w picks its kind: 0 leaves xyz as a direction, and 1 makes it a
            // position. A light at (0, 0, 5, 1) seen from eye (0, 0, -5) gives (0, 0, 10),
            // normalised to (0, 0, 1).
            s += "    vec3 l = normalize(u_light_position.xyz - eye.xyz * u_light_position.w);\n";
            s += std::string("    lit += u_light_ambient.rgb * ") + ambient + ".rgb;\n";
            s += std::string("    lit += max(dot(n, l), 0.0) * u_light_diffuse.rgb * ") + diffuse + ".rgb;\n";
        }
        // Alpha comes from the diffuse source unlit. The clamp comes before interpolation, so an
        // overbright vertex spreads 1.0 and not its raw sum.
        s += std::string("    v_color = clamp(vec4(lit, ") + diffuse + ".a), 0.0, 1.0);\n";
    } else {
        s += "    v_color = clamp(u_color, 0.0, 1.0);\n";
    }
    // The reflection vector and sphere coordinates are written once, ahead of the units, so that
    // several units can share them.
    bool reflection = false;
    for (const ShaderUnitKey& u : key.units)
        for (uint8_t g : u.gen) reflection = reflection || (u.target && (g == kGenSphere || g == kGenReflection));
    if (reflection) {
        // The view direction is reflected about n, then mapped to the sphere texture. Looking
        // straight at a facing surface, u = (0, 0, -1) and n = (0, 0, 1) give r = (0, 0, 1), m = 4
        // and the texture's centre (0.5, 0.5).
        s += "    vec3 u = normalize(eye.xyz);\n";
        s += "    vec3 r = u - 2.0 * n * dot(n, u);\n";
        s += "    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));\n";
        s += "    vec2 sphere = r.xy / m + vec2(0.5);\n";
    }
    for (int i = 0; i < kShaderUnits; ++i) {
        const ShaderUnitKey& u = key.units[i];
        if (!u.target) continue;
        const std::string n = std::to_string(i);
        // A unit without an array starts from the constant (0, 0, 0, 1). Generation then
        // overwrites single components, and those with it off keep their value.
        s += "    vec4 c" + n + " = " + (u.coord_array ? "a_texcoord" + n : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) +
             ";\n";
        static const char* kComponent[3] = {"x", "y", "z"};
        for (int c = 0; c < 3; ++c) {
            const std::string dst = "    c" + n + "." + kComponent[c];
            switch (u.gen[c]) {
                case kGenSphere:
                    // Sphere mapping yields two coordinates, so a sphere mode on R writes nothing.
                    if (c < 2) s += dst + " = sphere." + kComponent[c] + ";\n";
                    break;
                case kGenReflection: s += dst + " = r." + kComponent[c] + ";\n"; break;
                case kGenEyeLinear:
                    // The planes are fixed at OpenGL's initial ones: S takes x, T takes y and R is
                    // 0. No plane uniform exists, here or for object linear.
                    s += dst + " = " + (c < 2 ? "eye." + std::string(kComponent[c]) : "0.0") + ";\n";
                    break;
                case kGenObjectLinear:
                    s += dst + " = " + (c < 2 ? "position." + std::string(kComponent[c]) : "0.0") + ";\n";
                    break;
                default: break;
            }
        }
        // The matrix applies to generated coordinates too, so it must follow the loop above. All
        // four components are passed on because the fragment stage divides by w.
        s += "    v_texcoord" + n + " = u_texture_matrix" + n + " * c" + n + ";\n";
    }
    // Fog uses depth along the view axis, not the true distance: an eye position of (3, 4, -10)
    // gives 10.
    if (key.fog) s += "    v_fog_distance = abs(eye.z);\n";
    s += "}\n";
    return s;
}

// Writes the fragment stage: the line cap test, the texture samples, the unit steps and the fog,
// in that order. Each step hands its result on through previous, which ends up as the fragment's
// colour.
std::string shaderFragmentSource(const ShaderProgramKey& key) {
    // Fragment shaders in GLSL ES 1.00 have no default float precision, so one must be declared
    // before the first float. High precision is optional there, hence the fallback.
    std::string s = "#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n";
    s += "precision mediump float;\n#endif\nvarying vec4 v_color;\n";
    if (key.fog) s += "varying float v_fog_distance;\nuniform vec4 u_fog_color;\nuniform vec3 u_fog_params;\n";
    for (int i = 0; i < kShaderUnits; ++i) {
        const ShaderUnitKey& u = key.units[i];
        if (!u.target) continue;
        const std::string n = std::to_string(i);
        s += std::string("uniform ") + (u.target == kTargetCube ? "samplerCube" : "sampler2D") + " u_sampler" + n +
             ";\nuniform vec4 u_env_color" + n + ";\nvarying vec4 v_texcoord" + n + ";\n";
    }
    if (key.line_quads) s += "varying vec3 v_line_caps;\n";
    s += "void main() {\n";
    if (key.line_quads) {
        // Pixel centres and caps lie on a 1/256 grid: a 1/1024 margin takes interpolation's
        // rounding off without moving a cap past a centre.
        s += "    float along = v_line_caps.z > 0.5 ? gl_FragCoord.x : gl_FragCoord.y;\n";
        // Either end may have the lower cap, hence min and max. Caps at 10.5 and 13.5 keep the
        // centres 10.5, 11.5 and 12.5 and drop 13.5.
        s += "    if (along < min(v_line_caps.x, v_line_caps.y) - 0.0009765625 ||\n";
        s += "        along >= max(v_line_caps.x, v_line_caps.y) - 0.0009765625) discard;\n";
    }
    // primary stays untouched so that a later combiner can still read the vertex colour after
    // previous has changed.
    s += "    vec4 primary = v_color;\n    vec4 previous = primary;\n";
    // Every active unit is sampled before the first step runs, so a combiner can read the texture
    // of a later unit.
    for (int i = 0; i < kShaderUnits; ++i) {
        const ShaderUnitKey& u = key.units[i];
        if (!u.target) continue;
        const std::string n = std::to_string(i);
        // A cube lookup takes a direction and needs no divide. The 2D lookup divides by w, so (2,
        // 1, 0, 2) samples at (1, 0.5).
        if (u.target == kTargetCube)
            s += "    vec4 t" + n + " = textureCube(u_sampler" + n + ", v_texcoord" + n + ".xyz);\n";
        else
            s += "    vec4 t" + n + " = texture2D(u_sampler" + n + ", v_texcoord" + n + ".xy / v_texcoord" + n +
                 ".w);\n";
    }
    // Units must run in rising order, as each step reads the previous value left by the one
    // before.
    for (int i = 0; i < kShaderUnits; ++i)
        if (key.units[i].target) s += unitStep(i, key.units[i]);
    if (key.fog) {
        // u_fog_params: end, 1 / (end - start) (1 when they are equal), density
        switch (key.fog) {
            case kFogExp: s += "    float f = exp(-u_fog_params.z * v_fog_distance);\n"; break;
            case kFogExp2:
                s += "    float fd = u_fog_params.z * v_fog_distance;\n    float f = exp(-fd * fd);\n";
                break;
            // f is the share of the unfogged colour. With start 50 and end 100, a distance of 75
            // gives (100 - 75) * 0.02 = 0.5.
            default: s += "    float f = (u_fog_params.x - v_fog_distance) * u_fog_params.y;\n"; break;
        }
        // The clamp holds linear fog at full colour before the start and full fog past the end.
        // Alpha is left alone.
        s += "    previous.rgb = mix(u_fog_color.rgb, previous.rgb, clamp(f, 0.0, 1.0));\n";
    }
    s += "    gl_FragColor = previous;\n}\n";
    return s;
}

// Needs a current GL context. On success the caller owns the program, and it is left as the one in
// use, so any record of the current program must be updated. On failure the whole record is zero;
// test program before using the locations, since 0 can be a valid location.
ShaderProgram shaderProgramBuild(const ShaderProgramKey& key) {
    ShaderProgram p{};
    const GLuint vs = compileStage(GL_VERTEX_SHADER, shaderVertexSource(key));
    const GLuint fs = compileStage(GL_FRAGMENT_SHADER, shaderFragmentSource(key));
    // Both stages are compiled before this test, so one may have succeeded and has to be deleted
    // here.
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return p;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute bindings take effect at link time, so they must come before glLinkProgram. Names
    // the source does not declare are ignored, which lets one list serve every key.
    glBindAttribLocation(program, kAttribPosition, "a_position");
    glBindAttribLocation(program, kAttribNormal, "a_normal");
    for (int i = 0; i < kShaderUnits; ++i)
        glBindAttribLocation(program, kAttribTexcoord0 + i, ("a_texcoord" + std::to_string(i)).c_str());
    glBindAttribLocation(program, kAttribLineOther, "a_line_other");
    glBindAttribLocation(program, kAttribLineCorner, "a_line_corner");
    glLinkProgram(program);
    // The program keeps its attached shaders; deleting them now means they go when the program
    // does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[1024] = {};
        glGetProgramInfoLog(program, sizeof info, nullptr, info);
        logLine("Shader renderer: a program does not link: %s", info);
        glDeleteProgram(program);
        return p;
    }
    p.program = program;
    // A uniform the key left out, or the linker dropped as unused, gets location -1, and GL
    // silently ignores glUniform calls on -1.
    p.mvp = glGetUniformLocation(program, "u_mvp");
    p.modelview = glGetUniformLocation(program, "u_modelview");
    p.normal_matrix = glGetUniformLocation(program, "u_normal_matrix");
    p.color = glGetUniformLocation(program, "u_color");
    p.light_position = glGetUniformLocation(program, "u_light_position");
    p.light_ambient = glGetUniformLocation(program, "u_light_ambient");
    p.light_diffuse = glGetUniformLocation(program, "u_light_diffuse");
    p.scene_ambient = glGetUniformLocation(program, "u_scene_ambient");
    p.material_ambient = glGetUniformLocation(program, "u_material_ambient");
    p.material_diffuse = glGetUniformLocation(program, "u_material_diffuse");
    p.fog_color = glGetUniformLocation(program, "u_fog_color");
    p.fog_params = glGetUniformLocation(program, "u_fog_params");
    p.viewport = glGetUniformLocation(program, "u_viewport");
    p.line_width = glGetUniformLocation(program, "u_line_width");
    for (int i = 0; i < kShaderUnits; ++i) {
        const std::string n = std::to_string(i);
        p.texture_matrix[i] = glGetUniformLocation(program, ("u_texture_matrix" + n).c_str());
        p.env_color[i] = glGetUniformLocation(program, ("u_env_color" + n).c_str());
        p.sampler[i] = glGetUniformLocation(program, ("u_sampler" + n).c_str());
    }
    // glUniform1i acts on the program in use, so this must come first. Sampler values stay with
    // the program, so pointing sampler i at texture unit i is needed just once.
    glUseProgram(program);
    for (int i = 0; i < kShaderUnits; ++i)
        if (p.sampler[i] >= 0) glUniform1i(p.sampler[i], i);
    return p;
}

}   // namespace qx
