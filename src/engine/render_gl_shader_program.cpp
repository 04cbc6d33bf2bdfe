// Render GL, shader kind: GLSL ES 1.00 programs written from a program key — the vertex stage
// does the transform, lighting with colour material, texture coordinate generation and texture
// matrices, and the fog distance; the fragment stage runs the texture units' environments and
// combiners in order, then the fog.
#include <string>

#include "log.h"
#include "render_gl_shader_local.h"

namespace qx {

namespace {

bool needsNormal(const ShaderProgramKey& key) {
    if (key.lighting) return true;
    for (const ShaderUnitKey& u : key.units)
        for (uint8_t g : u.gen)
            if (g == kGenSphere || g == kGenReflection) return true;
    return false;
}

bool needsEye(const ShaderProgramKey& key) {
    if (key.lighting || key.fog) return true;
    for (const ShaderUnitKey& u : key.units)
        for (uint8_t g : u.gen)
            if (g != kGenOff) return true;
    return false;
}

// A combiner argument: source s with operand o, as an RGB (vec3) or alpha (float) expression.
std::string argument(int unit, uint16_t source, uint16_t operand, bool alpha) {
    std::string x;
    switch (source) {
        case GL_TEXTURE: x = "t" + std::to_string(unit); break;
        case GL_CONSTANT_ARB: x = "u_env_color" + std::to_string(unit); break;
        case GL_PRIMARY_COLOR_ARB: x = "primary"; break;
        case GL_PREVIOUS_ARB: x = "previous"; break;
        case GL_ZERO: x = "vec4(0.0)"; break;
        case GL_ONE: x = "vec4(1.0)"; break;
        default:
            if (source >= GL_TEXTURE0_ARB && source < GL_TEXTURE0_ARB + kShaderUnits)
                x = "t" + std::to_string(source - GL_TEXTURE0_ARB);
            else
                x = "previous";
            break;
    }
    if (alpha) {
        if (operand == GL_ONE_MINUS_SRC_ALPHA || operand == GL_ONE_MINUS_SRC_COLOR) return "(1.0 - " + x + ".a)";
        return x + ".a";
    }
    switch (operand) {
        case GL_ONE_MINUS_SRC_COLOR: return "(vec3(1.0) - " + x + ".rgb)";
        case GL_SRC_ALPHA: return "vec3(" + x + ".a)";
        case GL_ONE_MINUS_SRC_ALPHA: return "vec3(1.0 - " + x + ".a)";
        default: return x + ".rgb";
    }
}

// The combiner function op over arguments a[0..3]; four_operand: the NV mode's ADD forms.
std::string combine(uint16_t op, const std::string a[4], bool four_operand, const char* one) {
    switch (op) {
        case GL_REPLACE: return a[0];
        case GL_MODULATE: return a[0] + " * " + a[1];
        case GL_ADD:
            if (four_operand) return a[0] + " * " + a[1] + " + " + a[2] + " * " + a[3];
            return a[0] + " + " + a[1];
        case GL_ADD_SIGNED_ARB:
            if (four_operand) return a[0] + " * " + a[1] + " + " + a[2] + " * " + a[3] + " - " + one + "(0.5)";
            return a[0] + " + " + a[1] + " - " + one + "(0.5)";
        case GL_INTERPOLATE_ARB: return a[0] + " * " + a[2] + " + " + a[1] + " * (" + one + "(1.0) - " + a[2] + ")";
        case GL_SUBTRACT_ARB: return a[0] + " - " + a[1];
        case GL_MODULATE_ADD_ATI: return a[0] + " * " + a[2] + " + " + a[1];
        case GL_MODULATE_SIGNED_ADD_ATI: return a[0] + " * " + a[2] + " + " + a[1] + " - " + one + "(0.5)";
        case GL_MODULATE_SUBTRACT_ATI: return a[0] + " * " + a[2] + " - " + a[1];
        default: return a[0] + " * " + a[1];
    }
}

// One unit's step: previous = f(previous, primary, t<unit>).
std::string unitStep(int unit, const ShaderUnitKey& u) {
    const std::string n = std::to_string(unit);
    const std::string t = "t" + n;
    std::string s;
    switch (u.env_mode) {
        case GL_REPLACE:
            if (u.base == kBaseAlphaOnly) return "    previous.a = " + t + ".a;\n";
            if (u.base == kBaseOpaque) return "    previous.rgb = " + t + ".rgb;\n";
            return "    previous = " + t + ";\n";
        case GL_DECAL: return "    previous.rgb = mix(previous.rgb, " + t + ".rgb, " + t + ".a);\n";
        case GL_ADD:
            if (u.base == kBaseAlphaOnly) return "    previous.a *= " + t + ".a;\n";
            return "    previous = vec4(clamp(previous.rgb + " + t + ".rgb, 0.0, 1.0), previous.a * " + t + ".a);\n";
        case GL_BLEND:
            if (u.base == kBaseAlphaOnly) return "    previous.a *= " + t + ".a;\n";
            return "    previous = vec4(mix(previous.rgb, u_env_color" + n + ".rgb, " + t + ".rgb), previous.a * " + t +
                   ".a);\n";
        case GL_COMBINE_ARB:
        case GL_COMBINE4_NV: {
            const bool four = u.env_mode == GL_COMBINE4_NV;
            std::string rgb[4], alpha[4];
            for (int k = 0; k < 4; ++k) {
                rgb[k] = argument(unit, u.source_rgb[k], u.operand_rgb[k], false);
                alpha[k] = argument(unit, u.source_alpha[k], u.operand_alpha[k], true);
            }
            if (u.combine_rgb == GL_DOT3_RGB_ARB || u.combine_rgb == GL_DOT3_RGBA_ARB) {
                s += "    float d" + n + " = clamp(4.0 * dot(" + rgb[0] + " - vec3(0.5), " + rgb[1] +
                     " - vec3(0.5)), 0.0, 1.0);\n";
                if (u.combine_rgb == GL_DOT3_RGBA_ARB) return s + "    previous = vec4(d" + n + ");\n";
                s +=
                    "    float a" + n + " = clamp(" + combine(u.combine_alpha, alpha, four, "float") + ", 0.0, 1.0);\n";
                return s + "    previous = vec4(vec3(d" + n + "), a" + n + ");\n";
            }
            s += "    vec3 c" + n + " = clamp(" + combine(u.combine_rgb, rgb, four, "vec3") + ", 0.0, 1.0);\n";
            s += "    float a" + n + " = clamp(" + combine(u.combine_alpha, alpha, four, "float") + ", 0.0, 1.0);\n";
            return s + "    previous = vec4(c" + n + ", a" + n + ");\n";
        }
        default:   // GL_MODULATE
            if (u.base == kBaseAlphaOnly) return "    previous.a *= " + t + ".a;\n";
            return "    previous *= " + t + ";\n";
    }
}

GLuint compileStage(GLenum stage, const std::string& source) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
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

std::string shaderVertexSource(const ShaderProgramKey& key) {
    const bool normal = needsNormal(key);
    const bool eye = needsEye(key);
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
    s += "void main() {\n";
    s += "    gl_Position = u_mvp * a_position;\n";
    if (eye) s += "    vec4 eye = u_modelview * a_position;\n";
    if (normal) {
        s += "    vec3 n = u_normal_matrix * a_normal;\n";
        if (key.normalize) s += "    n = normalize(n);\n";
    }
    if (key.lighting) {
        const char* ambient = key.color_material ? "u_color" : "u_material_ambient";
        const char* diffuse = key.color_material ? "u_color" : "u_material_diffuse";
        s += std::string("    vec3 lit = u_scene_ambient.rgb * ") + ambient + ".rgb;\n";
        if (key.light1) {
            s += "    vec3 l = normalize(u_light_position.xyz - eye.xyz * u_light_position.w);\n";
            s += std::string("    lit += u_light_ambient.rgb * ") + ambient + ".rgb;\n";
            s += std::string("    lit += max(dot(n, l), 0.0) * u_light_diffuse.rgb * ") + diffuse + ".rgb;\n";
        }
        s += std::string("    v_color = clamp(vec4(lit, ") + diffuse + ".a), 0.0, 1.0);\n";
    } else {
        s += "    v_color = clamp(u_color, 0.0, 1.0);\n";
    }
    bool reflection = false;
    for (const ShaderUnitKey& u : key.units)
        for (uint8_t g : u.gen) reflection = reflection || (u.target && (g == kGenSphere || g == kGenReflection));
    if (reflection) {
        s += "    vec3 u = normalize(eye.xyz);\n";
        s += "    vec3 r = u - 2.0 * n * dot(n, u);\n";
        s += "    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));\n";
        s += "    vec2 sphere = r.xy / m + vec2(0.5);\n";
    }
    for (int i = 0; i < kShaderUnits; ++i) {
        const ShaderUnitKey& u = key.units[i];
        if (!u.target) continue;
        const std::string n = std::to_string(i);
        s += "    vec4 c" + n + " = " + (u.coord_array ? "a_texcoord" + n : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) +
             ";\n";
        static const char* kComponent[3] = {"x", "y", "z"};
        for (int c = 0; c < 3; ++c) {
            const std::string dst = "    c" + n + "." + kComponent[c];
            switch (u.gen[c]) {
                case kGenSphere:
                    if (c < 2) s += dst + " = sphere." + kComponent[c] + ";\n";
                    break;
                case kGenReflection: s += dst + " = r." + kComponent[c] + ";\n"; break;
                case kGenEyeLinear:
                    s += dst + " = " + (c < 2 ? "eye." + std::string(kComponent[c]) : "0.0") + ";\n";
                    break;
                case kGenObjectLinear:
                    s += dst + " = " + (c < 2 ? "a_position." + std::string(kComponent[c]) : "0.0") + ";\n";
                    break;
                default: break;
            }
        }
        s += "    v_texcoord" + n + " = u_texture_matrix" + n + " * c" + n + ";\n";
    }
    if (key.fog) s += "    v_fog_distance = abs(eye.z);\n";
    s += "}\n";
    return s;
}

std::string shaderFragmentSource(const ShaderProgramKey& key) {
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
    s += "void main() {\n    vec4 primary = v_color;\n    vec4 previous = primary;\n";
    for (int i = 0; i < kShaderUnits; ++i) {
        const ShaderUnitKey& u = key.units[i];
        if (!u.target) continue;
        const std::string n = std::to_string(i);
        if (u.target == kTargetCube)
            s += "    vec4 t" + n + " = textureCube(u_sampler" + n + ", v_texcoord" + n + ".xyz);\n";
        else
            s += "    vec4 t" + n + " = texture2D(u_sampler" + n + ", v_texcoord" + n + ".xy / v_texcoord" + n +
                 ".w);\n";
    }
    for (int i = 0; i < kShaderUnits; ++i)
        if (key.units[i].target) s += unitStep(i, key.units[i]);
    if (key.fog) {
        // u_fog_params: end, 1 / (end - start) (1 when they are equal), density
        switch (key.fog) {
            case kFogExp: s += "    float f = exp(-u_fog_params.z * v_fog_distance);\n"; break;
            case kFogExp2:
                s += "    float fd = u_fog_params.z * v_fog_distance;\n    float f = exp(-fd * fd);\n";
                break;
            default: s += "    float f = (u_fog_params.x - v_fog_distance) * u_fog_params.y;\n"; break;
        }
        s += "    previous.rgb = mix(u_fog_color.rgb, previous.rgb, clamp(f, 0.0, 1.0));\n";
    }
    s += "    gl_FragColor = previous;\n}\n";
    return s;
}

ShaderProgram shaderProgramBuild(const ShaderProgramKey& key) {
    ShaderProgram p{};
    const GLuint vs = compileStage(GL_VERTEX_SHADER, shaderVertexSource(key));
    const GLuint fs = compileStage(GL_FRAGMENT_SHADER, shaderFragmentSource(key));
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        return p;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, kAttribPosition, "a_position");
    glBindAttribLocation(program, kAttribNormal, "a_normal");
    for (int i = 0; i < kShaderUnits; ++i)
        glBindAttribLocation(program, kAttribTexcoord0 + i, ("a_texcoord" + std::to_string(i)).c_str());
    glLinkProgram(program);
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
    for (int i = 0; i < kShaderUnits; ++i) {
        const std::string n = std::to_string(i);
        p.texture_matrix[i] = glGetUniformLocation(program, ("u_texture_matrix" + n).c_str());
        p.env_color[i] = glGetUniformLocation(program, ("u_env_color" + n).c_str());
        p.sampler[i] = glGetUniformLocation(program, ("u_sampler" + n).c_str());
    }
    glUseProgram(program);
    for (int i = 0; i < kShaderUnits; ++i)
        if (p.sampler[i] >= 0) glUniform1i(p.sampler[i], i);
    return p;
}

}   // namespace qx
