// Scenes: visibility, item time, geometry from client arrays or buffer objects, coordinate
// sources, instance lists (and the list memory passed from item to item) and the two-pass
// replacements — by pixels, primitive counts and the state left behind.
#include "renderer_fixtures.h"

using namespace qx;

namespace {

// Picture::at returns a pixel as red, green and blue, so a whole colour is compared in one
// EXPECT_EQ.
const std::vector<int> kBlack{0, 0, 0}, kWhite{255, 255, 255};

// Fixture for tests that build a small scene in a HandSet, draw it with caps and then look at
// pixels, triangle counts or GL state. Drawing writes to caps as well as reading it, so settings
// and the recorded material type carry over from one draw to the next until SetUp runs.
class SceneTest : public GlTest {
protected:
    // Runs before each test, and is also called by hand inside tests that draw more than once. It
    // puts caps back to the defaults, so any capability a draw needs has to be set after the call,
    // not before.
    void SetUp() override {
        resetGl();
        caps = renderCapsDefaults();
        buildCosTable();
        // Orthographic unit square, as a timeline entry of field-of-view mode 1 sets it.
        renderGlMatrixMode(GL_PROJECTION);
        renderGlLoadIdentity();
        // Bottom is 1 and top is 0, so y grows downwards and (0, 0) is the top left corner. The
        // tests turn scene positions into pixels by multiplying by 256, which puts pixel (128,
        // 128) in the middle.
        renderGlOrtho(0, 1, 1, 0, -1, 1);
        renderGlMatrixMode(GL_MODELVIEW);
        renderGlLoadIdentity();
        renderGlDisable(GL_DEPTH_TEST);
        // Units earlier tests left on stay on unless a material turns them off.
        for (int u = 3; u >= 0; --u) {
            // Counting down makes unit 0 the last one selected, so both the server and the client
            // side are left on unit 0 for the test body.
            renderGlActiveTexture(GL_TEXTURE0_ARB + u);
            renderGlClientActiveTexture(GL_TEXTURE0_ARB + u);
            renderGlDisable(GL_TEXTURE_2D);
            renderGlDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
    }
    // Triangles drawn while the scene is drawn.
    GLuint primitives(HandSet& set, uint32_t scene, uint32_t time = 10) {
        // The query counts primitives as they are generated, before clipping and rasterization, so
        // hidden, overlapping or off-screen triangles count too. One rectangle gives 2.
        GLuint query;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        set.draw(scene, time, &caps);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint count = 0;
        // GL_QUERY_RESULT waits until the query has finished, so the count is final and no polling
        // is needed.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
        glDeleteQueries(1, &query);
        return count;
    }
    // Passed to every draw by address. The defaults have buffer objects off and two texture units,
    // so tests of other paths raise these themselves.
    RenderCaps caps{};
};

TEST_F(SceneTest, VisibilityCurveMustReachOne) {
    for (float value : {0.999f, 1.0f}) {
        HandSet set;
        const uint32_t s = set.scene();
        const uint32_t i = set.item(s, kItemMesh, set.rect(0, 0, 1, 1), set.material(kMatColor, 1, 1, 1, 1));
        // linearCurve takes slope and constant, so slope 0 gives the same value at every time. The
        // pair 0.999 and 1.0 pins the threshold: anything below one hides the item completely
        // instead of dimming it.
        set.sceneRecord(s)->visibility[i] = set.linearCurve(0.0f, value);
        SetUp();
        set.draw(s, 10, &caps);
        EXPECT_EQ(takePicture().at(128, 128), value >= 1.0f ? kWhite : kBlack) << value;
    }
}

TEST_F(SceneTest, ItemTimeTruncatesTheOffsetTime) {
    // Visible while 50 - t >= 1: an offset of -50.5 at time 100 gives item time 49 (visible);
    // -49.5 gives 50 (hidden).
    for (float offset : {-50.5f, -49.5f}) {
        HandSet set;
        const uint32_t s = set.scene();
        const uint32_t i = set.item(s, kItemMesh, set.rect(0, 0, 1, 1), set.material(kMatColor, 1, 1, 1, 1));
        // At time 100 the first offset gives 49.5, cut to 49, and 50 - 49 = 1 is just visible.
        // Keeping the fraction would give 0.5, and rounding up to 50 would give 0, so either would
        // hide the item and fail the test.
        set.sceneRecord(s)->visibility[i] = set.linearCurve(-1.0f, 50.0f);
        set.sceneRecord(s)->time_offset[i] = offset;
        // The second round expects black where the first drew white, so the state is set up afresh
        // in between.
        SetUp();
        set.draw(s, 100, &caps);
        EXPECT_EQ(takePicture().at(128, 128), offset == -50.5f ? kWhite : kBlack) << offset;
    }
}

TEST_F(SceneTest, AnimatedTransformIsEvaluatedAtTheItemTime) {
    HandSet set;
    const uint32_t s = set.scene();
    const uint32_t i = set.item(s, kItemMesh, set.rect(0, 0, 0.25f, 1), set.material(kMatColor, 1, 1, 1, 1));
    TransformBlock& tx = set.sceneRecord(s)->transform[0];
    // The word for item i holds a curve here instead of a plain number, and the flag set on the
    // next line is what marks it as one. Both are needed for the position to move.
    tx.words[i] = set.linearCurve(0.01f, 0.0f);   // x = t / 100
    paramSetFlag(tx.dynamic, i);
    set.sceneRecord(s)->time_offset[i] = 25.0f;
    // The strip is 0.25 wide, so it covers pixels 128 to 192. Had the offset been ignored, x would
    // be 0.25 and the strip would cover 64 to 128, turning the pixel at 120 white.
    set.draw(s, 25, &caps);   // item time 50: the strip starts at x = 0.5
    const Picture p = takePicture();
    EXPECT_EQ(p.at(120, 128), kBlack);
    EXPECT_EQ(p.at(140, 128), kWhite);
    EXPECT_EQ(p.at(200, 128), kBlack);
}

TEST_F(SceneTest, EmptySceneLeavesClientStates) {
    HandSet set;
    const uint32_t s = set.scene();
    // Both arrays are switched on first, so a draw that turned them off despite having no items
    // would be noticed.
    renderGlEnableClientState(GL_VERTEX_ARRAY);
    renderGlEnableClientState(GL_NORMAL_ARRAY);
    set.draw(s, 10, &caps);
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    // The draw left these on, so the test switches them off itself and does not pass them to the
    // tests that follow.
    renderGlDisableClientState(GL_VERTEX_ARRAY);
    renderGlDisableClientState(GL_NORMAL_ARRAY);
}

TEST_F(SceneTest, ItemsThatNameNothingAreSkipped) {
    HandSet set;
    const uint32_t s = set.scene();
    const uint32_t rect = set.rect(0, 0, 1, 1);
    const uint32_t colour = set.material(kMatColor, 1, 1, 1, 1);
    // Four items fail in different ways: a mesh that does not exist, a model that does not exist,
    // a kind that is neither, and a valid mesh whose material does not exist.
    set.item(s, kItemMesh, 999, colour);
    set.item(s, kItemModel, 999, colour);
    set.item(s, 7, rect, colour);
    const uint32_t no_material = set.item(s, kItemMesh, rect, 999);
    // Three instances of the item without a material must still add nothing, so the skip has to
    // cover the whole instance list.
    set.manipulator(s, no_material, kManipulatorX, {3, 0.1f});
    EXPECT_EQ(primitives(set, s), 0u);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    // The valid item comes after the four broken ones. Its 2 triangles show that a skipped item
    // does not end the walk through the scene.
    set.item(s, kItemMesh, rect, colour);
    EXPECT_EQ(primitives(set, s), 2u);
}

TEST_F(SceneTest, ManipulatedInstancesAreDrawnInPlace) {
    HandSet set;
    const uint32_t s = set.scene();
    const uint32_t i =
        set.item(s, kItemMesh, set.rect(0, 0, 0.1f, 0.1f), set.material(kMatColor, 1, 1, 1, 1), 0.05f, 0.05f);
    // Manipulators on one item multiply: 4 columns by 2 rows give 8 instances, and 2 triangles
    // each make the 16 expected below.
    set.manipulator(s, i, kManipulatorX, {4, 0.2f});              // four columns 0.2 apart
    set.manipulator(s, i, kManipulatorXyz, {1, 2, 1, 0, 0.5f});   // two rows 0.5 apart
    EXPECT_EQ(primitives(set, s), 16u);
    const Picture p = takePicture();
    for (int col = 0; col < 5; ++col)
        for (int row = 0; row < 2; ++row) {
            // These are instance centres. The square is 0.1 wide and starts at 0.05, so column 0
            // is centred on 0.1 and column 1 on 0.3, which is pixel 76. Column 4 is tested as
            // well, to show that no fifth copy is made.
            const int x = static_cast<int>((0.1 + 0.2 * col) * 256), y = static_cast<int>((0.1 + 0.5 * row) * 256);
            EXPECT_EQ(p.at(x, y), col < 4 ? kWhite : kBlack) << col << "," << row;
            EXPECT_EQ(p.at(x + 26, y), kBlack) << col << "," << row;   // gap between columns
        }
}

TEST_F(SceneTest, BufferObjectsAndClientArraysDrawTheSamePicture) {
    // One picture per mode: index 0 is drawn from client arrays, index 1 from buffer objects.
    std::vector<uint8_t> pictures[2];
    for (int mode = 0; mode < 2; ++mode) {
        HandSet set;
        const uint32_t s = set.scene();
        const uint32_t mesh = set.rect(0.1f, 0.1f, 0.6f, 0.8f, 0, 2);
        const uint32_t ref =
            set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(2, 2, 200, 100, 50)));
        const uint32_t i = set.item(s, kItemMesh, mesh, set.material(kMatTexture, 1, 0.5f, 1, 1, {ref}));
        set.manipulator(s, i, kManipulatorX, {2, 0.3f});
        set.manipulator(s, i, kManipulatorRippler, {0.3f, 0.05f, 2});
        caps.vbo = static_cast<uint8_t>(mode);
        caps.current_material_type = kNoMaterialType;
        // Only the second mode needs the mesh in buffers. The upload has to come before the draw
        // that reads from them.
        if (mode == 1) set.uploadBuffers(mesh);
        SetUp();
        // SetUp has just put caps back to the defaults, so the mode must be set again or both
        // rounds would draw from client arrays.
        caps.vbo = static_cast<uint8_t>(mode);
        set.draw(s, 10, &caps);
        pictures[mode] = takePicture().rgb;
        GLint element = -1;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
        // The binding left behind tells which path was taken. Without this check, two client array
        // draws would also give equal pictures and the test would prove nothing.
        EXPECT_EQ(element != 0, mode == 1);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // Counts the colour bytes that are not zero, because two black pictures would be equal too.
    size_t lit = 0;
    for (size_t k = 0; k < pictures[0].size(); ++k) lit += pictures[0][k] != 0;
    EXPECT_GT(lit, 1000u);
    // The last draw left buffers bound. While one is bound, GL takes array and index pointers as
    // offsets into it, so later draws from client memory need both targets back at 0.
    renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, 0);
    renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

TEST_F(SceneTest, ModelItemInBufferObjectModeDrawsFromClientMemory) {
    HandSet set;
    uint32_t model;
    Genmesh* g = set.append<Genmesh>(set.models, &model);
    g->kind = 99;   // a kind the model code leaves alone: the hand-made mesh stays as it is
    // The mesh is filled in by hand and never uploaded, so even with vbo set it can only be drawn
    // from client memory.
    set.fillRect(&g->mesh, 0, 0, 1, 1, 0, 1, true);
    const uint32_t s = set.scene();
    set.item(s, kItemModel, model, set.material(kMatColor, 1, 1, 1, 1));
    caps.vbo = 1;
    // An empty buffer bound to both targets forces the draw to unbind them itself. If it did not,
    // the client pointers would be read as offsets into this buffer.
    GLuint stray;
    renderGlGenBuffers(1, &stray);
    renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, stray);
    renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, stray);
    set.draw(s, 10, &caps);
    // Starting at -1 means a query that writes nothing cannot pass for a binding of 0.
    GLint array = -1, element = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    EXPECT_EQ(array, 0);
    EXPECT_EQ(element, 0);
    EXPECT_EQ(takePicture().at(128, 128), kWhite);
    renderGlDeleteBuffers(1, &stray);
}

TEST_F(SceneTest, OneCoordinateSetFeedsEveryUnit) {
    HandSet set;
    const uint32_t s = set.scene();
    const uint32_t mesh = set.rect(0, 0, 1, 1, 0, 1);
    const uint32_t ref = set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(2, 2, 10, 10, 10)));
    set.item(s, kItemMesh, mesh, set.material(kMatMultitextureAdd4, 1, 1, 1, 1, {ref}));
    // With four units the material is drawn in a single pass that uses all of them. With fewer it
    // would be replaced by two passes.
    caps.texture_units = 4;
    set.draw(s, 10, &caps);
    // The test compares the array pointers left in GL, not pixels. Drawing from client arrays
    // makes each pointer the address of the coordinate set itself, so it names the set exactly.
    const float* set0 = static_cast<Mesh*>(tableGet(mesh, set.meshes))->texcoords[0];
    for (int u = 0; u < 4; ++u) {
        renderGlClientActiveTexture(GL_TEXTURE0_ARB + u);
        GLvoid* pointer = nullptr;
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
        EXPECT_EQ(pointer, set0) << "unit " << u;
    }
    // Four sets: unit u takes set u.
    HandSet four;
    const uint32_t s4 = four.scene();
    const uint32_t mesh4 = four.rect(0, 0, 1, 1, 0, 4);
    const uint32_t ref4 = four.textureRef(kRefImageTexture, static_cast<int32_t>(four.imageTexture(2, 2, 10, 10, 10)));
    four.item(s4, kItemMesh, mesh4, four.material(kMatMultitextureAdd4, 1, 1, 1, 1, {ref4}));
    // caps is carried over from the first draw, and every unit still points into the first mesh.
    // The checks below therefore also show that each unit's pointer is set anew for the second
    // mesh.
    four.draw(s4, 10, &caps);
    for (int u = 0; u < 4; ++u) {
        renderGlClientActiveTexture(GL_TEXTURE0_ARB + u);
        GLvoid* pointer = nullptr;
        glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
        EXPECT_EQ(pointer, static_cast<Mesh*>(tableGet(mesh4, four.meshes))->texcoords[u]) << "unit " << u;
    }
    // The loop ends with unit 3 selected, so unit 0 is selected again for whatever follows.
    renderGlClientActiveTexture(GL_TEXTURE0_ARB);
}

// Type 18 on weak hardware becomes type 3 then type 9; type 22 with fewer than four units
// becomes 23 then 24. Every instance is drawn once per pass.
TEST_F(SceneTest, TwoPassReplacements) {
    // The type and the three capabilities go in. Out come the number of times each instance is
    // drawn and the material type that caps records once the last pass is done.
    struct Case {
        uint32_t type;
        uint8_t units, nv, ati;
        GLuint passes;
        uint8_t last_type;
    };
    // For the bump type, three units are enough only with the NV combiner: the same three units
    // without it take two passes. The four-unit type depends on the unit count alone, so three
    // units with both combiners still take two passes and four units with neither take one.
    const Case cases[] = {
        {kMatTextureBump, 2, 1, 0, 2, kMatDot3},
        {kMatTextureBump, 3, 0, 0, 2, kMatDot3},
        {kMatTextureBump, 3, 1, 0, 1, kMatTextureBump},
        {kMatTextureBump, 4, 0, 1, 1, kMatTextureBump},
        {kMatMultitextureAdd4, 2, 1, 1, 2, kMatMultitextureAdd4Part2},
        {kMatMultitextureAdd4, 3, 1, 1, 2, kMatMultitextureAdd4Part2},
        {kMatMultitextureAdd4, 4, 0, 0, 1, kMatMultitextureAdd4},
    };
    for (const Case& c : cases) {
        HandSet set;
        const float values[9] = {1, 1, 1, 1, 1, 1, 0, 0, 1};
        const uint32_t light = set.light(values);
        std::vector<uint32_t> refs;
        for (int k = 0; k < 3; ++k)
            refs.push_back(set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(2, 2, 50, 60, 70))));
        // The bump material names a light and then three textures, while the other type makes do
        // with one texture.
        const uint32_t m = c.type == kMatTextureBump
                               ? set.material(c.type, 1, 1, 1, 1, {light, refs[0], refs[1], refs[2]})
                               : set.material(c.type, 1, 1, 1, 1, {refs[0]});
        const uint32_t s = set.scene();
        const uint32_t i = set.item(s, kItemMesh, set.rect(0, 0, 1, 1, 0, 2), m);
        set.manipulator(s, i, kManipulatorX, {3, 0.01f});
        caps.dot3 = 1;
        caps.texture_units = c.units;
        caps.nv_combine4 = c.nv;
        caps.ati_combine3 = c.ati;
        // Neighbouring cases can end on the same type, as the first two do, so the record is
        // cleared to make sure the value checked below comes from this draw.
        caps.current_material_type = kNoMaterialType;
        // Three instances of 2 triangles give 6 for one pass and 12 for two.
        EXPECT_EQ(primitives(set, s), 3 * 2 * c.passes) << c.type << " with " << int(c.units) << " units";
        EXPECT_EQ(caps.current_material_type, c.last_type) << c.type << " with " << int(c.units) << " units";
        const Material* original = static_cast<Material*>(tableGet(m, set.materials));
        EXPECT_EQ(original->type, c.type);   // the copies were changed, not the material
    }
}

TEST_F(SceneTest, BumpFirstPassUsesTheBaseTextureLit) {
    // The type 3 pass of the replacement shows the base texture (reference 3), not the vector map.
    HandSet set;
    const float values[9] = {1, 1, 1, 0, 0, 0, 0, 0, 1};   // ambient white, no diffuse
    const uint32_t light = set.light(values);
    // Vector map, normal map and base are pure red, green and blue, so the colour of one pixel
    // tells which texture was shown.
    const uint32_t vector_map =
        set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(2, 2, 255, 0, 0)));
    const uint32_t normal_map =
        set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(2, 2, 0, 255, 0)));
    const uint32_t base = set.textureRef(kRefImageTexture, static_cast<int32_t>(set.imageTexture(2, 2, 0, 0, 255)));
    const uint32_t s = set.scene();
    set.item(s, kItemMesh, set.rect(0, 0, 1, 1),
             set.material(kMatTextureBump, 1, 1, 1, 1, {light, vector_map, normal_map, base}));
    caps.dot3 = 0;   // the DOT3 pass then adds nothing (colour 0, blend add)
    // Two units are too few for the single-pass bump material, which forces the replacement this
    // test is about.
    caps.texture_units = 2;
    caps.current_material_type = kNoMaterialType;
    // Unit 0's environment is whatever was set before type 3: make it modulate.
    renderGlActiveTexture(GL_TEXTURE0_ARB);
    renderGlTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    set.draw(s, 10, &caps);
    // White ambient light leaves the base texture unchanged, so full blue is expected. Any red or
    // green would mean that one of the other maps was used.
    EXPECT_EQ(takePicture().at(128, 128), (std::vector<int>{0, 0, 255}));
}

// The list handed in is replaced, whatever it held: the scene drawer passes one list from item
// to item to reuse its memory. A hidden item leaves it as it was.
TEST_F(SceneTest, InstanceListReplacesTheListItIsGiven) {
    struct Case {
        uint32_t columns;   // "X Multiplier" count, 0 = no manipulator
        bool hidden;
        size_t expected;   // instances afterwards
    };
    // A visible item ends with 1 or 4 instances. The list starts with 7, so appending would give 8
    // or 11 and cannot be mistaken for replacing. Hidden items must leave the 7 alone.
    const Case cases[] = {{0, false, 1}, {4, false, 4}, {0, true, 7}, {4, true, 7}};
    for (const Case& c : cases) {
        HandSet set;
        const uint32_t s = set.scene();
        const uint32_t i =
            set.item(s, kItemMesh, set.rect(0, 0, 0.1f, 0.1f), set.material(kMatColor, 1, 1, 1, 1), 0.25f, 0.5f);
        if (c.columns) set.manipulator(s, i, kManipulatorX, {static_cast<float>(c.columns), 0.2f});
        if (c.hidden) set.sceneRecord(s)->visibility[i] = set.linearCurve(0.0f, 0.5f);
        // Every field is 9, a value that no item here produces, so a leftover entry shows in
        // whichever field is checked.
        const InstanceTransform stale{9, 9, 9, 9, 9, 9, 9, 9, 9};
        InstanceList list(7, stale);
        Mesh* mesh = nullptr;
        DisplacedCopies displaced{};
        const qx::SceneSet scene_set = set.set();
        // The return value says whether the item is visible, and it must agree with what happened
        // to the list.
        EXPECT_EQ(sceneItemInstances(set.sceneRecord(s), i, scene_set, 10, false, &mesh, &displaced, &list), !c.hidden)
            << c.columns;
        // ASSERT ends the test on a wrong size, because the lines below read the first and last
        // entries and an empty list has neither.
        ASSERT_EQ(list.size(), c.expected) << c.columns << (c.hidden ? " hidden" : "");
        // The first column stands at the item's own position, so the first entry is the same with
        // and without the manipulator.
        EXPECT_EQ(list[0].tx, c.hidden ? 9.0f : 0.25f) << c.columns;
        EXPECT_EQ(list[0].ty, c.hidden ? 9.0f : 0.5f) << c.columns;
        EXPECT_EQ(list.back().sx, c.hidden ? 9.0f : 1.0f) << c.columns;
    }
}

// Each item draws its own instances only, also right after an item that made many.
TEST_F(SceneTest, ItemsAfterAMultipliedItemDrawTheirOwnInstances) {
    HandSet set;
    const uint32_t s = set.scene();
    const uint32_t white = set.material(kMatColor, 1, 1, 1, 1);
    const uint32_t many = set.item(s, kItemMesh, set.rect(0, 0, 0.1f, 0.1f), white, 0.05f, 0.05f);
    set.manipulator(s, many, kManipulatorX, {4, 0.2f});   // columns at x 0.05 .. 0.65
    set.item(s, kItemMesh, set.rect(0, 0, 0.1f, 0.1f), white, 0.05f, 0.55f);
    // Four instances and one give 10 triangles. Instances left over from the first item would
    // raise the count.
    EXPECT_EQ(primitives(set, s), 2u * (4 + 1));
    const Picture p = takePicture();
    EXPECT_EQ(p.at(static_cast<int>(0.1 * 256), static_cast<int>(0.6 * 256)), kWhite);   // the second item
    // x = 0.3 is the centre of the first item's second column, so a leftover instance would show
    // here at the second item's height.
    EXPECT_EQ(p.at(static_cast<int>(0.3 * 256), static_cast<int>(0.6 * 256)), kBlack);   // no copy of it beside
}

}   // namespace
