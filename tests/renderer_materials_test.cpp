// Materials: every type is checked by the OpenGL state it leaves, starting from two opposite
// states so that what a type sets and what it deliberately leaves alone both show.
#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "renderer_fixtures.h"

using namespace qx;

namespace {

using State = std::map<std::string, int>;
// check() replaces this marker with the value probed just before the material was applied. It lies
// far from the flags, enums, names and scaled floats that probe() stores.
constexpr int kBase = INT_MIN + 1;   // expectation: the value the starting state had

int enabled(GLenum cap) { return glIsEnabled(cap) ? 1 : 0; }

// Reads the unit chosen by glActiveTexture, so the caller has to select the unit first.
int envi(GLenum name) {
    GLint v = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &v);
    return v;
}

// Holds one known object of each kind a material can refer to, so that a texture name or array
// pointer found in the GL state can be traced back to its origin. The constructor creates textures
// and therefore needs a current context.
struct MaterialRig {
    HandSet set;
    uint32_t light = 0, ref_a = 0, ref_b = 0, ref_c = 0, ref_cube = 0, ref_missing_image = 0;
    GLuint tex_a = 0, tex_b = 0, tex_c = 0, tex_cube = 0, tex_dummy = 0;
    std::vector<float> coords[4];
    std::vector<float> dummy_coords = std::vector<float>(8, 0.5f);
    TexCoordSources sources{};

    MaterialRig() {
        // Ambient, diffuse and position, three values each; kLit lists the same numbers in
        // thousandths.
        const float values[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1.0f, 2.0f, 3.0f};
        light = set.light(values);
        ref_a = set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(4, 4, 255, 0, 0)));
        ref_b = set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(4, 4, 0, 255, 0)));
        ref_c = set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(4, 4, 0, 0, 255)));
        // Relies on handles being given out from 1 in order of creation: the three images made
        // above are 1, 2 and 3.
        tex_a = imageName(1);
        tex_b = imageName(2);
        tex_c = imageName(3);
        uint32_t cube_handle;
        CubeMap* cube = set.append<CubeMap>(set.cube_maps, &cube_handle);
        glGenTextures(1, &tex_cube);
        cube->gl_texture = tex_cube;
        // The first bind fixes a texture name's target. Without it the name would not yet be a
        // cube map.
        glBindTexture(GL_TEXTURE_CUBE_MAP, tex_cube);
        ref_cube = set.textureRef(kRefCubeMap, static_cast<int32_t>(cube_handle));
        // The reference itself exists but points to image 99, which does not. This is a different
        // case from a reference handle of 0 or one past the table.
        ref_missing_image = set.textureRef(kRefImageTexture, 99);
        glGenTextures(1, &tex_dummy);
        glBindTexture(GL_TEXTURE_2D, tex_dummy);
        for (int s = 0; s < 4; ++s) coords[s] = std::vector<float>(8, static_cast<float>(s));
        // The sources keep raw pointers into the coords vectors. Resizing one of those would leave
        // the pointer dangling and break the comparison in probe().
        for (int s = 0; s < 4; ++s) sources.arrays[s] = coords[s].data();
    }

    // Uses the lookup result unchecked, so the handle must belong to an existing image.
    GLuint imageName(uint32_t h) { return static_cast<ImageTexture*>(tableGet(h, set.images))->gl_texture; }

    // GL keeps two selectors. The server one governs textures, environment and texture matrix, the
    // client one the coordinate arrays; moving one alone would split a unit's settings over two
    // units.
    void select(int u) {
        glActiveTextureARB(GL_TEXTURE0_ARB + u);
        glClientActiveTextureARB(GL_TEXTURE0_ARB + u);
    }

    // Two opposite starting states: variant 1 turns everything on with odd values, variant 2
    // turns everything off with other odd values.
    void baseline(int variant) {
        const bool on = variant == 1;
        // Counts down so that unit 0 is the selected one when the loop ends, ready for the texture
        // parameters below.
        for (int u = 3; u >= 0; --u) {
            select(u);
            auto cap = [&](GLenum c) { on ? glEnable(c) : glDisable(c); };
            cap(GL_TEXTURE_2D);
            cap(GL_TEXTURE_CUBE_MAP);
            cap(GL_TEXTURE_GEN_S);
            cap(GL_TEXTURE_GEN_T);
            cap(GL_TEXTURE_GEN_R);
            on ? glEnableClientState(GL_TEXTURE_COORD_ARRAY) : glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            // The dummy array is none of the four sources, so probe() reports -1 until a material
            // sets a pointer of its own.
            glTexCoordPointer(2, GL_FLOAT, 0, dummy_coords.data());
            glBindTexture(GL_TEXTURE_2D, tex_dummy);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, on ? GL_REPLACE : GL_DECAL);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, on ? GL_SUBTRACT : GL_ADD_SIGNED);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, on ? GL_ADD : GL_SUBTRACT);
            // The two variants differ in each of these settings. A material may happen to set the
            // value one variant already has, but then the other variant shows the change.
            for (GLenum s : {GL_SRC0_RGB, GL_SRC1_RGB, GL_SRC2_RGB, GL_SRC0_ALPHA, GL_SRC1_ALPHA})
                glTexEnvi(GL_TEXTURE_ENV, s, on ? GL_CONSTANT : GL_PREVIOUS);
            for (GLenum o : {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB})
                glTexEnvi(GL_TEXTURE_ENV, o, on ? GL_ONE_MINUS_SRC_COLOR : GL_ONE_MINUS_SRC_ALPHA);
            for (GLenum o : {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA})
                glTexEnvi(GL_TEXTURE_ENV, o, on ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE3_RGB_NV, on ? GL_PREVIOUS : GL_TEXTURE);
            glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND3_RGB_NV, on ? GL_SRC_COLOR : GL_ONE_MINUS_SRC_COLOR);
            // The four components add up to 1, so probe() records 1000. White, as the NV path of
            // type 18 sets it, gives 4000.
            const GLfloat env_colour[4] = {0.25f, 0.25f, 0.25f, 0.25f};
            glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env_colour);
            // Each unit has its own texture matrix. Neither variant leaves it as the identity, so
            // a later identity must come from the material.
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            on ? glScalef(2, 2, 2) : glTranslatef(3, 0, 0);
            // Goes back to the modelview matrix, because the code that follows and the materials
            // start from that mode.
            glMatrixMode(GL_MODELVIEW);
        }
        // Wrap modes belong to the texture object and not to the unit, so they have to be reset on
        // each texture or the previous material's choice would carry over.
        for (GLuint t : {tex_a, tex_b, tex_c}) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, on ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_BORDER);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, on ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_BORDER);
        }
        select(0);
        // The loop above left texture C bound to unit 0. Binding the dummy again makes any of the
        // three real textures found there later the material's doing.
        glBindTexture(GL_TEXTURE_2D, tex_dummy);
        for (GLenum c : {GL_CULL_FACE, GL_DEPTH_TEST, GL_NORMALIZE, GL_LIGHTING, GL_LIGHT1})
            on ? glEnable(c) : glDisable(c);
        glBlendFunc(on ? GL_DST_COLOR : GL_ZERO, on ? GL_SRC_COLOR : GL_ONE);
        glPolygonMode(GL_FRONT_AND_BACK, on ? GL_POINT : GL_FILL);
        glColor4f(on ? 0.9f : 0.1f, 0.5f, 0.5f, 0.5f);
        glLineWidth(on ? 3.0f : 1.0f);
        const GLfloat position[4] = {on ? 7.0f : -7.0f, 0, 0, 1};
        // GL multiplies this position by the current modelview matrix and stores the result, so
        // plain numbers can be expected only while that matrix is the identity.
        glLightfv(GL_LIGHT1, GL_POSITION, position);
        // Leaves a unit selected that depends on the variant. A material that exits before
        // selecting a unit is recognised by this, and its exit turns texturing off on this very
        // unit.
        select(on ? 3 : 1);
    }

    // Turns the GL state into a flat map: global keys first, then light 1, then one group per unit
    // with the prefix "u0." to "u3.". Fractions are stored as rounded thousandths so that they
    // compare as integers. Selectors and bindings are put back, so probing between two steps does
    // not disturb them.
    State probe() {
        State s;
        GLint active = 0, client = 0;
        // Both selectors must be read before the unit loop, which changes them.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client);
        s["active"] = active - GL_TEXTURE0;
        s["client"] = client - GL_TEXTURE0;
        s["cull"] = enabled(GL_CULL_FACE);
        s["depth"] = enabled(GL_DEPTH_TEST);
        s["normalize"] = enabled(GL_NORMALIZE);
        s["lighting"] = enabled(GL_LIGHTING);
        s["light1"] = enabled(GL_LIGHT1);
        GLint v[4];
        glGetIntegerv(GL_BLEND_SRC, v);
        s["bsrc"] = v[0];
        glGetIntegerv(GL_BLEND_DST, v);
        s["bdst"] = v[0];
        s["blend"] = enabled(GL_BLEND);
        // Returns two values, front and back; both are kept so that a mode set for one side would
        // show.
        glGetIntegerv(GL_POLYGON_MODE, v);
        s["polygon"] = v[0];
        s["polygon_back"] = v[1];
        GLfloat f[16];
        glGetFloatv(GL_CURRENT_COLOR, f);
        // Indexing the string literal gives the keys colourr, colourg, colourb and coloura.
        // Rounding keeps a float just under its decimal value from coming out one too low.
        for (int c = 0; c < 4; ++c) s[std::string("colour") + "rgba"[c]] = static_cast<int>(std::lround(f[c] * 1000));
        glGetFloatv(GL_LINE_WIDTH, f);
        s["linewidth"] = static_cast<int>(std::lround(f[0] * 1000));
        const std::pair<const char*, GLenum> light[] = {
            {"l1pos", GL_POSITION}, {"l1amb", GL_AMBIENT}, {"l1dif", GL_DIFFUSE}};
        for (const auto& [key, name] : light) {
            glGetLightfv(GL_LIGHT1, name, f);
            // The position has its own suffixes, so its keys end in x, y, z and w while the
            // light's colours end in r, g, b and a.
            const char* components = name == GL_POSITION ? "xyzw" : "rgba";
            for (int c = 0; c < 4; ++c)
                s[std::string(key) + components[c]] = static_cast<int>(std::lround(f[c] * 1000));
        }
        for (int u = 0; u < 4; ++u) {
            const std::string p = "u" + std::to_string(u) + ".";
            select(u);
            const std::pair<const char*, GLenum> caps[] = {
                {"tex2d", GL_TEXTURE_2D},   {"cube", GL_TEXTURE_CUBE_MAP}, {"array", GL_TEXTURE_COORD_ARRAY},
                {"genS", GL_TEXTURE_GEN_S}, {"genT", GL_TEXTURE_GEN_T},    {"genR", GL_TEXTURE_GEN_R}};
            // The coordinate array flag is client state. glIsEnabled reads it for the client unit,
            // which is why select() sets both selectors.
            for (const auto& [key, cap] : caps) s[p + key] = enabled(cap);
            const std::pair<const char*, GLenum> generated[] = {{"modeS", GL_S}, {"modeT", GL_T}, {"modeR", GL_R}};
            for (const auto& [key, coord] : generated) {
                glGetTexGeniv(coord, GL_TEXTURE_GEN_MODE, v);
                s[p + key] = v[0];
            }
            const std::pair<const char*, GLenum> env[] = {
                {"env", GL_TEXTURE_ENV_MODE}, {"rgb", GL_COMBINE_RGB},    {"alpha", GL_COMBINE_ALPHA},
                {"s0", GL_SRC0_RGB},          {"s1", GL_SRC1_RGB},        {"s2", GL_SRC2_RGB},
                {"s3", GL_SOURCE3_RGB_NV},    {"o0", GL_OPERAND0_RGB},    {"o1", GL_OPERAND1_RGB},
                {"o2", GL_OPERAND2_RGB},      {"o3", GL_OPERAND3_RGB_NV}, {"as0", GL_SRC0_ALPHA},
                {"as1", GL_SRC1_ALPHA},       {"ao0", GL_OPERAND0_ALPHA}, {"ao1", GL_OPERAND1_ALPHA}};
            for (const auto& [key, name] : env) s[p + key] = envi(name);
            glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
            // One number is enough here: the sum tells the starting 0.25 grey from white.
            s[p + "envcolour"] = static_cast<int>(std::lround((f[0] + f[1] + f[2] + f[3]) * 1000));
            glGetIntegerv(GL_TEXTURE_BINDING_2D, v);
            s[p + "bind"] = v[0];
            glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, v);
            s[p + "bindcube"] = v[0];
            // Asks the texture bound to this unit, so the answer changes with the binding even
            // when no wrap mode was set.
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, v);
            s[p + "wrapS"] = v[0];
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, v);
            s[p + "wrapT"] = v[0];
            glGetFloatv(GL_TEXTURE_MATRIX, f);
            bool identity = true;
            // In a 4 x 4 matrix the diagonal has the indices 0, 5, 10 and 15, the multiples of 5.
            // The comparison is exact, so a matrix that is off by rounding counts as not identity.
            for (int k = 0; k < 16; ++k) identity = identity && f[k] == ((k % 5 == 0) ? 1.0f : 0.0f);
            s[p + "texid"] = identity ? 1 : 0;
            GLvoid* pointer = nullptr;
            glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
            // -1 means none of the four known arrays: the dummy, no pointer at all, or an offset
            // into a buffer object.
            int source = -1;
            for (int k = 0; k < 4; ++k)
                if (pointer == coords[k].data()) source = k;
            s[p + "ptr"] = source;
        }
        // Wrap mode of texture A itself, whatever is bound (bindings restored afterwards).
        select(0);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, tex_a);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, v);
        s["wrapA"] = v[0];
        // Must run while unit 0 is still selected, since that is the unit whose binding was
        // borrowed.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        select(s["active"]);
        glActiveTextureARB(GL_TEXTURE0_ARB + s["active"]);
        // The client unit can differ from the server unit, and select() has just set both to the
        // same one, so it is put back last and on its own.
        glClientActiveTextureARB(GL_TEXTURE0_ARB + s["client"]);
        return s;
    }

    // The colour is fixed so that kColour fits each material made here. Parameter 4 depends on the
    // type: the line width for wireframe, the camera-follow switch for the environment types.
    uint32_t material(uint32_t type, std::vector<uint32_t> refs, float p4 = 2.0f) {
        const uint32_t h = set.material(type, 0.2f, 0.4f, 0.6f, 0.8f, std::move(refs));
        // Parameters are stored as words, so the float has to be converted and not assigned.
        static_cast<Material*>(tableGet(h, set.materials))->params[4] = paramFromFloat(p4);
        return h;
    }
};

class MaterialTest : public GlTest {
protected:
    void SetUp() override {
        // The reset comes before the rig, which creates and binds textures of its own.
        resetGl();
        rig = std::make_unique<MaterialRig>();
        // The capabilities are set by hand, so the DOT3, four-unit and NV paths are taken whatever
        // the defaults say. Tests change single fields afterwards to reach the other paths.
        caps = renderCapsDefaults();
        caps.dot3 = 1;
        caps.texture_units = 4;
        caps.nv_combine4 = 1;
    }
    // Applies from both starting states and checks every expectation against each.
    void check(const std::string& label, uint32_t material, const std::vector<std::pair<std::string, int>>& expected,
               float camera_a = 0, float camera_b = 0) {
        for (int variant = 1; variant <= 2; ++variant) {
            rig->baseline(variant);
            const State before = rig->probe();
            // The recorded type decides which clean-ups run on a change. With 200 none do, so the
            // result shows the material's own work.
            caps.current_material_type = 200;   // a type that puts nothing back
            rig->set.apply(material, 10, &caps, &rig->sources, camera_a, camera_b);
            const State after = rig->probe();
            for (const auto& [key, value] : expected) {
                // Stops on a misspelt key; without this, the lookup below would throw.
                ASSERT_TRUE(after.count(key)) << key;
                // The old value differs between the variants, so kBase is resolved anew in each
                // pass.
                const int want = value == kBase ? before.at(key) : value;
                EXPECT_EQ(after.at(key), want) << label << ", start " << variant << ": " << key;
            }
            // The type is recorded for early exits and unknown types as well, because this check
            // runs for those materials too.
            EXPECT_EQ(caps.current_material_type,
                      static_cast<const Material*>(tableGet(material, rig->set.materials))->type);
            // GL holds an error until it is read, so one raised by the baseline or by a probe is
            // reported here too.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << label;
        }
    }
    // Held by pointer so that it is built in SetUp, after the state has been reset, and not
    // together with the fixture.
    std::unique_ptr<MaterialRig> rig;
    RenderCaps caps{};
};

using Expect = std::vector<std::pair<std::string, int>>;

// Simply appends the lists. A key that occurs twice is checked twice, so a later entry cannot
// override an earlier one; both have to hold.
Expect join(std::initializer_list<Expect> parts) {
    Expect all;
    for (const Expect& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Expect kColour = {{"colourr", 200}, {"colourg", 400}, {"colourb", 600}, {"coloura", 800}};
const Expect kBlendAlpha = {{"bsrc", GL_SRC_ALPHA}, {"bdst", GL_ONE_MINUS_SRC_ALPHA}};
const Expect kBlendAdd = {{"bsrc", GL_ONE}, {"bdst", GL_ONE}};
// The fourth position component is 1, which makes this a positional light at (1, 2, 3). The
// colours have three stored values each and get an alpha of 1.
const Expect kLit = {{"lighting", 1},  {"light1", 1},   {"l1posx", 1000}, {"l1posy", 2000}, {"l1posz", 3000},
                     {"l1posw", 1000}, {"l1ambr", 100}, {"l1ambg", 200},  {"l1ambb", 300},  {"l1amba", 1000},
                     {"l1difr", 400},  {"l1difg", 500}, {"l1difb", 600},  {"l1difa", 1000}};
const Expect kUnlit = {{"lighting", 0}};

Expect basics(int cull, int depth, int normalize) {
    return {{"cull", cull}, {"depth", depth}, {"normalize", normalize}};
}

// Covers the two switches alone. The environment and binding of a unit that is off have no effect
// and may hold anything.
Expect unitOff(int u) {
    const std::string p = "u" + std::to_string(u) + ".";
    return {{p + "tex2d", 0}, {p + "array", 0}};
}

// For a unit the material must not touch at all, in contrast to unitOff(), which requires it to be
// switched off.
Expect unitBase(int u) {
    const std::string p = "u" + std::to_string(u) + ".";
    return {{p + "tex2d", kBase}, {p + "array", kBase}, {p + "env", kBase}, {p + "bind", kBase}, {p + "texid", kBase}};
}

// A textured unit: texture, wrap, source, array and 2D texturing on.
Expect unitOn(int u, GLuint texture, GLint wrap, int source) {
    // The source number is the coordinate set, independent of the unit: in type 18, unit 2 reads
    // set 1. The wrap mode is checked on the texture found bound to the unit.
    const std::string p = "u" + std::to_string(u) + ".";
    return {{p + "tex2d", 1},    {p + "array", 1},    {p + "bind", static_cast<int>(texture)},
            {p + "wrapS", wrap}, {p + "wrapT", wrap}, {p + "ptr", source}};
}

Expect noGeneration(int u) {
    const std::string p = "u" + std::to_string(u) + ".";
    return {{p + "genS", 0}, {p + "genT", 0}, {p + "genR", 0}, {p + "texid", 1}};
}

// Checks both inputs with their operands, since a source read through a leftover inverting operand
// would give a different picture.
Expect combine(int u, GLint op, GLint a, GLint b) {
    const std::string p = "u" + std::to_string(u) + ".";
    return {{p + "env", GL_COMBINE}, {p + "rgb", op},          {p + "s0", a},
            {p + "s1", b},           {p + "o0", GL_SRC_COLOR}, {p + "o1", GL_SRC_COLOR}};
}

// Kept apart from combine(), because several types set the colour half and leave some or all of
// the alpha half as it was.
Expect combineAlpha(int u, GLint op, GLint a, GLint b) {
    const std::string p = "u" + std::to_string(u) + ".";
    return {{p + "alpha", op}, {p + "as0", a}, {p + "as1", b}, {p + "ao0", GL_SRC_ALPHA}, {p + "ao1", GL_SRC_ALPHA}};
}

// Both selectors must end on the same unit, or the next array call would go to a different unit
// than the next texture call.
Expect active(int u) { return {{"active", u}, {"client", u}}; }

TEST_F(MaterialTest, UntexturedTypes) {
    // What types 0, 14, 15 and 17 share. Their differences lie in culling, depth test, blending,
    // alpha and polygon mode.
    const Expect units_off = join({unitOff(0), unitOff(1), active(0), kUnlit, {{"normalize", 0}}});
    check("type 0", rig->material(kMatColor, {}), join({{{"cull", 1}, {"depth", 1}}, units_off, kColour, kBlendAlpha}));
    check("type 14", rig->material(kMatColorNoDepth, {}),
          join({{{"cull", 0}, {"depth", 0}}, units_off, kColour, kBlendAlpha}));
    // Type 15 replaces the material's alpha of 0.8 with 1, so kColour does not fit and the
    // components are listed one by one.
    check("type 15", rig->material(kMatAdditiveColorNoDepth, {}),
          join({{{"cull", 0}, {"depth", 0}},
                units_off,
                kBlendAdd,
                {{"colourr", 200}, {"colourg", 400}, {"colourb", 600}, {"coloura", 1000}}}));
    // Parameter 4 is the line width: 2.5 shows up as 2500. It differs from the starting widths of
    // 3 and 1, so the value must come from the material.
    check("type 17", rig->material(kMatWireframe, {}, 2.5f),
          join({{{"cull", 0}, {"depth", 1}, {"polygon", GL_LINE}, {"polygon_back", GL_LINE}, {"linewidth", 2500}},
                units_off,
                kColour,
                kBlendAlpha}));
    // Type 1 turns unit 1's texturing off but leaves its coordinate array.
    check("type 1", rig->material(kMatColorLight, {rig->light}),
          join({basics(1, 1, 1),
                {{"u1.tex2d", 0}, {"u1.array", kBase}},
                unitOff(0),
                active(0),
                kColour,
                kBlendAlpha,
                kLit}));
}

TEST_F(MaterialTest, SingleTextureTypes) {
    const GLuint a = rig->tex_a;
    const Expect modulate = join({combine(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE),
                                  combineAlpha(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE)});
    // Both alpha inputs are the texture, so its alpha is squared: 0.5 becomes 0.25. The material's
    // alpha takes no part.
    const Expect alpha_from_texture = join(
        {combine(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE), combineAlpha(0, GL_MODULATE, GL_TEXTURE, GL_TEXTURE)});
    const Expect common = join({unitOff(1), active(0), kUnlit, kColour, noGeneration(0)});
    struct Case {
        uint32_t type;
        Expect specific;
    };
    // These seven types differ in four choices: culling and depth test, blend function, wrap mode
    // and the source of alpha. Each row spells out all four.
    const Case cases[] = {
        {kMatTexture, join({basics(1, 1, 0), kBlendAlpha, modulate, unitOn(0, a, GL_REPEAT, 0)})},
        {kMatTextureNoCull, join({basics(0, 1, 0), kBlendAlpha, modulate, unitOn(0, a, GL_REPEAT, 0)})},
        {kMatClamped, join({basics(1, 1, 0), kBlendAlpha, modulate, unitOn(0, a, GL_CLAMP_TO_EDGE, 0)})},
        {kMatAdditiveClamped, join({basics(0, 1, 0), kBlendAdd, modulate, unitOn(0, a, GL_CLAMP_TO_EDGE, 0)})},
        {kMatAdditiveClampedNoDepth, join({basics(0, 0, 0), kBlendAdd, modulate, unitOn(0, a, GL_CLAMP_TO_EDGE, 0)})},
        {kMatClampedAlpha, join({basics(1, 1, 0), kBlendAlpha, alpha_from_texture, unitOn(0, a, GL_CLAMP_TO_EDGE, 0)})},
        {kMatClampedAlphaNoDepth,
         join({basics(0, 0, 0), kBlendAlpha, alpha_from_texture, unitOn(0, a, GL_CLAMP_TO_EDGE, 0)})},
    };
    for (const Case& c : cases)
        check("type " + std::to_string(c.type), rig->material(c.type, {rig->ref_a}), join({common, c.specific}));
}

TEST_F(MaterialTest, LitTextureTypesLeaveTheEnvironmentOfUnitZero) {
    // The environment of unit 0 is not set by this type, so how texture and light are combined
    // depends on the material used before it.
    check("type 3", rig->material(kMatTextureLight, {rig->light, rig->ref_a}),
          join({basics(1, 1, 1),
                kColour,
                kBlendAlpha,
                kLit,
                unitOff(1),
                active(0),
                unitOn(0, rig->tex_a, GL_REPEAT, 0),
                noGeneration(0),
                {{"u0.env", kBase}, {"u0.rgb", kBase}}}));
    // The coordinates are generated, so the array is off. Only S and T are generated, and R keeps
    // its old state. The texture's wrap mode is not changed either, which is read from the texture
    // itself.
    check("type 5", rig->material(kMatEnvironmentLight, {rig->light, rig->ref_a}),
          join({basics(1, 1, 1),
                kColour,
                kBlendAlpha,
                kLit,
                unitOff(1),
                active(0),
                {{"u0.tex2d", 1},
                 {"u0.array", 0},
                 {"u0.bind", static_cast<int>(rig->tex_a)},
                 {"u0.genS", 1},
                 {"u0.genT", 1},
                 {"u0.genR", kBase},
                 {"u0.texid", 1},
                 {"u0.env", kBase},
                 {"wrapA", kBase}}}));
}

TEST_F(MaterialTest, EnvironmentMappingTypes) {
    // Light 1 is moved although lighting is off. The fourth component 0 makes it directional,
    // shining from (0, 0, 1).
    const Expect sphere = {{"u0.tex2d", 1},  {"u0.array", 0}, {"u0.bind", static_cast<int>(rig->tex_a)},
                           {"u0.genS", 1},   {"u0.genT", 1},  {"u0.env", kBase},
                           {"wrapA", kBase}, {"l1posx", 0},   {"l1posy", 0},
                           {"l1posz", 1000}, {"l1posw", 0},   {"lighting", 0}};
    const struct {
        uint32_t type;
        Expect specific;
    } cases[] = {
        {kMatEnvironment, join({basics(1, 1, 0), kBlendAlpha})},
        {kMatEnvironmentNoCull, join({basics(0, 1, 0), kBlendAlpha})},
        {kMatAdditiveEnvironment, join({basics(0, 1, 0), kBlendAdd})},
    };
    for (const auto& c : cases) {
        const std::string label = "type " + std::to_string(c.type);
        // Switch off: identity texture matrix; switch on: turned by -A about the centre.
        check(label + " still", rig->material(c.type, {rig->ref_a}, 0.0f),
              join({c.specific, sphere, kColour, unitOff(1), active(0), {{"u0.texid", 1}}}), 30, 0);
        // The camera angle has to differ from 0 here, since a turn by 0 degrees would leave an
        // identity matrix and look like the switched-off case.
        check(label + " follow", rig->material(c.type, {rig->ref_a}, 1.0f),
              join({c.specific, sphere, kColour, unitOff(1), active(0), {{"u0.texid", 0}}}), 30, 0);
        GLfloat m[16];
        // The texture matrix is read for the selected unit, so unit 0 is chosen explicitly. The
        // state still comes from the last check, which had the switch on.
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        // The camera angle of 30 is applied with its sign reversed. The last column then starts
        // with about -0.183 and 0.317, which keeps the point (0.5, 0.5) where it is.
        const double a = -30 * 3.141592653589793 / 180;
        // T(0.5, 0.5) R(a) T(-0.5, -0.5): column-major rotation about the centre.
        const double expected[16] = {std::cos(a),
                                     std::sin(a),
                                     0,
                                     0,
                                     -std::sin(a),
                                     std::cos(a),
                                     0,
                                     0,
                                     0,
                                     0,
                                     1,
                                     0,
                                     0.5 - 0.5 * std::cos(a) + 0.5 * std::sin(a),
                                     0.5 - 0.5 * std::sin(a) - 0.5 * std::cos(a),
                                     0,
                                     1};
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], expected[k], 1e-5) << label << " m" << k;
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        // Had the type stayed in texture matrix mode, the caller's next transform would change the
        // texture and not the item.
        EXPECT_EQ(mode, GL_MODELVIEW) << label;
    }
}

TEST_F(MaterialTest, CameraFollowSwitchIsTheStoredWordNotACurveValue) {
    // A curve handle in parameter 4 counts as on by its bits; the curve (value 0) is not read.
    const uint32_t curve = rig->set.linearCurve(0.0f, 0.0f);
    const uint32_t m = rig->material(kMatEnvironment, {rig->ref_a});
    Material* record = static_cast<Material*>(tableGet(m, rig->set.materials));
    record->params[4] = curve;
    // Marks parameter 4 as animated, so that its word is a curve handle and not a plain number.
    paramSetFlag(record->dynamic, 4);
    check("type 4 curve switch", m, {{"u0.texid", 0}}, 45, 0);
    // Evaluating the curve would have changed its cached time, so the untouched value shows that
    // it was not evaluated.
    EXPECT_EQ(static_cast<Curve*>(tableGet(curve, rig->set.curves))->cached_time, 0xFFFFFFFFu);
}

TEST_F(MaterialTest, TwoTextureTypes) {
    const GLuint a = rig->tex_a, b = rig->tex_b;
    // The alpha half is set in part only: the second source and the operands keep their old
    // values. Unit 1 stays selected, and its texture matrix is not reset.
    check("type 6", rig->material(kMatMultitexture, {rig->ref_a, rig->ref_b}),
          join({basics(1, 1, 0),
                kUnlit,
                kColour,
                kBlendAlpha,
                active(1),
                unitOn(0, a, GL_REPEAT, 0),
                noGeneration(0),
                combine(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE),
                {{"u0.alpha", GL_MODULATE}, {"u0.as0", GL_PRIMARY_COLOR}, {"u0.as1", kBase}, {"u0.ao0", kBase}},
                unitOn(1, b, GL_REPEAT, 1),
                combine(1, GL_MODULATE, GL_PREVIOUS, GL_TEXTURE),
                {{"u1.texid", kBase}}}));
    // Interpolation weighs the second texture by the primary colour and the previous result by the
    // remainder. With red at 0.2 that is 0.2 of texture B plus 0.8 of unit 0.
    check("type 16", rig->material(kMatMultitextureAdd, {rig->ref_a, rig->ref_b}),
          join({basics(0, 1, 0),
                kUnlit,
                kColour,
                kBlendAdd,
                active(1),
                unitOn(0, a, GL_REPEAT, 0),
                noGeneration(0),
                combine(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE),
                {{"u0.alpha", kBase}, {"u0.as0", kBase}},
                unitOn(1, b, GL_REPEAT, 1),
                combine(1, GL_INTERPOLATE, GL_TEXTURE, GL_PREVIOUS),
                {{"u1.s2", GL_PRIMARY_COLOR}, {"u1.o2", GL_SRC_COLOR}}}));
    // The weight here is the primary alpha: 0.8 of texture B plus 0.2 of unit 0. Blending with one
    // and zero overwrites the target, so alpha acts between the textures and not against the
    // background.
    check("type 25", rig->material(kMatInterpolateClamped, {rig->ref_a, rig->ref_b}),
          join({basics(0, 1, 0),
                kUnlit,
                kColour,
                {{"bsrc", GL_ONE}, {"bdst", GL_ZERO}},
                active(1),
                unitOn(0, a, GL_CLAMP_TO_EDGE, 0),
                noGeneration(0),
                combine(0, GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR),
                unitOn(1, b, GL_CLAMP_TO_EDGE, 1),
                combine(1, GL_INTERPOLATE, GL_TEXTURE, GL_PREVIOUS),
                {{"u1.s2", GL_PRIMARY_COLOR}, {"u1.o2", GL_SRC_ALPHA}}}));
}

TEST_F(MaterialTest, Dot3Types) {
    const GLuint a = rig->tex_a, b = rig->tex_b, c = rig->tex_c;
    // Unit 0 of type 9 ends in plain modulate mode with its combine sources stored.
    const Expect unit0_dot3 = join({unitOn(0, a, GL_REPEAT, 0),
                                    {{"u0.env", GL_MODULATE},
                                     {"u0.rgb", kBase},
                                     {"u0.s0", GL_TEXTURE},
                                     {"u0.s1", GL_PRIMARY_COLOR},
                                     {"u0.o0", GL_SRC_COLOR},
                                     {"u0.o1", GL_SRC_COLOR},
                                     {"u0.genS", 1},
                                     {"u0.genT", 1},
                                     {"u0.genR", kBase},
                                     {"u0.texid", 1}}});
    // The dot product takes unit 1's texture and the result of unit 0, so unit 0 must deliver a
    // direction coded as a colour. Types 9 and 18 share this step.
    const Expect unit1_dot3 = join({unitOn(1, b, GL_REPEAT, 1), combine(1, GL_DOT3_RGB, GL_TEXTURE, GL_PREVIOUS)});
    check("type 9", rig->material(kMatDot3, {rig->light, rig->ref_a, rig->ref_b}),
          join({basics(1, 1, 1), kColour, kBlendAdd, kLit, active(1), unit0_dot3, unit1_dot3, unitBase(2)}));

    // Units 1 and 2 both read coordinate set 1, so the bump texture and the base texture lie on
    // the surface in the same way.
    const Expect bump_common = join({basics(1, 1, 1),
                                     kColour,
                                     kBlendAlpha,
                                     kLit,
                                     active(2),
                                     unitOn(0, a, GL_REPEAT, 0),
                                     combine(0, GL_MODULATE, GL_TEXTURE, GL_PRIMARY_COLOR),
                                     {{"u0.genS", 1}, {"u0.genT", 1}, {"u0.texid", 1}},
                                     unit1_dot3,
                                     unitOn(2, c, GL_REPEAT, 1)});
    const uint32_t bump = rig->material(kMatTextureBump, {rig->light, rig->ref_a, rig->ref_b, rig->ref_c});
    // In this mode GL_ADD computes s0 * s1 + s2 * s3: texture times primary colour, plus the
    // previous result times the constant alpha. The constant is white, so the previous result
    // enters in full.
    check("type 18 NV", bump,
          join({bump_common,
                {{"u2.env", GL_COMBINE4_NV},
                 {"u2.rgb", GL_ADD},
                 {"u2.s0", GL_TEXTURE},
                 {"u2.s1", GL_PRIMARY_COLOR},
                 {"u2.s2", GL_PREVIOUS},
                 {"u2.o0", GL_SRC_COLOR},
                 {"u2.o1", GL_SRC_COLOR},
                 {"u2.o2", GL_SRC_COLOR},
                 {"u2.s3", GL_CONSTANT},
                 {"u2.o3", GL_SRC_ALPHA},
                 {"u2.envcolour", 4000}}}));
    caps.nv_combine4 = 0;
    caps.ati_combine3 = 1;
    // This mode computes s0 * s2 + s1, so the same sum needs another order of sources: the
    // previous result moves to s1 and the primary colour to s2.
    check("type 18 ATI", bump,
          join({bump_common,
                combine(2, GL_MODULATE_ADD_ATI, GL_TEXTURE, GL_PREVIOUS),
                {{"u2.s2", GL_PRIMARY_COLOR}, {"u2.o2", GL_SRC_COLOR}, {"u2.s3", kBase}}}));
    // Without a base texture unit 2 only turns its texturing off.
    check("type 18 no base", rig->material(kMatTextureBump, {rig->light, rig->ref_a, rig->ref_b, 0}),
          join({active(2), {{"u2.tex2d", 0}, {"u2.array", kBase}, {"u2.env", kBase}}}));
}

TEST_F(MaterialTest, Dot3TypesWithoutDot3DrawNothingVisible) {
    caps.dot3 = 0;
    for (uint32_t type : {kMatDot3, kMatTextureBump}) {
        // The type sets its basic switches, then lighting off and a colour of zero in all
        // components. It returns before blending, unit selection and textures, so those keep their
        // starting values.
        check("type " + std::to_string(type) + " without DOT3",
              rig->material(type, {rig->light, rig->ref_a, rig->ref_b, rig->ref_c}),
              join({basics(1, 1, 1),
                    {{"lighting", 0}, {"colourr", 0}, {"colourg", 0}, {"colourb", 0}, {"coloura", 0}},
                    {{"bsrc", kBase}, {"active", kBase}, {"u0.tex2d", kBase}, {"u0.bind", kBase}}}));
        // The selected unit (3 or 1 in the starting states) has its texturing turned off.
        rig->baseline(1);
        caps.current_material_type = 200;
        // Handles count from 1, so the table's count is the handle of the material made last, the
        // one just checked.
        rig->set.apply(static_cast<uint32_t>(rig->set.materials->count), 10, &caps, &rig->sources);
        glActiveTextureARB(GL_TEXTURE3_ARB);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    }
}

TEST_F(MaterialTest, CubemapType) {
    // The array is off and all three coordinates are generated, because a cube map is looked up by
    // a direction. 2D texturing is off as well, though GL would give the cube map precedence.
    check("type 21", rig->material(kMatCubemap, {rig->ref_cube}),
          join({basics(1, 1, 1),
                kUnlit,
                kColour,
                kBlendAlpha,
                unitOff(1),
                active(0),
                combine(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE),
                combineAlpha(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE),
                {{"u0.tex2d", 0},
                 {"u0.cube", 1},
                 {"u0.bindcube", static_cast<int>(rig->tex_cube)},
                 {"u0.modeS", GL_REFLECTION_MAP},
                 {"u0.modeT", GL_REFLECTION_MAP},
                 {"u0.modeR", GL_REFLECTION_MAP},
                 {"u0.array", 0},
                 {"u0.genS", 1},
                 {"u0.genT", 1},
                 {"u0.genR", 1}}}),
          30, 20);
    // Texture matrix: rotate -A about Y, then -B about X.
    glPushMatrix();
    // GL itself builds the expected matrix on the modelview stack. Push and pop keep the real
    // modelview matrix out of it.
    glLoadIdentity();
    glRotatef(-30, 0, 1, 0);
    glRotatef(-20, 1, 0, 0);
    GLfloat expected[16], m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, expected);
    glPopMatrix();
    // No unit is selected here: type 21 leaves unit 0 active, and probe() puts that choice back.
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], expected[k], 1e-6) << "m" << k;
}

TEST_F(MaterialTest, FourTapTypes) {
    const GLuint a = rig->tex_a;
    const Expect unit0 =
        join({unitOn(0, a, GL_REPEAT, 0), noGeneration(0), combine(0, GL_MODULATE, GL_PRIMARY_COLOR, GL_TEXTURE)});
    // Units 1 to 3 sample the same image through their own coordinate sets and add it to the
    // running sum. Only unit 0 multiplies by the material's colour.
    Expect taps;
    for (int u = 1; u < 4; ++u)
        taps = join({taps, unitOn(u, a, GL_REPEAT, u), combine(u, GL_ADD, GL_TEXTURE, GL_PREVIOUS)});
    check("type 22", rig->material(kMatMultitextureAdd4, {rig->ref_a}),
          join({basics(0, 0, 0), kUnlit, kColour, kBlendAdd, active(3), unit0, taps}));
    // Types 23 and 24 split type 22 into two passes of two units each: this one reads coordinate
    // sets 0 and 1, the next one sets 2 and 3. The additive blend joins them.
    check("type 23", rig->material(kMatMultitextureAdd4Part1, {rig->ref_a}),
          join({basics(0, 1, 0), kUnlit, kColour, kBlendAdd, active(1), unit0, unitOn(1, a, GL_REPEAT, 1),
                combine(1, GL_ADD, GL_TEXTURE, GL_PREVIOUS), unitBase(2)}));
    // Unit 0 takes the texture as it is, without the colour, just as the third and fourth samples
    // of type 22 are added. GL_REPLACE reads one source, so the second keeps its old value.
    check("type 24", rig->material(kMatMultitextureAdd4Part2, {rig->ref_a}),
          join({basics(0, 1, 0),
                kUnlit,
                kColour,
                kBlendAdd,
                active(1),
                unitOn(0, a, GL_REPEAT, 2),
                noGeneration(0),
                {{"u0.env", GL_COMBINE},
                 {"u0.rgb", GL_REPLACE},
                 {"u0.s0", GL_TEXTURE},
                 {"u0.o0", GL_SRC_COLOR},
                 {"u0.s1", kBase}},
                unitOn(1, a, GL_REPEAT, 3),
                combine(1, GL_ADD, GL_TEXTURE, GL_PREVIOUS),
                unitBase(2)}));
}

TEST_F(MaterialTest, TypesAboveTwentyFiveOnlyRecordTheirNumber) {
    Expect untouched;
    for (const char* key : {"cull", "depth", "normalize", "lighting", "bsrc", "bdst", "active", "colourr", "polygon"})
        untouched.push_back({key, kBase});
    for (int u = 0; u < 4; ++u) untouched = join({untouched, unitBase(u)});
    check("type 26", rig->material(26, {rig->ref_a}), untouched);
    // Here the recorded type is 200 both before and after, so this case shows the untouched state
    // and nothing about the recording; type 26 covers that.
    check("type 200", rig->material(200, {rig->ref_a}), untouched);
}

TEST_F(MaterialTest, MissingTextureStopsAfterColourAndBlend) {
    // From variant 2 the selected unit is 1: the exit turns texturing off there, not on unit 0.
    struct Case {
        uint32_t type;
        std::vector<uint32_t> refs;
        Expect before_exit;
    };
    // The texture is missing in three ways: handle 0, a reference to an image that does not exist,
    // and a reference handle past the table. The two-texture rows have a valid first texture, and
    // still nothing is bound, so the references are checked before units are set up.
    const Case cases[] = {
        {kMatTexture, {0}, join({basics(1, 1, 0), kUnlit, kColour, kBlendAlpha})},
        {kMatTextureLight, {rig->light, rig->ref_missing_image}, join({basics(1, 1, 1), kLit, kColour, kBlendAlpha})},
        {kMatMultitexture, {rig->ref_a, 0}, join({basics(1, 1, 0), kUnlit, kColour, kBlendAlpha})},
        {kMatMultitextureAdd, {rig->ref_a, 0}, join({basics(0, 1, 0), kUnlit, kColour, kBlendAdd})},
        {kMatInterpolateClamped, {rig->ref_a, 0}, join({basics(0, 1, 0), kUnlit, kColour, {{"bsrc", GL_ONE}}})},
        {kMatEnvironment, {0}, join({basics(1, 1, 0), kColour, kBlendAlpha, {{"lighting", kBase}}})},
        {kMatDot3, {rig->light, rig->ref_a, 0}, join({basics(1, 1, 1), kLit, kColour, kBlendAdd})},
        {kMatCubemap, {rig->ref_missing_image + 50}, join({basics(1, 1, 1), kUnlit, kColour, kBlendAlpha})},
        {kMatMultitextureAdd4, {0}, join({basics(0, 0, 0), kUnlit, kColour, kBlendAdd})},
    };
    for (const Case& c : cases) {
        const uint32_t m = rig->material(c.type, c.refs);
        const std::string label = "type " + std::to_string(c.type) + " missing texture";
        // Unit 0 keeps its binding, array and environment, which shows that the exit comes before
        // any unit is configured.
        check(
            label, m,
            join(
                {c.before_exit,
                 {{"active", kBase}, {"u0.bind", kBase}, {"u0.array", kBase}, {"u0.env", kBase}, {"u1.bind", kBase}}}));
        for (int variant = 1; variant <= 2; ++variant) {
            rig->baseline(variant);
            caps.current_material_type = 200;
            rig->set.apply(m, 10, &caps, &rig->sources);
            const State s = rig->probe();
            // The units on which the two baselines end, counted from 0.
            const int selected = variant == 1 ? 3 : 1;
            EXPECT_EQ(s.at("u" + std::to_string(selected) + ".tex2d"), 0) << label;
            // Unit 0 is not the selected unit in either variant, so it keeps its starting flag: on
            // in variant 1, off in variant 2.
            EXPECT_EQ(s.at("u0.tex2d"), variant == 1 ? 1 : 0) << label;
            EXPECT_EQ(caps.current_material_type, c.type) << label;
        }
    }
}

// Type changes: the pieces of state only some types touch are put back when the type changes.
class MaterialChangeTest : public MaterialTest {
protected:
    // Starts without a previous type and applies the materials in a row. The recorded type is
    // carried from one to the next, so each step runs the clean-ups of a real change, which
    // check() suppresses.
    State after(std::initializer_list<uint32_t> materials, int variant = 1) {
        rig->baseline(variant);
        caps.current_material_type = kNoMaterialType;
        for (uint32_t m : materials) rig->set.apply(m, 10, &caps, &rig->sources);
        return rig->probe();
    }
};

TEST_F(MaterialChangeTest, TypeThreeKeepsTheEnvironmentOfThePreviousType) {
    const uint32_t texture = rig->material(kMatTexture, {rig->ref_a});
    const uint32_t dot3 = rig->material(kMatDot3, {rig->light, rig->ref_a, rig->ref_b});
    // Uses texture B where the materials before it use A on unit 0, so the binding shows that this
    // material did run while the environment is still the older one.
    const uint32_t lit = rig->material(kMatTextureLight, {rig->light, rig->ref_b});
    State s = after({texture, lit});
    EXPECT_EQ(s["u0.env"], GL_COMBINE);
    EXPECT_EQ(s["u0.rgb"], GL_MODULATE);
    EXPECT_EQ(s["u0.bind"], static_cast<int>(rig->tex_b));
    s = after({dot3, lit});
    EXPECT_EQ(s["u0.env"], GL_MODULATE);
    EXPECT_EQ(s["u0.bind"], static_cast<int>(rig->tex_b));
}

TEST_F(MaterialChangeTest, WireframeIsUndoneOnlyByAnotherType) {
    const uint32_t wire = rig->material(kMatWireframe, {});
    const uint32_t colour = rig->material(kMatColor, {});
    EXPECT_EQ(after({wire, colour})["polygon"], GL_FILL);
    // 17 after 17 does not touch the polygon mode nor its state block.
    rig->baseline(1);
    caps.current_material_type = kNoMaterialType;
    rig->set.apply(wire, 10, &caps, &rig->sources);
    // These two settings are changed behind the material's back. Had the second apply run the
    // state block again, the mode would be GL_LINE and culling off.
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    glEnable(GL_CULL_FACE);
    rig->set.apply(wire, 10, &caps, &rig->sources);
    State s = rig->probe();
    EXPECT_EQ(s["polygon"], GL_POINT);
    EXPECT_EQ(s["cull"], 1);
    // The default parameter 4 is 2, against the baseline's width of 3.
    EXPECT_EQ(s["linewidth"], 2000);
}

TEST_F(MaterialChangeTest, RepeatedColourTypesOnlySetColourAndBlend) {
    for (uint32_t type : {kMatColor, kMatColorLight}) {
        const uint32_t first = rig->material(type, {rig->light});
        // Same type but another colour and another handle, so the shortcut depends on the type and
        // not on the material being the same.
        const uint32_t second = rig->set.material(type, 1.0f, 0.5f, 0.25f, 1.0f, {rig->light});
        rig->baseline(1);
        caps.current_material_type = kNoMaterialType;
        rig->set.apply(first, 10, &caps, &rig->sources);
        // Culling and texturing are set to values that the full path would correct, so finding
        // them unchanged shows that it was skipped. The blend function is spoilt too, but must be
        // set again.
        glDisable(GL_CULL_FACE);
        glActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_2D);
        glBlendFunc(GL_ZERO, GL_ZERO);
        rig->set.apply(second, 10, &caps, &rig->sources);
        State s = rig->probe();
        EXPECT_EQ(s["cull"], 0) << type;
        EXPECT_EQ(s["u0.tex2d"], 1) << type;
        EXPECT_EQ(s["colourg"], 500) << type;
        EXPECT_EQ(s["bsrc"], GL_SRC_ALPHA) << type;
    }
}

TEST_F(MaterialChangeTest, CubemapIsUndoneByTheNextType) {
    const uint32_t cube = rig->material(kMatCubemap, {rig->ref_cube});
    // An untextured, a single-texture and a four-unit type, so the clean-up is seen to depend on
    // the type being left and not on the one that follows.
    for (uint32_t other : {0u, 2u, 22u}) {
        const State s = after({cube, rig->material(other, {rig->ref_a})});
        EXPECT_EQ(s.at("u0.cube"), 0) << other;
        EXPECT_EQ(s.at("u0.modeS"), GL_SPHERE_MAP) << other;
        EXPECT_EQ(s.at("u0.modeT"), GL_SPHERE_MAP) << other;
        // R keeps its mode because GL defines sphere mapping for S and T alone; setting it for R
        // would be an error.
        EXPECT_EQ(s.at("u0.modeR"), GL_REFLECTION_MAP) << other;
    }
}

TEST_F(MaterialChangeTest, ExtraUnitsAreTurnedOffAfterBumpAndFourTapTypes) {
    const uint32_t bump = rig->material(kMatTextureBump, {rig->light, rig->ref_a, rig->ref_b, rig->ref_c});
    const uint32_t four = rig->material(kMatMultitextureAdd4, {rig->ref_a});
    const uint32_t colour = rig->material(kMatColor, {});
    State s = after({bump, colour});
    EXPECT_EQ(s["u2.tex2d"], 0);
    EXPECT_EQ(s["u2.array"], 0);
    s = after({four, colour});
    for (const char* key : {"u2.tex2d", "u2.array", "u3.tex2d", "u3.array"}) EXPECT_EQ(s[key], 0) << key;
    // With fewer units the clean-up leaves the extra units alone.
    caps.texture_units = 3;
    // The type itself still switches unit 3 on, since it does not look at the number of units; the
    // clean-up does and stops short of unit 3.
    s = after({four, colour});
    EXPECT_EQ(s["u3.tex2d"], 1);
    caps.texture_units = 2;
    s = after({bump, colour});
    EXPECT_EQ(s["u2.tex2d"], 1);
}

TEST_F(MaterialChangeTest, FirstMaterialPerformsEveryCleanUp) {
    // Having no previous type is treated as coming from each type that needs undoing. The first
    // variant starts with cube mapping, points and all units on, so each clean-up has something to
    // change.
    const State s = after({rig->material(kMatColor, {})}, 1);
    EXPECT_EQ(s.at("polygon"), GL_FILL);
    EXPECT_EQ(s.at("u0.cube"), 0);
    EXPECT_EQ(s.at("u0.modeS"), GL_SPHERE_MAP);
    for (const char* key : {"u2.tex2d", "u2.array", "u3.tex2d", "u3.array"}) EXPECT_EQ(s.at(key), 0) << key;
}

TEST_F(MaterialTest, UnknownMaterialChangesNothing) {
    rig->baseline(1);
    // Any recorded type would do; it must survive, because the lookup of handle 4000 fails before
    // anything is recorded.
    caps.current_material_type = 7;
    const State before = rig->probe();
    rig->set.apply(4000, 10, &caps, &rig->sources);
    // Compares the complete maps, so a change in any probed key fails, not just in a chosen few.
    EXPECT_EQ(rig->probe(), before);
    EXPECT_EQ(caps.current_material_type, 7);
}

TEST_F(MaterialTest, MissingLightIsNoLight) {
    // Lighting as a whole is switched off, but light 1 keeps its own switch.
    check("type 1 without its light", rig->material(kMatColorLight, {55}), {{"lighting", 0}, {"light1", kBase}});
}

// A light's position flags start a new byte: diffuse blue is bit 0x04 of byte 0, position z is
// bit 0x20 of byte 1. Both animated here; at time 10 the curves give 0.25 and 13.
TEST_F(MaterialTest, AnimatedLightValuesFollowTheirOwnFlagBits) {
    // The two arguments are slope and offset: 0 * 10 + 0.25 = 0.25, and below 1 * 10 + 3 = 13.
    const uint32_t dim = rig->set.linearCurve(0.0f, 0.25f);
    const uint32_t far_z = rig->set.linearCurve(1.0f, 3.0f);
    const float values[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1, 2, 3};
    const uint32_t h = rig->set.light(values);
    Light* light = static_cast<Light*>(tableGet(h, rig->set.lights));
    // An animated value holds the curve's handle in place of the number, so the word and its flag
    // have to be set together.
    light->values[5] = dim;
    light->values[8] = far_z;
    // The flags count from the highest bit: value 5 is 0x80 >> 5 = 0x04. The position starts again
    // in the next byte, so its third value is 0x80 >> 2 = 0x20.
    light->dynamic[0] = 0x04;
    light->dynamic[1] = 0x20;
    // The neighbours y and diffuse green are checked too. Flags read one bit off would take their
    // plain words for curve handles, or the handles for numbers.
    check("type 1 with animated light", rig->material(kMatColorLight, {h}),
          {{"lighting", 1}, {"l1difb", 250}, {"l1posz", 13000}, {"l1posx", 1000}, {"l1posy", 2000}, {"l1difg", 500}});
}

TEST_F(MaterialTest, BufferObjectSourcesBindTheirBuffers) {
    GLuint buffers[4];
    glGenBuffersARB(4, buffers);
    for (GLuint b : buffers) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, b);
        // The buffers need no contents, because nothing is drawn and only the bindings are read.
        glBufferDataARB(GL_ARRAY_BUFFER_ARB, 64, nullptr, GL_STATIC_DRAW_ARB);
    }
    TexCoordSources vbo{};
    vbo.buffers = true;
    for (int u = 0; u < 4; ++u) vbo.buffer_names[u] = buffers[u];
    // This type uses coordinate sets 2 and 3 on units 0 and 1, so a buffer chosen by unit number
    // instead of by set would be noticed.
    const uint32_t m = rig->material(kMatMultitextureAdd4Part2, {rig->ref_a});
    caps.current_material_type = kNoMaterialType;
    rig->set.apply(m, 10, &caps, &vbo);
    for (int u = 0; u < 2; ++u) {
        glClientActiveTextureARB(GL_TEXTURE0_ARB + u);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, static_cast<GLint>(buffers[u + 2])) << "unit " << u;
        // Starts as non-null, so that a null result must have come from GL. With a buffer bound,
        // null means offset 0, the start of its data.
        GLvoid* offset = reinterpret_cast<GLvoid*>(1);
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &offset);
        EXPECT_EQ(offset, nullptr);
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDeleteBuffersARB(4, buffers);
}

TEST_F(MaterialTest, SourceWithoutCoordinatesLeavesTheArrayOff) {
    // No buffers and four null arrays. Enabling the array would make GL read from a null pointer
    // at the next draw, so texturing goes on while the array stays off.
    TexCoordSources none{};
    caps.current_material_type = kNoMaterialType;
    rig->set.apply(rig->material(kMatTexture, {rig->ref_a}), 10, &caps, &none);
    const State s = rig->probe();
    EXPECT_EQ(s.at("u0.array"), 0);
    EXPECT_EQ(s.at("u0.tex2d"), 1);
}

}   // namespace

namespace {

// A "Test 2d effect" generated texture whose first parameter follows the time: texel (0, 0) of
// a refresh at time t is (t, t, t) for t below 255.
class GeneratedRefreshTest : public GlTest {
protected:
    void SetUp() override {
        resetGl();
        caps = renderCapsDefaults();
        GeneratedTexture* g = set.append<GeneratedTexture>(set.generated, &generated);
        g->kind = kGenTest2d;
        g->width = g->height = 64;
        g->bpp = 24;
        // Slope 1 and offset 0 make the parameter equal to the time.
        g->curves[0] = set.linearCurve(1.0f, 0.0f);
        // Equals none of the times used in these tests, so the first apply finds the image out of
        // date.
        g->last_time = 0xFFFF;
        GLuint name;
        glGenTextures(1, &name);
        g->gl_texture = name;
        // 7 is none of the times used here, so finding it later means that the image was not
        // redrawn. The texture name must already be stored in the record, which fill() looks up.
        fill(7);
        ref = set.textureRef(kRefGeneratedTexture, static_cast<int32_t>(generated));
    }
    void fill(uint8_t value) {
        // A row is 64 * 3 = 192 bytes, a multiple of 4, so the default unpack alignment fits.
        const std::vector<uint8_t> pixels(64 * 64 * 3, value);
        glBindTexture(GL_TEXTURE_2D, record()->gl_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    int texel0() {
        std::vector<uint8_t> pixels(64 * 64 * 3);
        glBindTexture(GL_TEXTURE_2D, record()->gl_texture);
        // GL returns the whole image, not a single texel. The alignment is set for tight rows and
        // goes back to the default of 4 afterwards.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return pixels[0];
    }
    // Looked up anew on each use, so no pointer is held while records are added to the set.
    GeneratedTexture* record() { return static_cast<GeneratedTexture*>(tableGet(generated, set.generated)); }
    HandSet set;
    uint32_t generated = 0, ref = 0;
    RenderCaps caps{};
};

TEST_F(GeneratedRefreshTest, RefreshedOncePerDistinctTime) {
    const uint32_t textured = set.material(kMatTexture, 1, 1, 1, 1, {ref});
    // A second material of another type shares the reference, which shows that the time is
    // remembered with the texture and not with the material.
    const uint32_t additive = set.material(kMatAdditiveClamped, 1, 1, 1, 1, {ref});
    set.apply(textured, 10, &caps);
    EXPECT_EQ(texel0(), 10);
    EXPECT_EQ(record()->last_time, 10);
    // Overwrites the picture but not the remembered time, so a skipped refresh leaves 7 and a
    // repeated one would bring back 10.
    fill(7);
    set.apply(additive, 10, &caps);   // another item at the same time reuses the image
    EXPECT_EQ(texel0(), 7);
    set.apply(textured, 11, &caps);
    EXPECT_EQ(texel0(), 11);
    fill(7);
    // The test is for a different time, not a later one, so jumping back from 11 to 9 draws the
    // image again.
    set.apply(textured, 9, &caps);   // any other time, also an earlier one
    EXPECT_EQ(texel0(), 9);
}

TEST_F(GeneratedRefreshTest, MaterialThatExitsEarlyStillRefreshesItsTextures) {
    // Type 9 without DOT3 sets no texture state, but its references were resolved first; a type
    // above 25 resolves its first reference.
    caps.dot3 = 0;
    // The first reference is the light, absent here; the generated texture stands in both texture
    // places.
    set.apply(set.material(kMatDot3, 1, 1, 1, 1, {0, ref, ref}), 20, &caps);
    EXPECT_EQ(texel0(), 20);
    set.apply(set.material(40, 1, 1, 1, 1, {ref}), 30, &caps);
    EXPECT_EQ(texel0(), 30);
    EXPECT_EQ(caps.current_material_type, 40);
}

}   // namespace
