// Building scene sets: each section reader's records, positional reading, the differences
// between loading and demo mode, the loading steps, and descriptions that are refused.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "description.h"
#include "description_fixture.h"
#include "models.h"
#include "renderer.h"
#include "tables.h"
#include "textures.h"

namespace {

std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A Param is one 32-bit word that holds either a float's bits or a whole number such as a curve
// handle. memcpy reads the bits without converting the value or breaking the aliasing rules.
float floatOf(qx::Param word) {
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// The inverse of floatOf. Tests that compare with wordOf(0.5f) compare bits, so the stored
// constant has to match exactly.
qx::Param wordOf(float value) {
    qx::Param word;
    std::memcpy(&word, &value, 4);
    return word;
}

// A binary PPM (P6) or PGM (P5) image file.
Bytes netpbm(int width, int height, int channels, const Bytes& pixels) {
    // For a 3 x 2 colour image the header is "P6", "3 2" and "255" on three lines. The pixels are
    // appended unchecked, so a test can announce 5000 x 1 pixels and supply none.
    std::string head = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                       std::to_string(height) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// Reads level 0 of whatever texture is bound, so the caller binds it first and passes its true
// size. For a cube map the target is one face.
Bytes texImage(GLenum target, int width, int height) {
    Bytes out(static_cast<size_t>(width) * height * 3);
    // With the default alignment of 4, a row of three RGB pixels would take 12 bytes instead of 9,
    // and a 3 x 2 image would run past the 18 bytes of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

// A level without an image has width 0, which is how the tests tell a bare texture name from an
// uploaded texture.
GLint levelParameter(GLenum target, GLint level, GLenum name) {
    GLint value = 0;
    glGetTexLevelParameteriv(target, level, name, &value);
    return value;
}

// What the loading step was told: each built count in order, and the total given with the latest
// call.
struct StepLog {
    std::vector<uint32_t> built;
    uint32_t total = 0;
};

void recordStep(uint32_t built, uint32_t total, void* user) {
    // user has to be the StepLog passed to buildSceneSet along with this function.
    StepLog* log = static_cast<StepLog*>(user);
    log->built.push_back(built);
    log->total = total;
}

// Holds one package, document, set and timeline at a time. Each build() releases the previous set,
// so record pointers and GL names taken from it are stale afterwards, and anything to be compared
// across builds has to be copied out first.
class DescriptionSectionsTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        GlTest::SetUpTestSuite();
        qx::buildCosTable();
        qx::buildMazeTiles();
    }

    void TearDown() override { release(); }

    // Builds the description (and the package entries it names); false when refused.
    bool build(const std::string& text, qx::BuildMode mode, std::vector<NamedEntry> entries = {}) {
        // The package file is rewritten at the same path below, so the set built from it is
        // released and the package closed beforehand.
        release();
        // entries is the test's own copy, so adding the description to it does not disturb a list
        // the test passes again.
        entries.emplace_back("demo.xmlz", compressText(text));
        writeTestPackage(dir.file("test.dpk"), entries);
        package = qx::packageOpen(dir.file("test.dpk").c_str());
        EXPECT_NE(package, nullptr);
        // The document is reused between builds; nodes of the previous description must not stand
        // before the new ones, as sections are found by position.
        document.Clear();
        EXPECT_TRUE(qx::loadDescriptionDocument(package, "demo.xmlz", &document));
        set = qx::SceneSet{};
        set.timeline = timeline.get();
        // A loading build does not reset the timeline itself, so without this the entries of an
        // earlier build would show up in the next one.
        qx::timelineReset(timeline.get());
        steps = StepLog{};
        return qx::buildSceneSet(&document, "demo.xmlz", package, &set, mode, &caps, recordStep, &steps);
    }
    bool build(const DescriptionText& d, qx::BuildMode mode, std::vector<NamedEntry> entries = {}) {
        return build(d.text(), mode, std::move(entries));
    }

    // May be called with nothing built and more than once: the set is emptied and the package
    // pointer nulled after closing, so neither is given back twice.
    void release() {
        qx::releaseSceneSet(&set);
        set = qx::SceneSet{};
        if (package) qx::packageClose(package);
        package = nullptr;
    }

    template <typename T>
    T* record(qx::ObjectTable* table, uint32_t handle) {
        // Handles start at 1. A function that returns a value cannot use ASSERT, so a missing
        // record is reported here and null goes back to the caller.
        T* found = qx::tableRecord<T>(table, handle);
        EXPECT_NE(found, nullptr) << "handle " << handle;
        return found;
    }

    TempDir dir;
    qx::Package* package = nullptr;
    TiXmlDocument document;
    std::unique_ptr<qx::Timeline> timeline = std::make_unique<qx::Timeline>();
    qx::SceneSet set{};
    // gtest makes a new fixture object for every test, so a capability one test switches on is
    // back at this value in the next.
    qx::RenderCaps caps{0, 0, 0, 0, 255, 2, 0, 0, 0, 0};
    StepLog steps;
};

// ---------------------------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------------------------

DescriptionText smallDemo() {
    // The smallest set the tests vary: two curves, a texture reference, a material, a one-item
    // scene and a track of two entries. The sections it leaves out stay empty.
    DescriptionText d;
    d.sections[3] =
        "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><s type=\"0\" length=\"10\"><a>0.5</a></s></c>"
        "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><s type=\"1\" "
        "length=\"10\"><a>2</a><b>1</b></s></c>";
    d.sections[8] = "<r type=\"1\" id=\"1\"/>";
    d.sections[9] = "<mat type=\"0\">" + param("static", "0.25") + param("static", "0.75") + "</mat>";
    d.sections[11] = "<scene>" + item(0, 1, 1) + "</scene>";
    // An entry is given as id, gap and length here: the first ends at 100, the second at 100 + 10
    // + 40 = 150.
    d.sections[12] = "<track>" + entry(1, 0, 100) + entry(1, 10, 40) + "</track>";
    return d;
}

TEST_F(DescriptionSectionsTest, RenamedSectionsBuildTheSameSet) {
    // Gives every section another element name but leaves contents and order alone; the same
    // checks then run on both descriptions.
    DescriptionText renamed = smallDemo();
    const char* names[13] = {"layers", "graph", "meshes",    "curves", "lights", "generated", "images",
                             "cubes",  "refs",  "materials", "models", "scenes", "timeline"};
    for (int s = 0; s < 13; ++s) renamed.names[s] = names[s];
    for (const DescriptionText& d : {smallDemo(), renamed}) {
        ASSERT_TRUE(build(d, qx::kBuildLoading));
        EXPECT_EQ(set.curves->count, 2u);
        // Segment values are indexed by segment, then by coefficient: the second curve's only
        // segment has a = 2 and b = 1.
        EXPECT_EQ(record<qx::Curve>(set.curves, 2)->segment_values[0][0], 2.0f);
        EXPECT_EQ(record<qx::TextureRef>(set.texture_refs, 1)->kind, 1);
        EXPECT_EQ(floatOf(record<qx::Material>(set.materials, 1)->params[1]), 0.75f);
        EXPECT_EQ(record<qx::Scene>(set.scenes, 1)->item_count, 1u);
        EXPECT_EQ(timeline->entry_count[0], 2u);
        EXPECT_EQ(timeline->end_time[0][1], 150u);
        for (qx::ObjectTable* table :
             {set.texture_nodes, set.meshes, set.lights, set.generated, set.images, set.cube_maps, set.models})
            EXPECT_EQ(table->count, 0u);
    }
}

TEST_F(DescriptionSectionsTest, SectionsAreFoundByPositionNotByName) {
    // Section 8's texture reference read as section 7's cube map lacks the cube map's attributes.
    DescriptionText swapped = smallDemo();
    // Names move together with the contents, so a reader that went by name would still find both
    // sections and the build would succeed.
    std::swap(swapped.sections[7], swapped.sections[8]);
    std::swap(swapped.names[7], swapped.names[8]);
    testing::internal::CaptureStdout();
    // Demo mode, because only that mode reports steps; in loading mode the empty step log below
    // would prove nothing.
    EXPECT_FALSE(build(swapped, qx::kBuildDemo));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "demo.xmlz: section 7, record 1 (line 9): missing attribute \"xp\"\n");
    EXPECT_EQ(set.scenes, nullptr);
    // Section 3 comes before the faulty one and has two valid curves, yet no step is reported: the
    // description is refused before any item is built.
    EXPECT_TRUE(steps.built.empty());

    // The first top-level node is skipped whatever it is: without a declaration, an element
    // placed first stands in for it.
    std::string text = smallDemo().text();
    // Cuts the text up to the first line break, which is the declaration, and puts an element in
    // its place, so the sections keep their positions.
    text = "<skipped/>\n" + text.substr(text.find('\n') + 1);
    ASSERT_TRUE(build(text, qx::kBuildLoading));
    EXPECT_EQ(set.curves->count, 2u);
    EXPECT_EQ(timeline->entry_count[0], 2u);
}

// ---------------------------------------------------------------------------------------------
// Texture sections
// ---------------------------------------------------------------------------------------------

TEST_F(DescriptionSectionsTest, TextureNodesReadInputOutputAndParameterChildren) {
    DescriptionText d;
    d.sections[0] = "<l type=\"0\"><r>255</r><g>128</g><b>0</b></l>";
    // Each node tries something its kind does not read: the second has a layer_id though it is no
    // layer node, and the last, an output node, has an output and a value.
    d.sections[1] =
        "<n type=\"101\" name=\"layer\" "
        "layer_id=\"0\"><src>0</src><output>2</output><output>3</output><v>1</v><v>0.5</v></n>"
        "<n type=\"201\" name=\"invert\" layer_id=\"7\"><src>1</src><output>3</output></n>"
        "<n type=\"207\" name=\"add two "
        "images\"><src>1</src><input>2</input><output>4</output><v>0.5</v><v>0.25</v></n>"
        "<n type=\"255\" name=\"a name of more than thirty-four "
        "characters\"><src>3</src><output>9</output><v>1</v></n>";
    ASSERT_TRUE(build(d, qx::kBuildLoading));
    ASSERT_EQ(set.texture_nodes->count, 4u);
    // The fields a node should end up with. Values missing from the XML, or not read for that
    // kind, are expected as 0 or an empty list.
    struct Expected {
        uint8_t kind;
        const char* name;
        int32_t layer_id;
        uint32_t source, input;
        std::vector<uint32_t> outputs;
        std::vector<float> params;
    };
    // Only kind 101 keeps its layer_id, so the 7 of the second node becomes 0. The fourth name is
    // cut to 34 characters.
    const Expected expected[] = {
        {101, "layer", 0, 0, 0, {2, 3}, {1, 0.5f}},
        {201, "invert", 0, 1, 0, {3}, {}},
        {207, "add two images", 0, 1, 2, {4}, {0.5f, 0.25f}},
        {255, "a name of more than thirty-four ch", 0, 3, 0, {}, {}},
    };
    for (uint32_t h = 1; h <= 4; ++h) {
        const Expected& e = expected[h - 1];
        const qx::TextureNode* node = record<qx::TextureNode>(set.texture_nodes, h);
        EXPECT_EQ(node->kind, e.kind);
        EXPECT_STREQ(node->name, e.name);
        EXPECT_EQ(node->layer_id, e.layer_id);
        EXPECT_EQ(node->source, e.source);
        EXPECT_EQ(node->input, e.input);
        EXPECT_EQ(std::vector<uint32_t>(node->outputs, node->outputs + node->output_count), e.outputs) << h;
        std::vector<float> params(node->params, node->params + qx::kNodeParams);
        std::vector<float> wanted = e.params;
        // Parameters the node was not given have to be 0, not left over, so the expected list is
        // padded to the full array before comparing.
        wanted.resize(qx::kNodeParams, 0.0f);
        EXPECT_EQ(params, wanted) << h;
    }
    // The Output node's texture: 256 x 256 RGB with its mipmaps, from the evaluated graph.
    const qx::TextureNode* output = record<qx::TextureNode>(set.texture_nodes, 4);
    ASSERT_NE(output->gl_texture, 0u);
    glBindTexture(GL_TEXTURE_2D, output->gl_texture);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 256);
    // 256 halved eight times is 1, so level 8 is the last of a complete mipmap chain.
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 8, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(output->state, qx::kNodeDone);
}

// Resolution and bpp are matched as text, not read as numbers, and what matches no known form
// falls back to 512 x 512 or to 24 bits.
TEST_F(DescriptionSectionsTest, GeneratedTexturesReadResolutionBppAndTheLeadingRunOfCurves) {
    struct Case {
        const char* resolution;
        const char* bpp;
        int side;
        int bits;
    };
    // "08" is not the text "8" and so gives 24 bits; "300x300" is no offered size and "64X64" has
    // the wrong letter case, so both become 512.
    const Case cases[] = {
        {"64x64", "8", 64, 8},    {"128x128", "24", 128, 24}, {"256x256", "08", 256, 24},
        {"300x300", "8", 512, 8}, {"512x512", "x", 512, 24},  {"64X64", "8", 512, 8},
    };
    DescriptionText d;
    d.sections[3] =
        "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><s type=\"0\" length=\"10\"><a>3</a></s></c>";
    // Each record has curves 1 and 2, a foreign element and then curve 3. Reading stops at the
    // foreign element, so only 1 and 2 are expected.
    for (const Case& c : cases)
        d.sections[5] += std::string("<g name=\"effect\" type=\"1\" resolution=\"") + c.resolution + "\" bpp=\"" +
                         c.bpp + "\"><p>1</p><p>2</p><x/><p>3</p></g>";
    d.sections[5] +=
        "<g name=\"a name that is longer than thirty-one\" type=\"0\" resolution=\"64x64\" bpp=\"8\"><x/></g>";
    ASSERT_TRUE(build(d, qx::kBuildLoading));
    // Records 1 to 6 match the cases in order; the seventh exists only for its name and is checked
    // after the loop.
    for (uint32_t h = 1; h <= 6; ++h) {
        const Case& c = cases[h - 1];
        const qx::GeneratedTexture* texture = record<qx::GeneratedTexture>(set.generated, h);
        EXPECT_EQ(texture->width, c.side) << c.resolution;
        EXPECT_EQ(texture->height, c.side) << c.resolution;
        EXPECT_EQ(texture->bpp, c.bits) << c.bpp;
        EXPECT_EQ(texture->kind, 1);
        EXPECT_EQ(texture->last_time, 0xFFFF);
        EXPECT_EQ(std::vector<uint32_t>(texture->curves, texture->curves + 4), (std::vector<uint32_t>{1, 2, 0, 0}));
        EXPECT_EQ(texture->pbo, 0u);
        glBindTexture(GL_TEXTURE_2D, texture->gl_texture);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), c.side);
        // Internal format 1 (luminance) or 3 (RGB), as given to glTexImage2D.
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), c.bits == 8 ? 1 : 3);
    }
    // The name is cut to its first 31 characters.
    EXPECT_STREQ(record<qx::GeneratedTexture>(set.generated, 7)->name, "a name that is longer than thir");
}

// The capability is on for both runs, so the build mode alone decides whether a pixel buffer is
// made. The constant curve gives both runs the same input, and the images have to be equal.
TEST_F(DescriptionSectionsTest, DemoModeGeneratesThroughAPixelBufferObjectToTheSameImage) {
    DescriptionText d;
    d.sections[3] =
        "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"><s type=\"0\" length=\"10\"><a>7</a></s></c>";
    d.sections[5] = "<g name=\"rotate\" type=\"3\" resolution=\"64x64\" bpp=\"24\"><p>1</p></g>";
    caps.pbo = 1;
    struct Run {
        qx::BuildMode mode;
        bool pbo;
    };
    Bytes images[2];
    const Run runs[] = {{qx::kBuildLoading, false}, {qx::kBuildDemo, true}};
    for (int r = 0; r < 2; ++r) {
        ASSERT_TRUE(build(d, runs[r].mode));
        const qx::GeneratedTexture* texture = record<qx::GeneratedTexture>(set.generated, 1);
        EXPECT_EQ(texture->pbo != 0, runs[r].pbo);
        if (runs[r].pbo) {
            EXPECT_TRUE(glIsBufferARB(texture->pbo));
        }
        glBindTexture(GL_TEXTURE_2D, texture->gl_texture);
        // Copied to memory now, as the next build releases this texture.
        images[r] = texImage(GL_TEXTURE_2D, 64, 64);
    }
    EXPECT_EQ(images[0], images[1]);
}

// A row of three RGB pixels is 9 bytes. If the upload assumed rows padded to 4 bytes, the second
// row would start 3 bytes late, which is why the colour image has two rows.
TEST_F(DescriptionSectionsTest, ImageTexturesUploadOddRowsAndLuminanceFiles) {
    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};   // 3 x 2
    const Bytes grey = {5, 6, 7};                                                                          // 3 x 1
    DescriptionText d;
    d.sections[6] =
        "<i filename=\"rgb.ppm\"/><i filename=\"grey.pgm\"/><i filename=\"none.png\"/><i filename=\"big.ppm\"/>";
    testing::internal::CaptureStdout();
    // A header asking for 5000 x 1 pixels is not decoded at all.
    ASSERT_TRUE(build(
        d, qx::kBuildLoading,
        {{"rgb.ppm", netpbm(3, 2, 3, rgb)}, {"grey.pgm", netpbm(3, 1, 1, grey)}, {"big.ppm", netpbm(5000, 1, 3, {})}}));
    // Neither bad image refuses the build: each is reported with its position in the section,
    // counted from 1, and its record is kept.
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("demo.xmlz: image texture 3: image \"none.png\" is missing: the texture stays empty\n"),
              std::string::npos);
    EXPECT_NE(printed.find("demo.xmlz: image texture 4: image \"big.ppm\" is too large: the texture stays empty\n"),
              std::string::npos);

    const qx::ImageTexture* colour = record<qx::ImageTexture>(set.images, 1);
    EXPECT_EQ(colour->width, 3);
    EXPECT_EQ(colour->height, 2);
    EXPECT_EQ(colour->channels, 3);
    // The decoded pixels are not kept in the record once the texture has been uploaded.
    EXPECT_EQ(colour->pixels, nullptr);
    glBindTexture(GL_TEXTURE_2D, colour->gl_texture);
    EXPECT_EQ(texImage(GL_TEXTURE_2D, 3, 2), rgb);
    // Half of 3 rounds down to 1, so level 1 is one pixel wide.
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 1);   // mipmaps follow

    const qx::ImageTexture* luminance = record<qx::ImageTexture>(set.images, 2);
    EXPECT_EQ(luminance->channels, 3);   // one channel is loaded as RGB
    glBindTexture(GL_TEXTURE_2D, luminance->gl_texture);
    // Each grey value is repeated in all three channels.
    EXPECT_EQ(texImage(GL_TEXTURE_2D, 3, 1), (Bytes{5, 5, 5, 6, 6, 6, 7, 7, 7}));

    const qx::ImageTexture* missing = record<qx::ImageTexture>(set.images, 3);
    // The texture name is made even without a file, so the record keeps its position and later
    // images keep their handles; only level 0 is missing.
    EXPECT_NE(missing->gl_texture, 0u);
    glBindTexture(GL_TEXTURE_2D, missing->gl_texture);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
}

TEST_F(DescriptionSectionsTest, CubeMapsNeedSixFacesAndFallBackToTheMinusZFace) {
    std::vector<NamedEntry> faces;
    std::vector<Bytes> pixels;
    // GL's own order of faces, so one index serves the attribute, the pixel list and
    // GL_TEXTURE_CUBE_MAP_POSITIVE_X + f.
    const char* names[6] = {"xp", "xn", "yp", "yn", "zp", "zn"};
    std::string complete = "<cube", partial = "<cube";
    for (int f = 0; f < 6; ++f) {
        // Each 2 x 2 face has one value of its own, 1, 41, 81 up to 201, so a face uploaded to the
        // wrong side shows.
        pixels.push_back(Bytes(12, static_cast<uint8_t>(40 * f + 1)));
        faces.emplace_back(std::string(names[f]) + ".ppm", netpbm(2, 2, 3, pixels.back()));
        complete += std::string(" ") + names[f] + "=\"" + names[f] + ".ppm\"";
        partial += std::string(" ") + names[f] + "=\"" + (f == 5 ? "" : std::string(names[f]) + ".ppm") + "\"";
    }
    DescriptionText d;
    d.sections[7] = complete + "/>" + partial + "/>";
    for (uint8_t cube_map : {1, 0}) {
        caps.cube_map = cube_map;
        // faces is copied into the call, so the second round builds from the same package entries.
        ASSERT_TRUE(build(d, qx::kBuildLoading, faces));
        const qx::CubeMap* cube = record<qx::CubeMap>(set.cube_maps, 1);
        EXPECT_EQ(cube->width, 2);
        for (uint8_t* face : cube->faces) EXPECT_EQ(face, nullptr);
        if (cube_map) {
            glBindTexture(GL_TEXTURE_CUBE_MAP, cube->gl_texture);
            for (int f = 0; f < 6; ++f)
                EXPECT_EQ(texImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 2, 2), pixels[f]) << names[f];
        } else {
            // Without cube map support the record falls back to an ordinary 2D texture made from
            // the last face, index 5.
            glBindTexture(GL_TEXTURE_2D, cube->gl_texture);
            EXPECT_EQ(texImage(GL_TEXTURE_2D, 2, 2), pixels[5]);
        }
        // Without its -Z face a cube map has a name but no image, whatever the capability.
        const qx::CubeMap* incomplete = record<qx::CubeMap>(set.cube_maps, 2);
        EXPECT_NE(incomplete->gl_texture, 0u);
        glBindTexture(GL_TEXTURE_2D, incomplete->gl_texture);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Meshes, curves, lights, materials, models
// ---------------------------------------------------------------------------------------------

TEST_F(DescriptionSectionsTest, MeshFilesAreUsedInPlaceWithBuffersOnlyInDemoModeWithVbo) {
    // Six indices over two vertices: the triangles have no area, but the counts and positions in
    // the file can be checked.
    const std::vector<uint32_t> indices = {0, 1, 0, 1, 0, 1};
    DescriptionText d;
    d.sections[2] = "<m filename=\"three.mesh\"/><m filename=\"one.mesh\"/>";
    // The test files hold floats that count upwards, from 0 in the first and from 100 in the
    // second, so a value read back tells its position in the file.
    const std::vector<NamedEntry> entries = {{"three.mesh", compressedBytes(meshFile(2, 3, indices))},
                                             {"one.mesh", compressedBytes(meshFile(2, 1, indices, 100))}};
    caps.vbo = 1;
    for (qx::BuildMode mode : {qx::kBuildLoading, qx::kBuildDemo}) {
        ASSERT_TRUE(build(d, mode, entries));
        const qx::Mesh* three = record<qx::Mesh>(set.meshes, 1);
        // Floats in file order: positions 0..5, sets 6..9, 10..13, 14..17, normals 18..23.
        EXPECT_EQ(three->vertex_count, 2u);
        EXPECT_EQ(three->texcoord_sets, 3);
        EXPECT_EQ(three->positions[0], 0.0f);
        EXPECT_EQ(three->texcoords[0][0], 6.0f);
        EXPECT_EQ(three->texcoords[1][0], 10.0f);
        // The third set starts after 6 positions and two sets of 4 floats, at 14; its fourth float
        // is 17.
        EXPECT_EQ(three->texcoords[2][3], 17.0f);
        EXPECT_EQ(three->texcoords[3], nullptr);
        EXPECT_EQ(three->normals[0], 18.0f);
        EXPECT_EQ(three->normals[5], 23.0f);
        EXPECT_EQ(three->index_count, 6u);
        EXPECT_EQ(std::vector<uint32_t>(three->indices, three->indices + 6), indices);
        // The pointers go straight into the file's bytes, so the data has to lie where 4-byte
        // floats may be read.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(three->positions) % 4, 0u);
        const qx::Mesh* one = record<qx::Mesh>(set.meshes, 2);
        EXPECT_EQ(one->texcoord_sets, 1);
        EXPECT_EQ(one->texcoords[1], nullptr);
        EXPECT_EQ(one->normals[0], 110.0f);   // after 6 position and 4 coordinate floats

        // Buffers need both the capability, on in both rounds, and demo mode; slot 3 has no
        // coordinates and so gets no buffer in either mode.
        bool buffers = mode == qx::kBuildDemo;
        EXPECT_EQ(three->vbo_positions != 0, buffers);
        EXPECT_EQ(three->vbo_texcoords[2] != 0, buffers);
        EXPECT_EQ(three->vbo_texcoords[3], 0u);
        EXPECT_EQ(three->vbo_normals != 0, buffers);
        EXPECT_EQ(three->vbo_indices != 0, buffers);
        if (buffers) {
            GLint size = 0;
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, three->vbo_texcoords[1]);
            glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
            // Two vertices with two floats of 4 bytes each make 16 bytes; below, six indices of 4
            // bytes make 24.
            EXPECT_EQ(size, 16);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, three->vbo_indices);
            glGetBufferParameterivARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
            EXPECT_EQ(size, 24);
            // While a buffer stays bound, GL takes later array and index pointers as offsets into
            // it, so both are unbound again.
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
    }
    // A missing mesh entry leaves an empty mesh and says so.
    d.sections[2] += "<m filename=\"gone.mesh\"/>";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(build(d, qx::kBuildDemo, entries));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "demo.xmlz: mesh 3: mesh file \"gone.mesh\" is missing: the mesh is empty\n"),
              std::string::npos);
    const qx::Mesh* gone = record<qx::Mesh>(set.meshes, 3);
    EXPECT_EQ(gone->vertex_count, 0u);
    EXPECT_EQ(gone->index_count, 0u);
    // Even in demo mode with buffers on, a mesh without data makes none.
    EXPECT_EQ(gone->vbo_positions, 0u);
}

TEST_F(DescriptionSectionsTest, CurvesKeepTheirSegmentsInOrder) {
    DescriptionText d;
    d.sections[3] =
        "<c type=\"257\" loop_type=\"1\" loop_begin=\"20.5\" loop_end=\"70\">"
        "<s type=\"1\" length=\"100\"><a>2</a><b>5</b></s><s type=\"0\" length=\"50\"/></c>"
        "<c type=\"0\" loop_type=\"0\" loop_begin=\"0\" loop_end=\"0\"/>"
        "<c type=\"0\" loop_type=\"2\" loop_begin=\"30\" loop_end=\"30.9\"><s type=\"0\" length=\"1\"><a>1</a></s></c>";
    ASSERT_TRUE(build(d, qx::kBuildLoading));
    qx::Curve* first = record<qx::Curve>(set.curves, 1);
    // 257 is 0x101, of which the low 8 bits are 1.
    EXPECT_EQ(first->kind, 1);   // low 8 bits
    EXPECT_EQ(first->loop_mode, qx::kLoopRepeat);
    EXPECT_EQ(first->loop_begin, 20.5f);
    EXPECT_EQ(first->loop_end, 70.0f);
    EXPECT_EQ(first->segment_count, 2);
    EXPECT_EQ(first->segment_kinds[0], 1);
    EXPECT_EQ(first->segment_lengths[1], 50);
    EXPECT_EQ(first->segment_values[0][1], 5.0f);
    // Checked before curveEvaluate is called, which takes the curve non-const and so may change
    // what is cached.
    EXPECT_EQ(first->cached_time, 0xFFFFFFFFu);
    EXPECT_EQ(first->cached_value, 0.0f);
    // A segment of kind 1 is a line, a * t + b: 2 * 3 + 5 = 11.
    EXPECT_EQ(qx::curveEvaluate(first, 3), 11.0f);
    qx::Curve* empty = record<qx::Curve>(set.curves, 2);
    EXPECT_EQ(empty->segment_count, 0);
    // A curve without segments gives 1, not 0.
    EXPECT_EQ(qx::curveEvaluate(empty, 5), 1.0f);
    // A loop whose span truncates to nothing is kept as written but does not loop.
    qx::Curve* no_span = record<qx::Curve>(set.curves, 3);
    EXPECT_EQ(no_span->loop_mode, qx::kLoopPingPong);
    // Both loop points truncate to 30, leaving a span of 0, which cannot serve as a divisor. Time
    // 500 lies past the only segment, whose constant 1 is given.
    EXPECT_EQ(qx::curveEvaluate(no_span, 500), 1.0f);
}

// Words and flags go together: a parameter that follows a curve is stored as the whole-number
// handle with its bit set, a constant as float bits with the bit clear.
TEST_F(DescriptionSectionsTest, LightsMaterialsAndModelsMarkTheirParameters) {
    DescriptionText d;
    auto group = [](const std::string& a, const std::string& b, const std::string& c) {
        return "<g>" + a + b + c + "</g>";
    };
    // Three groups of three parameters; the first and the last of the nine follow curves, so both
    // ends of the word array and both flag bytes are checked.
    d.sections[4] = "<light>" + group(param("dynamic", "3"), constant("0.5"), constant("0.25")) +
                    group(constant("1"), constant("1"), constant("1")) +
                    group(constant("0"), constant("0"), param("dynamic", "2")) + "</light>";
    d.sections[9] = "<mat type=\"7\">" + param("static", "0.5") + param("curve", "2") +
                    "<texture value=\"3\"/><other value=\"9\"/><light value=\"4\"/>" + param("static", "1") +
                    "</mat>"
                    "<mat type=\"1\"><texture value=\"5\"/>" +
                    param("static", "1") + "</mat>";
    d.sections[10] = "<model type=\"2\"><p>3</p><p>4</p><q>5</q><p>6</p></model><model type=\"0\"><x/></model>";
    ASSERT_TRUE(build(d, qx::kBuildLoading));

    const qx::Light* light = record<qx::Light>(set.lights, 1);
    EXPECT_EQ(light->dynamic[0], 0x80);   // ambient red
    // The flag does not run on with the word index. Position z is word 8, but position has its own
    // byte, where x, y and z take the bits 0x80, 0x40 and 0x20.
    EXPECT_EQ(light->dynamic[1], 0x20);   // position z
    EXPECT_EQ(light->values[0], 3u);
    EXPECT_EQ(light->values[1], wordOf(0.5f));
    EXPECT_EQ(light->values[8], 2u);

    const qx::Material* material = record<qx::Material>(set.materials, 1);
    EXPECT_EQ(material->type, 7u);
    EXPECT_EQ(material->params[0], wordOf(0.5f));
    EXPECT_EQ(material->params[1], 2u);
    // Bits are given from the top: parameter 0 has 0x80, parameter 1 has 0x40. Only the second
    // parameter follows a curve.
    EXPECT_EQ(std::vector<uint8_t>(material->dynamic, material->dynamic + 4), (std::vector<uint8_t>{0x40, 0, 0, 0}));
    // The unknown element between texture and light is passed over without taking a slot, so 4
    // follows 3 directly.
    EXPECT_EQ(std::vector<uint32_t>(material->references, material->references + 3), (std::vector<uint32_t>{3, 4, 0}));
    EXPECT_EQ(material->params[2], 0u);   // a "p" after the references is no parameter
    const qx::Material* references_first = record<qx::Material>(set.materials, 2);
    EXPECT_EQ(references_first->references[0], 5u);
    // Parameters are read only from the leading children; a material that starts with a reference
    // has none.
    EXPECT_EQ(references_first->params[0], 0u);

    const qx::Genmesh* swirl = record<qx::Genmesh>(set.models, 1);
    EXPECT_EQ(swirl->kind, qx::kModelSwirl);
    // As with generated textures, the run of curves ends at the first other element, so the 6
    // after it is not read.
    EXPECT_EQ(std::vector<uint32_t>(swirl->curves, swirl->curves + 3), (std::vector<uint32_t>{3, 4, 0}));
    EXPECT_EQ(swirl->mesh.vertex_count, 256u);
    EXPECT_EQ(swirl->mesh.index_count, 765u);
    const qx::Genmesh* lake = record<qx::Genmesh>(set.models, 2);
    EXPECT_EQ(lake->mesh.vertex_count, 900u);
    EXPECT_NE(lake->state, nullptr);
    // The first child is no "p", so the model has no curves and the slots stay 0.
    EXPECT_EQ(lake->curves[0], 0u);
}

// ---------------------------------------------------------------------------------------------
// Scenes and the timeline
// ---------------------------------------------------------------------------------------------

TEST_F(DescriptionSectionsTest, ScenesFillTheirItemsTransformBitsetsAndManipulators) {
    // Ten items are enough to cross from the first flag byte into the second, and every item
    // carries values made from its own index, so a mix-up between items shows.
    std::string items;
    for (int i = 0; i < 10; ++i) {
        std::vector<std::string> transforms;
        // Only items 0 and 9 have a first transform that follows a curve, with handles 1 and 10.
        if (i == 0 || i == 9) transforms.push_back(param("dynamic", std::to_string(i + 1)));
        // Fills up to the nine transforms an item has to have; the last is then replaced by a
        // constant of the item's own, such as 3.5 for item 3.
        transforms.resize(9, constant("0"));
        transforms[8] = constant(std::to_string(i) + ".5");
        std::string manipulators;
        // Item 1 alone has manipulators, one for each form: reference and parameters, parameters
        // only, reference only.
        if (i == 1)
            manipulators = "<m type=\"3\"><manipulator type=\"1.5\" model=\"3.9\"/>" + param("dynamic", "2") +
                           constant("0.5") +
                           "</m>"
                           "<m type=\"0\">" +
                           constant("7") +
                           "</m>"
                           "<m type=\"1\"><manipulator type=\"0\" model=\"2\"/></m>";
        items += item(i % 2, i + 1, 1, transforms, std::to_string(i), std::to_string(i) + ".25", manipulators);
    }
    DescriptionText d;
    d.sections[11] = "<scene>" + items + "</scene><scene/>";
    ASSERT_TRUE(build(d, qx::kBuildLoading));
    const qx::Scene* scene = record<qx::Scene>(set.scenes, 1);
    ASSERT_EQ(scene->item_count, 10u);
    EXPECT_EQ(scene->transform[0].dynamic[0], 0x80);   // item 0
    // Item 9 is the second bit of byte 1: 0x80 shifted right by 9 - 8 gives 0x40.
    EXPECT_EQ(scene->transform[0].dynamic[1], 0x40);   // item 9
    // The arrays run by transform first and item second, and a word here is the curve handle
    // itself, not float bits.
    EXPECT_EQ(scene->transform[0].words[9], 10u);
    EXPECT_EQ(scene->transform[1].dynamic[0], 0);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(scene->kind[i], i % 2);
        EXPECT_EQ(scene->object[i], i + 1);
        EXPECT_EQ(floatOf(scene->transform[8].words[i]), i + 0.5f);
        EXPECT_EQ(scene->visibility[i], i);
        EXPECT_EQ(scene->time_offset[i], i + 0.25f);
        EXPECT_EQ(scene->manipulator_count[i], i == 1 ? 3 : 0);
    }
    const qx::Manipulator* placer = &scene->manipulators[1][0];
    EXPECT_EQ(placer->type, 3u);
    EXPECT_EQ(placer->reference, 3u);       // "model" 3.9 truncated
    EXPECT_EQ(placer->reference_kind, 1);   // "type" 1.5 truncated
    EXPECT_EQ(placer->dynamic[0], 0x80);
    EXPECT_EQ(placer->params[0], 2u);
    EXPECT_EQ(placer->params[1], wordOf(0.5f));
    const qx::Manipulator* plain = &scene->manipulators[1][1];
    // A manipulator without a reference element has reference 0, which is no valid handle.
    EXPECT_EQ(plain->reference, 0u);
    EXPECT_EQ(plain->params[0], wordOf(7.0f));
    const qx::Manipulator* reference_only = &scene->manipulators[1][2];
    EXPECT_EQ(reference_only->reference, 2u);
    for (int n = 0; n < 6; ++n) EXPECT_EQ(reference_only->params[n], 0u);
    // A scene without items is still a record, so scenes after it would keep their handles.
    EXPECT_EQ(record<qx::Scene>(set.scenes, 2)->item_count, 0u);
}

// End times add up from entry to entry as previous end + gap + length: 0 + 100, 100 + 50, 150 + 10
// + 30 and 190 + 20 give 100, 150, 190 and 210.
TEST_F(DescriptionSectionsTest, TimelineEntriesFollowOneAnotherAndFillTheBuckets) {
    // Three parameters, the first following a curve, and then the fog colour.
    const std::string fog =
        "<fog type=\"3\">" + param("dynamic", "4") + constant("10") + constant("90") + "<c value=\"2\"/></fog>";
    DescriptionText d;
    // The first track has four entries, the second none, and 38 more have one each: 40 tracks in
    // all.
    d.sections[12] =
        "<track>" + entry(1, 0, 100) + entry(2, 0, 50, 1, " rtex=\"3\"", "<fov type=\"ortographic\" value=\"9\"/>") +
        entry(3, 10, 30, 2, " rtex=\"4\"", param("dynamic", "5"), fog) +
        entry(0, 0, 20, 0, "", constant("45"), "<fog type=\"200\">" + repeat(constant("1"), 4) + "</fog>") +
        "</track><track/>" + repeat("<track>" + entry(1, 0, 10) + "</track>", 38);
    ASSERT_TRUE(build(d, qx::kBuildDemo));
    const qx::Timeline& t = *timeline;
    EXPECT_EQ(t.entry_count[0], 4u);
    EXPECT_EQ(std::vector<uint32_t>(t.end_time[0], t.end_time[0] + 4), (std::vector<uint32_t>{100, 150, 190, 210}));
    // Bucket k names the entry holding time 100 k; entry 1 starts at 100 and takes bucket 1.
    EXPECT_EQ(t.bucket[0][0], 0u);
    EXPECT_EQ(t.bucket[0][1], 1u);
    EXPECT_EQ(t.bucket[0][2], 3u);   // 200 lies in entry 3 (190..210)
    EXPECT_EQ(t.pass_type[0][1], 1u);
    EXPECT_EQ(t.render_texture[0][1], 3.0f);
    EXPECT_EQ(t.render_texture[0][2], 0.0f);   // pass 2 does not read "rtex"
    EXPECT_EQ(t.fov_mode[0][0], qx::kFovConstant);
    EXPECT_EQ(t.fov[0][0], wordOf(60.0f));
    // The reader knows this mode by the spelling "ortographic" used in the description; correcting
    // it in the XML alone would change what is read.
    EXPECT_EQ(t.fov_mode[0][1], qx::kFovOrthographic);
    EXPECT_EQ(t.fov_mode[0][2], qx::kFovCurve);
    // For a field of view that follows a curve the word is the curve's handle, while the constant
    // above is stored as float bits.
    EXPECT_EQ(t.fov[0][2], 5u);
    EXPECT_EQ(t.space_before[0][2], 10u);
    EXPECT_EQ(t.fog_mode[0][2], 3);
    EXPECT_EQ(t.fog[0][2][0], 4u);
    EXPECT_EQ(t.fog_dynamic[0][2][0], 1);
    EXPECT_EQ(t.fog[0][2][2], wordOf(90.0f));
    EXPECT_EQ(t.fog_dynamic[0][2][2], 0);
    EXPECT_EQ(t.fog_colour[0][2], 2u);
    // 200 - 256 = -56.
    EXPECT_EQ(t.fog_mode[0][3], -56);   // 200 as a signed byte: no fog, its children unread
    EXPECT_EQ(t.fog_colour[0][3], 0u);
    // 40 tracks: the first 32 are read.
    EXPECT_EQ(t.entry_count[1], 0u);
    for (int j = 2; j < qx::kTracks; ++j) EXPECT_EQ(t.entry_count[j], 1u) << j;
}

TEST_F(DescriptionSectionsTest, OnlyDemoModeResetsTheTimelineBeforeReadingIt) {
    // The loading timeline is reset by the shell at start; the demo's by the build.
    DescriptionText d = smallDemo();
    // Written and opened by hand instead of through build(), which resets the timeline itself and
    // would hide the difference between the modes.
    writeTestPackage(dir.file("reset.dpk"), {{"demo.xmlz", compressText(d.text())}});
    package = qx::packageOpen(dir.file("reset.dpk").c_str());
    ASSERT_TRUE(qx::loadDescriptionDocument(package, "demo.xmlz", &document));
    for (qx::BuildMode mode : {qx::kBuildLoading, qx::kBuildDemo}) {
        qx::timelineReset(timeline.get());
        // The description fills track 0 only, so this planted entry can disappear only through a
        // reset.
        timeline->entry_count[5] = 1;
        timeline->end_time[5][0] = 700;
        qx::SceneSet built{};
        built.timeline = timeline.get();
        ASSERT_TRUE(qx::buildSceneSet(&document, "demo.xmlz", package, &built, mode, &caps, nullptr, nullptr));
        bool reset = mode == qx::kBuildDemo;
        EXPECT_EQ(timeline->entry_count[5], reset ? 0u : 1u);
        EXPECT_EQ(timeline->end_time[5][0], reset ? 0u : 700u);
        EXPECT_EQ(timeline->entry_count[0], 2u);
        // This set is local and unknown to the fixture, so it is released here; the package is the
        // fixture's and is closed in TearDown.
        qx::releaseSceneSet(&built);
    }
}

TEST_F(DescriptionSectionsTest, LoadingStepsCountEveryItemInDemoModeOnly) {
    DescriptionText d = smallDemo();
    d.sections[0] = "<l type=\"0\"><v>1</v></l><l type=\"0\"/>";
    d.sections[1] = "<n type=\"255\" name=\"out\"><src>0</src></n>";
    // Each track has two entries but counts as one item, and there are two tracks more than the 32
    // that are read.
    d.sections[12] = repeat("<track>" + entry(1, 0, 10) + entry(1, 0, 10) + "</track>", 34);
    d.after = "<music file=\"song.xm\"><a/><b/></music>\n";
    ASSERT_TRUE(build(d, qx::kBuildLoading));
    EXPECT_TRUE(steps.built.empty());
    ASSERT_TRUE(build(d, qx::kBuildDemo));
    // Items: the children of every section and of the music element.
    const uint32_t items = 2 + 1 + 2 + 1 + 1 + 1 + 34 + 2;
    EXPECT_EQ(steps.total, items);
    // One step per layer, record of sections 1 to 11 and track read (32 of 34).
    std::vector<uint32_t> expected;
    // Counts from 1 to 40, so the last step reported stays below the total of 44: two tracks and
    // the music's children are counted but not built here.
    for (uint32_t n = 1; n <= 2 + 1 + 2 + 1 + 1 + 1 + 32; ++n) expected.push_back(n);
    EXPECT_EQ(steps.built, expected);
    // The music element stands after the 13 sections and is looked up in the document, not in the
    // set.
    const TiXmlElement* music = qx::descriptionMusicElement(&document);
    ASSERT_NE(music, nullptr);
    EXPECT_STREQ(music->Attribute("file"), "song.xm");
}

// What older checks refused but the format allows is built as the readers take it: the same set
// as its plain twin, or the numbers the format's arithmetic gives.
TEST_F(DescriptionSectionsTest, WhatTheFormatAllowsIsBuiltAsThePlayerReadsIt) {
    // Comments and other nodes among and inside records, and names and text in 8-bit encodings.
    struct Twin {
        std::string allowed;   // the document as written
        std::string plain;     // the same records without what the readers skip
    };
    DescriptionText plain = smallDemo();
    plain.sections[0] = "<l type=\"0\"><v>0.5</v><v>0.25</v><v>1</v></l>";
    plain.sections[1] =
        "<n type=\"101\" name=\"caf\xC3\xA9\" layer_id=\"0\"><src>0</src><output>2</output><p>0</p><p>1</p></n>"
        "<n type=\"255\" name=\"out\"><src>1</src></n>";
    DescriptionText commented = plain;
    // A comment, loose text and a processing instruction, both between records and between the
    // children of one.
    commented.sections[0] = "<!-- c --><l type=\"0\"><v>0.5</v><!-- c --><v>0.25</v>text<v>1</v></l><?pi?>";
    // item() is called twice because the place to insert is searched in a second, identical text;
    // the comment lands just before the visibility element.
    commented.sections[11] =
        "<scene><!-- c -->" + item(0, 1, 1).insert(item(0, 1, 1).find("<vis"), "<!-- c -->") + "</scene>";
    commented.sections[12] = "<track><!-- c -->" + entry(1, 0, 100) + "x" + entry(1, 10, 40) + "</track>";
    DescriptionText utf8 = plain;
    utf8.names[0] = "calques\xC3\xA9";
    std::string latin1 = plain.text();
    // Replaces the declaration up to the first line break, so the line count stays the same.
    latin1.replace(0, latin1.find('\n'), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    // Searched only after the declaration has changed length. The two-byte UTF-8 letter becomes
    // the single byte 0xE9, so five bytes shrink to four.
    latin1.replace(latin1.find("caf\xC3\xA9"), 5, "caf\xE9");
    const Twin twins[] = {{commented.text(), plain.text()}, {utf8.text(), plain.text()}, {latin1, plain.text()}};
    for (const Twin& twin : twins) {
        ASSERT_TRUE(build(twin.plain, qx::kBuildLoading));
        // Taken before the second build, which releases this set and refills the timeline. The
        // output node's image stands for the whole texture graph: a layer or parameter read
        // differently would change it.
        std::vector<uint8_t> plain_image(record<qx::TextureNode>(set.texture_nodes, 2)->pixels,
                                         record<qx::TextureNode>(set.texture_nodes, 2)->pixels + qx::kLayerImageBytes);
        const qx::Scene plain_scene_head = *record<qx::Scene>(set.scenes, 1);
        const uint32_t plain_ends[2] = {timeline->end_time[0][0], timeline->end_time[0][1]};
        ASSERT_TRUE(build(twin.allowed, qx::kBuildLoading)) << twin.allowed;
        std::vector<uint8_t> image(record<qx::TextureNode>(set.texture_nodes, 2)->pixels,
                                   record<qx::TextureNode>(set.texture_nodes, 2)->pixels + qx::kLayerImageBytes);
        EXPECT_EQ(image, plain_image);
        const qx::Scene* scene = record<qx::Scene>(set.scenes, 1);
        EXPECT_EQ(scene->item_count, plain_scene_head.item_count);
        EXPECT_EQ(scene->visibility[0], plain_scene_head.visibility[0]);
        EXPECT_EQ(scene->time_offset[0], plain_scene_head.time_offset[0]);
        EXPECT_EQ(timeline->entry_count[0], 2u);
        EXPECT_EQ(timeline->end_time[0][0], plain_ends[0]);
        EXPECT_EQ(timeline->end_time[0][1], plain_ends[1]);
    }
    ASSERT_TRUE(build(latin1, qx::kBuildLoading));
    // The name keeps the bytes of the file: the letter is not converted to UTF-8.
    EXPECT_STREQ(record<qx::TextureNode>(set.texture_nodes, 1)->name, "caf\xE9");

    // A mesh file with bytes past its last whole triangle: the indices it holds whole are read.
    DescriptionText mesh = smallDemo();
    mesh.sections[2] = "<m filename=\"odd.mesh\"/>";
    // Five indices are one triangle and two left over; with the extra byte, 21 bytes follow the
    // vertex data, of which 21 / 4 = 5 whole indices are read.
    Bytes odd = meshFile(3, 1, {0, 1, 2, 2, 1});
    odd.push_back(9);
    ASSERT_TRUE(build(mesh, qx::kBuildLoading, {{"odd.mesh", compressedBytes(odd)}}));
    EXPECT_EQ(record<qx::Mesh>(set.meshes, 1)->index_count, 5u);

    // Gaps and lengths in unsigned 32-bit arithmetic, times past the bucket index, loop points
    // below 0.
    DescriptionText arithmetic = smallDemo();
    // The line has a = 1 and b = 0, so the curve's value is the time within the segment, and the
    // results below show the loop arithmetic directly.
    arithmetic.sections[3] =
        "<c type=\"0\" loop_type=\"1\" loop_begin=\"-10\" loop_end=\"40\">"
        "<s type=\"1\" length=\"100000\"><a>1</a><b>0</b></s></c>";
    // The gap of -50 wraps in 32 bits and comes out right in the sum: 100 - 50 + 80 = 130, and
    // then 130 + 200000 = 200130.
    arithmetic.sections[12] = "<track>" + entry(1, 0, 100) + entry(1, -50, 80) + entry(1, 0, 200000) + "</track>";
    ASSERT_TRUE(build(arithmetic, qx::kBuildLoading));
    EXPECT_EQ(timeline->end_time[0][1], 130u);
    EXPECT_EQ(timeline->end_time[0][2], 200130u);
    // 150000 lies between the ends 130 and 200130, so entry 2 is active.
    EXPECT_EQ(qx::timelineActiveEntry(timeline.get(), 0, 150000), 2);
    qx::Curve* curve = record<qx::Curve>(set.curves, 1);
    // Past 40, time t runs as -10 + (t + 10) mod 50 in 32 bits: 85 is 35, 95 is -5 (past every
    // segment: the last value, 100000).
    EXPECT_EQ(qx::curveEvaluate(curve, 85), 35.0f);
    EXPECT_EQ(qx::curveEvaluate(curve, 95), 100000.0f);
}

TEST_F(DescriptionSectionsTest, RefusedDescriptionsBuildNothingAndSayWhy) {
    // inner replaces one section of the small demo; line is the message expected at the start of
    // the output.
    struct Case {
        int section;
        std::string inner;
        std::string line;
    };
    // In the first two cases a valid item or entry comes before the faulty one, so the position
    // reported, counted from 1, has to be 2. In the third the fault is inside a package entry, not
    // in the XML.
    const Case cases[] = {
        {11, "<scene>" + item(0, 1, 1) + "<item type=\"0\" object=\"1\" material=\"1\"/></scene>",
         "demo.xmlz: section 11, record 1 (line 13): item 2, 0 children, 11 needed (nine transforms, visibility, time "
         "offset)"},
        {12, "<track>" + entry(1, 0, 102300) + "<e id=\"1\"/></track>",
         "demo.xmlz: section 12, record 1 (line 14): entry 2, missing attribute \"space_before\""},
        {2, "<m filename=\"bad.mesh\"/>",
         "demo.xmlz: section 2, record 1 (line 4): \"bad.mesh\": mesh file has 5 texture coordinate sets (1 to 4 "
         "allowed)"},
    };
    for (const Case& c : cases) {
        DescriptionText d = smallDemo();
        d.sections[c.section] = c.inner;
        testing::internal::CaptureStdout();
        // bad.mesh is in the package for every case, though only the last one names it. It is
        // written with five coordinate sets, one more than allowed.
        EXPECT_FALSE(build(d, qx::kBuildDemo, {{"bad.mesh", compressedBytes(meshFile(1, 5, {0, 0, 0}))}}));
        std::string printed = testing::internal::GetCapturedStdout();
        // rfind from position 0 can match only there, so this asks whether the output starts with
        // the expected message.
        EXPECT_EQ(printed.rfind(c.line, 0), 0u) << printed;
        // One line break means that one fault is reported and nothing else is printed.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_EQ(set.texture_nodes, nullptr);
        // The faulty track starts with a valid entry, yet not even that one is left in the
        // timeline.
        EXPECT_EQ(timeline->entry_count[0], 0u);
    }
}

}   // namespace
