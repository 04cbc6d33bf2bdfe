// Frames of every material type on a curved, lit, textured surface — plain, in linear fog,
// from buffer objects, and with two texture units — and fans of wide lines at every slope, so
// that the paths' test can compare the GL paths on each combiner, coordinate generation,
// lighting, wireframe set-up and wide line. Here each frame must show what it draws.
#include <cmath>

#include "renderer_fixtures.h"

using namespace qx;

namespace {

constexpr int kGrid = 12;   // quads per side of the surface

enum FrameVariant { kPlain = 0, kFogged = 1, kBuffers = 2, kTwoUnits = 3 };

struct RenderGlFrameCase {
    uint32_t type;
    FrameVariant variant;
};

class RenderGlFrameTest : public GlTest, public ::testing::WithParamInterface<RenderGlFrameCase> {
protected:
    void SetUp() override {
        resetGl();
        // A frame drawn from buffer objects leaves its element buffer bound.
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, 0);
        renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        buildCosTable();
    }

    // A 2D texture of a pattern: gradients crossed with a checker; 4 channels when alpha.
    uint32_t patternTexture(HandSet& set, int size, int seed, bool alpha) {
        uint32_t handle;
        ImageTexture* t = set.append<ImageTexture>(set.images, &handle);
        t->width = t->height = size;
        t->channels = alpha ? 4 : 3;
        GLuint name;
        renderGlGenTextures(1, &name);
        t->gl_texture = name;
        const int channels = t->channels;
        std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * channels);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * channels];
                const bool check = ((x / 4) + (y / 4) + seed) % 2 == 0;
                p[0] = static_cast<uint8_t>(x * 255 / (size - 1));
                p[1] = static_cast<uint8_t>(check ? 220 : 40 + seed * 30);
                p[2] = static_cast<uint8_t>(y * 255 / (size - 1));
                if (alpha) p[3] = static_cast<uint8_t>(check ? 255 : 96);
            }
        }
        renderGlBindTexture(GL_TEXTURE_2D, name);
        renderGlTexImage2D(GL_TEXTURE_2D, 0, channels, size, size, 0, alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                           pixels.data());
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        renderGlTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return set.textureRef(kRefImageTexture, static_cast<int32_t>(handle));
    }

    // A cube map whose faces are gradients of six different colours.
    uint32_t cubeTexture(HandSet& set) {
        uint32_t handle;
        CubeMap* cube = set.append<CubeMap>(set.cube_maps, &handle);
        GLuint name;
        renderGlGenTextures(1, &name);
        cube->gl_texture = name;
        cube->width = cube->height = 16;
        cube->channels = 3;
        renderGlBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
        for (int face = 0; face < 6; ++face) {
            std::vector<uint8_t> pixels(16 * 16 * 3);
            for (int p = 0; p < 16 * 16; ++p) {
                pixels[p * 3] = static_cast<uint8_t>((face & 1) ? 250 - p / 2 : p / 2);
                pixels[p * 3 + 1] = static_cast<uint8_t>((face & 2) ? 200 : 30 + (p % 16) * 8);
                pixels[p * 3 + 2] = static_cast<uint8_t>((face & 4) ? 220 : 20 + face * 30);
            }
            renderGlTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, 3, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE,
                               pixels.data());
        }
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        renderGlTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        return set.textureRef(kRefCubeMap, static_cast<int32_t>(handle));
    }

    // A bent grid over -1..1 with its normals and two coordinate sets.
    uint32_t surface(HandSet& set) {
        uint32_t h;
        Mesh* m = set.append<Mesh>(set.meshes, &h);
        std::vector<float> positions, normals, set0, set1;
        for (int j = 0; j <= kGrid; ++j) {
            for (int i = 0; i <= kGrid; ++i) {
                const float x = -1.0f + 2.0f * i / kGrid, y = -1.0f + 2.0f * j / kGrid;
                const float z = 0.35f * std::cos(1.7f * x) * std::cos(1.3f * y);
                const float dx = -0.35f * 1.7f * std::sin(1.7f * x) * std::cos(1.3f * y);
                const float dy = -0.35f * 1.3f * std::cos(1.7f * x) * std::sin(1.3f * y);
                const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
                positions.insert(positions.end(), {x, y, z});
                normals.insert(normals.end(), {-dx / length, -dy / length, 1.0f / length});
                set0.insert(set0.end(), {static_cast<float>(i) / kGrid, static_cast<float>(j) / kGrid});
                set1.insert(set1.end(), {2.0f * i / kGrid, 1.5f * j / kGrid});
            }
        }
        std::vector<uint32_t> indices;
        for (int j = 0; j < kGrid; ++j) {
            for (int i = 0; i < kGrid; ++i) {
                const uint32_t a = j * (kGrid + 1) + i, b = a + 1, c = a + kGrid + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        }
        m->vertex_count = static_cast<uint32_t>(positions.size() / 3);
        m->positions = set.keep(positions);
        m->normals = set.keep(normals);
        m->texcoord_sets = 2;
        m->texcoords[0] = set.keep(set0);
        m->texcoords[1] = set.keep(set1);
        set.index_arrays.push_back(std::make_unique<std::vector<uint32_t>>(indices));
        m->indices = set.index_arrays.back()->data();
        m->index_count = static_cast<uint32_t>(indices.size());
        return h;
    }
};

TEST_P(RenderGlFrameTest, TheSurfaceIsDrawn) {
    const RenderGlFrameCase c = GetParam();
    HandSet set;
    const float light_values[9] = {0.25f, 0.2f, 0.15f, 0.9f, 0.8f, 0.7f, 1.5f, 2.0f, 3.0f};
    const uint32_t light = set.light(light_values);
    const uint32_t t1 = patternTexture(set, 32, 0, false);
    const uint32_t t2 = patternTexture(set, 16, 1, true);
    const uint32_t t3 = patternTexture(set, 32, 2, false);
    const uint32_t cube = cubeTexture(set);
    std::vector<uint32_t> refs;
    switch (c.type) {
        case kMatColorLight:
        case kMatTextureLight:
        case kMatEnvironmentLight:
        case kMatDot3:
        case kMatTextureBump: refs = {light, t1, t2, t3}; break;
        case kMatCubemap: refs = {cube}; break;
        default: refs = {t1, t2, t3}; break;
    }
    const uint32_t material = set.material(c.type, 0.9f, 0.75f, 0.55f, 0.8f, refs);
    // Parameter 4: the wireframe's line width, the environment's camera-follow switch.
    static_cast<Material*>(tableGet(material, set.materials))->params[4] = paramFromFloat(2.0f);
    const uint32_t mesh = surface(set);
    if (c.variant == kBuffers) set.uploadBuffers(mesh);
    const uint32_t scene = set.scene();
    set.item(scene, kItemMesh, set.rect(-3, -3, 3, 3, -1.5f, 1, false), set.material(kMatColor, 0.2f, 0.3f, 0.4f, 1));
    const uint32_t item = set.item(scene, kItemMesh, mesh, material);
    // The surface turned a little about X and Y, so that normals and reflections vary.
    Scene* s = set.sceneRecord(scene);
    s->transform[3].words[item] = paramFromFloat(-25.0f);
    s->transform[4].words[item] = paramFromFloat(15.0f);
    const uint32_t entry = set.entry(0, scene, 0, 1000, kPassSimple, kFovConstant, 60.0f);
    set.camera(0, entry, 0.1f, -0.1f, -3.2f, 3.0f, 4.0f, 5.0f);
    if (c.variant == kFogged) set.fog(0, entry, 1, 2.6f, 4.2f, set.material(kMatColor, 0.6f, 0.5f, 0.7f, 1));

    GlFeatures features = glFeaturesQuery();
    CapsLimits limits;
    if (c.variant == kTwoUnits) limits.texture_units = 2;
    RenderCaps caps = renderCapsFromFeatures(features, c.variant == kBuffers, false, limits);
    EXPECT_EQ(set.frame(100, 256, 256, 1.0f, &caps), 1);
    const Picture p = takePicture();
    // The surface lies on the backdrop: the frame holds more than the backdrop's colour and black.
    int differing = 0;
    const std::vector<int> backdrop = p.at(200, 240);
    for (int y = 8; y < 256; y += 8)
        for (int x = 8; x < 256; x += 8) differing += p.at(x, y) != backdrop && p.at(x, y) != std::vector<int>{0, 0, 0};
    EXPECT_GT(differing, 0) << "type " << c.type << " variant " << c.variant;
}

std::vector<RenderGlFrameCase> allCases() {
    std::vector<RenderGlFrameCase> cases;
    for (uint32_t type = 0; type < kMaterialTypes; ++type)
        for (FrameVariant v : {kPlain, kFogged, kBuffers}) cases.push_back({type, v});
    for (uint32_t type : {kMatTextureBump, kMatMultitextureAdd4}) cases.push_back({type, kTwoUnits});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<RenderGlFrameCase>& info) {
    static const char* kVariants[] = {"Plain", "Fogged", "Buffers", "TwoUnits"};
    return "Type" + std::to_string(info.param.type) + kVariants[info.param.variant];
}

INSTANTIATE_TEST_SUITE_P(EveryType, RenderGlFrameTest, ::testing::ValuesIn(allCases()), caseName);

// Wide lines as the wireframe material draws them, straight through the GL seam: fans of
// segments at every slope around centres off the pixel grid by different fractions, one fan per
// width, in window coordinates. Opaque and without depth, so that the frames show where each
// path puts every line's pixels; blended and depth-tested against a slanted plane that hides
// part of each line; and blended with each segment drawn twice, once each way, as the shared
// edge of two triangles is.
struct WideLineCase {
    const char* name;
    bool depth;       // blended, behind and in front of a plane, depth test LEQUAL
    bool both_ways;   // blended, each segment drawn from either end, no depth test
};

class RenderGlWideLineTest : public GlTest, public ::testing::WithParamInterface<WideLineCase> {
protected:
    void SetUp() override {
        resetGl();
        renderGlBindBuffer(GL_ARRAY_BUFFER_ARB, 0);
        renderGlBindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        // Whatever an earlier test of the program left on: fog, lighting, the units' textures.
        renderGlDisable(GL_FOG);
        renderGlDisable(GL_LIGHTING);
        renderGlDisable(GL_CULL_FACE);
        for (int unit = 3; unit >= 0; --unit) {
            renderGlActiveTexture(GL_TEXTURE0_ARB + unit);
            renderGlClientActiveTexture(GL_TEXTURE0_ARB + unit);
            renderGlDisable(GL_TEXTURE_2D);
            renderGlDisable(GL_TEXTURE_CUBE_MAP_ARB);
            renderGlDisable(GL_TEXTURE_GEN_S);
            renderGlDisable(GL_TEXTURE_GEN_T);
            renderGlDisable(GL_TEXTURE_GEN_R);
            renderGlDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        renderGlDisableClientState(GL_NORMAL_ARRAY);
        renderGlMatrixMode(GL_PROJECTION);
        renderGlLoadIdentity();
        renderGlOrtho(0, 256, 0, 256, -1, 1);
        renderGlMatrixMode(GL_MODELVIEW);
        renderGlLoadIdentity();
    }

    void draw(GLenum mode, const std::vector<float>& vertices, const std::vector<uint32_t>& indices) {
        renderGlEnableClientState(GL_VERTEX_ARRAY);
        renderGlVertexPointer(3, GL_FLOAT, 0, vertices.data());
        renderGlDrawElements(mode, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, indices.data());
    }
};

TEST_P(RenderGlWideLineTest, EverySlopeIsDrawn) {
    const WideLineCase c = GetParam();
    if (c.depth) {
        renderGlEnable(GL_DEPTH_TEST);
        renderGlDisable(GL_BLEND);
        renderGlColor4f(0.25f, 0.2f, 0.3f, 1.0f);
        // The plane slants from near on the left to far on the right (depth is -z).
        draw(GL_TRIANGLES, {0, 0, 0.6f, 256, 0, -0.6f, 256, 256, -0.6f, 0, 256, 0.6f}, {0, 1, 2, 0, 2, 3});
    } else {
        renderGlDisable(GL_DEPTH_TEST);
    }
    if (c.depth || c.both_ways) {
        renderGlEnable(GL_BLEND);
        renderGlBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        renderGlDisable(GL_BLEND);
    }
    const float widths[] = {1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 2.4f};
    const float fractions[][2] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.25f, 0.75f}, {0.37f, 0.11f}, {0.9f, 0.45f}, {0.62f, 0.0f}};
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    for (int fan = 0; fan < 6; ++fan) {
        vertices.clear();
        indices.clear();
        const float cx = 44.0f + 84.0f * (fan % 3) + fractions[fan][0];
        const float cy = 64.0f + 128.0f * (fan / 3) + fractions[fan][1];
        for (int k = 0; k < 24; ++k) {
            const double angle = (k * 15.0 + fan * 2.5) * 3.14159265358979 / 180.0;
            const float inner = 20.0f + (k % 3) * 1.3f, outer = 40.0f - (k % 4) * 2.1f;
            const float x = static_cast<float>(std::cos(angle)), y = static_cast<float>(std::sin(angle));
            // From in front of the plane at the inner end to behind it at the outer end.
            vertices.insert(vertices.end(), {cx + inner * x, cy + inner * y, 0.9f, cx + outer * x, cy + outer * y, -0.9f});
            const uint32_t a = 2 * k, b = a + 1;
            indices.insert(indices.end(), {a, b});
            if (c.both_ways) indices.insert(indices.end(), {b, a});
        }
        renderGlColor4f(0.3f + 0.1f * fan, 0.9f, 1.0f - 0.1f * fan, c.depth || c.both_ways ? 0.6f : 1.0f);
        renderGlLineWidth(widths[fan]);
        draw(GL_LINES, vertices, indices);
    }
    renderGlLineWidth(1.0f);
    const Picture p = takePicture();
    // Every fan shows: its cell holds pixels of its lines' colour (strong green, on black or on
    // the plane).
    for (int fan = 0; fan < 6; ++fan) {
        const int x0 = 84 * (fan % 3), y0 = 256 - 128 * (fan / 3) - 128;
        int lit = 0;
        for (int y = y0; y < y0 + 128; ++y)
            for (int x = x0; x < x0 + 84; ++x) lit += p.at(x, y)[1] > 100;
        EXPECT_GT(lit, 100) << "fan " << fan;
    }
}

INSTANTIATE_TEST_SUITE_P(Fans, RenderGlWideLineTest,
                         ::testing::Values(WideLineCase{"Opaque", false, false}, WideLineCase{"Depth", true, false},
                                           WideLineCase{"BothWays", false, true}),
                         [](const ::testing::TestParamInfo<WideLineCase>& info) { return std::string(info.param.name); });

}   // namespace
