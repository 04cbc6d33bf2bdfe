// Render textures: texture passes draw into the lower-left corner at the texture's size and the
// next pass boundary copies that rectangle into the texture.
#include "renderer_fixtures.h"

using namespace qx;

namespace {

class PassTest : public GlTest {
protected:
    void SetUp() override {
        resetGl();
        caps = renderCapsDefaults();
        buildCosTable();
    }
    uint32_t colourScene(HandSet& set, float r, float g, float b, float x1 = 1, float y1 = 1) {
        const uint32_t s = set.scene();
        set.item(s, kItemMesh, set.rect(0, 0, x1, y1), set.material(kMatColor, r, g, b, 1));
        return s;
    }
    // A scene that shows image texture `image` over the whole target (type 2, white colour).
    uint32_t textureScene(HandSet& set, uint32_t image) {
        const uint32_t s = set.scene();
        const uint32_t ref = set.textureRef(kRefImageTexture, static_cast<int32_t>(image));
        set.item(s, kItemMesh, set.rect(0, 0, 1, 1), set.material(kMatTexture, 1, 1, 1, 1, {ref}));
        return s;
    }
    std::vector<int> texel(uint32_t image, HandSet& set, int x, int y) {
        const ImageTexture* t = static_cast<ImageTexture*>(tableGet(image, set.images));
        std::vector<uint8_t> pixels(static_cast<size_t>(t->width) * t->height * 4);
        renderGlBindTexture(GL_TEXTURE_2D, t->gl_texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const size_t p = (static_cast<size_t>(y) * t->width + x) * 4;
        return {pixels[p], pixels[p + 1], pixels[p + 2]};
    }
    RenderCaps caps{};
};

void expectViewport(int width, int height) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], width);
    EXPECT_EQ(viewport[3], height);
}

const std::vector<int> kBlack{0, 0, 0}, kGreen{0, 255, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255};

TEST_F(PassTest, TextureIsCopiedAtTheNextBoundaryAndUsedThere) {
    HandSet set;
    const uint32_t image = set.imageTexture(64, 64, 255, 0, 0);
    const uint32_t e = set.entry(0, colourScene(set, 0, 1, 0), 0, 100, kPassToTexture);
    set.timeline->render_texture[0][e] = static_cast<float>(image);
    set.entry(1, textureScene(set, image), 0, 100, kPassSimple);
    EXPECT_EQ(set.frame(10, 256, 256, 1.0f, &caps), 2);
    const Picture p = takePicture();
    // The screen pass cleared everything and drew the copied (green) texture over the window.
    EXPECT_EQ(p.at(10, 250), kGreen);
    EXPECT_EQ(p.at(200, 20), kGreen);
    EXPECT_EQ(texel(image, set, 5, 5), kGreen);
    expectViewport(256, 256);
}

TEST_F(PassTest, PendingTextureAtTheEndOfTheFrameStaysInTheCorner) {
    HandSet set;
    const uint32_t image = set.imageTexture(64, 32, 255, 0, 0);
    const uint32_t e = set.entry(0, colourScene(set, 0, 1, 0), 0, 100, kPassToTexture);
    set.timeline->render_texture[0][e] = static_cast<float>(image);
    set.frame(10, 256, 256, 1.0f, &caps);
    const Picture p = takePicture();
    EXPECT_EQ(p.at(10, 255), kGreen);   // lower-left corner, 64 x 32
    EXPECT_EQ(p.at(63, 224), kGreen);
    EXPECT_EQ(p.at(64, 250), kBlack);
    EXPECT_EQ(p.at(10, 223), kBlack);
    EXPECT_EQ(texel(image, set, 5, 5), kRed);   // not copied
    expectViewport(64, 32);
}

TEST_F(PassTest, TwoTexturePassesInARowCopyTheFirstAndClearBeforeTheSecond) {
    HandSet set;
    const uint32_t first = set.imageTexture(64, 64, 0, 0, 0);
    const uint32_t second = set.imageTexture(64, 64, 0, 0, 0);
    uint32_t e = set.entry(0, colourScene(set, 0, 1, 0), 0, 100, kPassToTexture);
    set.timeline->render_texture[0][e] = static_cast<float>(first);
    // The second pass draws blue on the left half only: the right half must be cleared.
    e = set.entry(1, colourScene(set, 0, 0, 1, 0.5f, 1), 0, 100, kPassToTexture16x9);
    set.timeline->render_texture[1][e] = static_cast<float>(second);
    set.entry(2, 0, 0, 100, kPassSimple);   // flushes the second texture
    set.frame(10, 256, 256, 1.0f, &caps);
    EXPECT_EQ(texel(first, set, 40, 40), kGreen);
    EXPECT_EQ(texel(second, set, 5, 5), kBlue);
    EXPECT_EQ(texel(second, set, 60, 5), kBlack);
}

TEST_F(PassTest, PassWithoutTextureKeepsThePendingTextureAndItIsCopiedAgain) {
    HandSet set;
    const uint32_t image = set.imageTexture(64, 64, 0, 0, 0);
    uint32_t e = set.entry(0, colourScene(set, 0, 1, 0), 0, 100, kPassToTexture);
    set.timeline->render_texture[0][e] = static_cast<float>(image);
    // Render texture 0: the first texture was copied (green), then cleared; this entry draws red
    // on the left half of the same rectangle and is copied at the next boundary.
    set.entry(1, colourScene(set, 1, 0, 0, 0.5f, 1), 0, 100, kPassToTexture);
    set.entry(2, 0, 0, 100, kPassClearZ);
    set.frame(10, 256, 256, 1.0f, &caps);
    EXPECT_EQ(texel(image, set, 5, 5), kRed);
    EXPECT_EQ(texel(image, set, 60, 5), kBlack);
}

TEST_F(PassTest, HandleNamingNoTextureChangesNothing) {
    HandSet set;
    const uint32_t e = set.entry(0, colourScene(set, 0, 1, 0), 0, 100, kPassQuarterTexture);
    set.timeline->render_texture[0][e] = 42.0f;
    set.frame(10, 256, 256, 1.0f, &caps);
    EXPECT_EQ(takePicture().at(200, 20), kGreen);   // drawn to the whole window
}

TEST_F(PassTest, QuarterScreenTextureSize) {
    struct Case {
        uint32_t width, height;
        uint8_t npot;
        int w, h;
    };
    const Case cases[] = {
        {1024, 768, 0, 256, 256},  {1024, 768, 1, 512, 384}, {320, 240, 0, 128, 64},
        {1920, 1080, 0, 256, 256}, {256, 100, 0, 128, 64},   {511, 257, 1, 255, 128},
    };
    for (const Case& c : cases) {
        HandSet set;
        const uint32_t image = set.imageTexture(16, 16, 1, 2, 3);
        ImageTexture* t = static_cast<ImageTexture*>(tableGet(image, set.images));
        caps.npot = c.npot;
        uint32_t pending = 0;
        beginTexturePass(static_cast<float>(image), kPassQuarterTexture, c.width, c.height, &caps, set.images,
                         &pending);
        EXPECT_EQ(pending, image);
        EXPECT_EQ(t->width, c.w) << c.width << "x" << c.height;
        EXPECT_EQ(t->height, c.h) << c.width << "x" << c.height;
        EXPECT_EQ(t->channels, 3);
        EXPECT_NE(t->pixels, nullptr);
        GLint w = 0, h = 0, filter = 0;
        renderGlBindTexture(GL_TEXTURE_2D, t->gl_texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(filter, GL_LINEAR);
        expectViewport(c.w, c.h);
        // The same window again: no re-creation.
        const uint32_t name = t->gl_texture;
        const uint8_t* buffer = t->pixels;
        beginTexturePass(static_cast<float>(image), kPassQuarterTexture, c.width, c.height, &caps, set.images,
                         &pending);
        EXPECT_EQ(t->gl_texture, name);
        EXPECT_EQ(t->pixels, buffer);
    }
}

TEST_F(PassTest, OtherTexturePassesKeepTheirSize) {
    HandSet set;
    const uint32_t image = set.imageTexture(32, 16, 1, 2, 3);
    uint32_t pending = 0;
    for (uint32_t pass : {kPassToTexture, kPassToTexture16x9}) {
        beginTexturePass(static_cast<float>(image) + 0.75f, pass, 1024, 768, &caps, set.images, &pending);
        const ImageTexture* t = static_cast<ImageTexture*>(tableGet(image, set.images));
        EXPECT_EQ(t->width, 32);
        EXPECT_EQ(t->height, 16);
        EXPECT_EQ(pending, image);
    }
}

TEST_F(PassTest, FlushReportsAndEndsTheTexturePassOnlyForScreenPasses) {
    HandSet set;
    const uint32_t image = set.imageTexture(8, 8, 1, 2, 3);
    uint32_t pending = 0;
    EXPECT_FALSE(flushTexturePass(&pending, kPassSimple, set.images, 256, 256));
    for (uint32_t pass : {kPassToTexture, kPassToTexture16x9, kPassQuarterTexture}) {
        pending = image;
        renderGlViewport(0, 0, 8, 8);
        EXPECT_TRUE(flushTexturePass(&pending, pass, set.images, 256, 256));
        EXPECT_EQ(pending, image) << pass;
    }
    for (uint32_t pass : {kPassSimple, kPassClearZ}) {
        pending = image;
        renderGlViewport(0, 0, 8, 8);
        EXPECT_TRUE(flushTexturePass(&pending, pass, set.images, 200, 100));
        EXPECT_EQ(pending, 0u) << pass;
        expectViewport(200, 100);
    }
}

}   // namespace

namespace {

TEST_F(PassTest, QuarterScreenPassInAFrameFollowsTheWindowSize) {
    const struct {
        uint8_t npot;
        int w, h;
    } cases[] = {{0, 64, 64}, {1, 100, 60}};
    for (const auto& c : cases) {
        HandSet set;
        const uint32_t image = set.imageTexture(16, 16, 255, 0, 0);
        const uint32_t e = set.entry(0, colourScene(set, 0, 1, 0), 0, 100, kPassQuarterTexture);
        set.timeline->render_texture[0][e] = static_cast<float>(image);
        set.entry(1, 0, 0, 100, kPassSimple);
        caps.npot = c.npot;
        set.frame(10, 200, 120, 1.0f, &caps);
        const ImageTexture* t = static_cast<ImageTexture*>(tableGet(image, set.images));
        EXPECT_EQ(t->width, c.w);
        EXPECT_EQ(t->height, c.h);
        EXPECT_EQ(texel(image, set, c.w - 1, c.h - 1), kGreen);   // copied whole at the boundary
        expectViewport(200, 120);
    }
}

}   // namespace

namespace {

// A picture smaller than its window (fullscreen at a size the screen cannot take): the picture is
// drawn, copied from and kept in its centred box, and its border cleared black before a swap.
class PicturePlacementTest : public PassTest {
protected:
    void TearDown() override { renderGlPictureSet(256, 256, 256, 256); }   // the whole window again
};

TEST_F(PicturePlacementTest, ThePictureIsCentredOnlyInAWindowAtLeastItsSize) {
    struct Case {
        uint32_t width, height, window_width, window_height;
        int32_t x, y;              // the picture's lower-left corner
        uint32_t kept_w, kept_h;   // the window size kept: its own, or the picture's when it is smaller
    };
    const Case cases[] = {
        {128, 96, 256, 256, 64, 80, 256, 256},   // even margins
        {127, 95, 256, 256, 64, 81, 256, 256},   // odd ones: the extra pixel right and above
        {256, 256, 256, 256, 0, 0, 256, 256},    // the picture fills the window
        {257, 96, 256, 256, 0, 0, 257, 96},      // wider than the window: no border
        {128, 300, 256, 256, 0, 0, 128, 300},    // taller
    };
    for (const Case& c : cases) {
        renderGlPictureSet(c.width, c.height, c.window_width, c.window_height);
        const RenderGlPicture& p = render_gl_picture;
        EXPECT_EQ(p.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(p.y, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.window_width, c.kept_w) << c.width << "x" << c.height;
        EXPECT_EQ(p.window_height, c.kept_h) << c.width << "x" << c.height;
    }
}

TEST_F(PicturePlacementTest, AFrameIsDrawnAndCopiedInThePicturesBoxAndTheBorderClearedBlack) {
    // Track 0 draws green into a 64 x 64 texture, track 1 clears to its blue fog colour and shows
    // the texture over the picture: green only if the copy read where the pass drew.
    HandSet set;
    const uint32_t image = set.imageTexture(64, 64, 255, 0, 0);
    uint32_t e = set.entry(0, colourScene(set, 0, 1, 0), 0, 100, kPassToTexture);
    set.timeline->render_texture[0][e] = static_cast<float>(image);
    e = set.entry(1, textureScene(set, image), 0, 100, kPassSimple);
    set.fog(1, e, 1, 100, 200, set.material(kMatColor, 0, 0, 1, 1));
    renderGlPictureSet(128, 96, 256, 256);   // corner (64, 80): rows 80..175 from the top too
    EXPECT_EQ(set.frame(10, 128, 96, 1.0f, &caps), 2);
    EXPECT_EQ(texel(image, set, 5, 5), kGreen);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{64, 80, 128, 96}));
    // Before the border is cleared the fog colour fills the window round the picture.
    EXPECT_EQ(takePicture().at(10, 10), kBlue);

    renderGlClearBorder();
    const Picture p = takePicture();
    for (const auto& at : std::vector<std::pair<int, int>>{{64, 80}, {191, 80}, {64, 175}, {191, 175}, {128, 128}})
        EXPECT_EQ(p.at(at.first, at.second), kGreen) << at.first << ", " << at.second;
    for (const auto& at : std::vector<std::pair<int, int>>{
             {63, 128}, {192, 128}, {128, 79}, {128, 176}, {0, 0}, {255, 255}, {0, 255}, {255, 0}})
        EXPECT_EQ(p.at(at.first, at.second), kBlack) << at.first << ", " << at.second;
    // The clear colour and the scissor test are as the frame left them.
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(std::vector<GLfloat>(clear, clear + 4), (std::vector<GLfloat>{0, 0, 1, 1}));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(PicturePlacementTest, APictureFillingItsWindowHasNoBorderToClear) {
    renderGlPictureSet(256, 256, 256, 256);
    renderGlClearColor(0, 1, 0, 1);
    renderGlClear(GL_COLOR_BUFFER_BIT);
    renderGlClearBorder();
    EXPECT_EQ(takePicture().at(0, 0), kGreen);
    EXPECT_EQ(takePicture().at(255, 255), kGreen);
}

}   // namespace
