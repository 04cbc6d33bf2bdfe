// Frames: which entry of a track is drawn when, clears, fog, projections, the camera and the
// light left at the end of the frame — checked by the pixels and matrices they leave.
#include <cmath>

#include "renderer_fixtures.h"

using namespace qx;

namespace {

constexpr float kAspect43 = 4.0f / 3.0f;

class FrameTest : public GlTest {
protected:
    void SetUp() override {
        resetGl();
        caps = renderCapsDefaults();
        buildCosTable();
    }
    // A scene of one full-window rectangle in a type 0 colour.
    uint32_t colourScene(HandSet& set, float r, float g, float b) {
        const uint32_t s = set.scene();
        set.item(s, kItemMesh, full_window(set), set.material(kMatColor, r, g, b, 1));
        return s;
    }
    uint32_t full_window(HandSet& set) {
        if (!window_rect) window_rect = set.rect(0, 0, 1, 1);
        return window_rect;
    }
    RenderCaps caps{};
    uint32_t window_rect = 0;
};

TEST_F(FrameTest, EmptyTrackZeroDrawsNothingAndReturnsZero) {
    HandSet set;
    set.entry(1, colourScene(set, 1, 0, 0), 0, 100);   // only track 1 has entries
    EXPECT_EQ(set.frame(50, 256, 256, kAspect43, &caps), 0);
    EXPECT_EQ(takePicture().at(128, 128), (std::vector<int>{0, 0, 0}));
}

// Entries of one track: red 0..150, green 150..200, blue 200..300, white 300..450 with a gap of
// 30, yellow 450..490 (fills no bucket), magenta 490..600.
TEST_F(FrameTest, ActiveEntryAtBoundariesGapsAndPastTheEnd) {
    HandSet set;
    set.entry(0, colourScene(set, 1, 0, 0), 0, 150);
    set.entry(0, colourScene(set, 0, 1, 0), 0, 50);
    set.entry(0, colourScene(set, 0, 0, 1), 0, 100);
    set.entry(0, colourScene(set, 1, 1, 1), 30, 120);
    set.entry(0, colourScene(set, 1, 1, 0), 0, 40);
    set.entry(0, colourScene(set, 1, 0, 1), 0, 110);
    const std::vector<int> red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, yellow{255, 255, 0},
        magenta{255, 0, 255}, black{0, 0, 0};
    struct Case {
        uint32_t time;
        std::vector<int> colour;
        int drawn;
    };
    const Case cases[] = {
        {0, red, 1},       {150, red, 1},     {151, green, 1}, {199, green, 1},    {200, blue, 1},   {299, blue, 1},
        {300, black, 0},   {329, black, 0},   {330, white, 1}, {450, white, 1},    {451, yellow, 1}, {490, yellow, 1},
        {491, magenta, 1}, {600, magenta, 1}, {601, black, 0}, {200000, black, 0},
    };
    for (const Case& c : cases) {
        renderGlClearColor(0, 0, 0, 0);
        renderGlClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        EXPECT_EQ(set.frame(c.time, 256, 256, kAspect43, &caps), c.drawn) << "time " << c.time;
        EXPECT_EQ(takePicture().at(100, 100), c.colour) << "time " << c.time;
    }
}

TEST_F(FrameTest, ActiveEntryLookupMatchesAWalkOverTheTrack) {
    HandSet set;
    // Entries of varied lengths and gaps; the expected entry comes from a plain scan.
    uint32_t lengths[40], gaps[40];
    for (int e = 0; e < 40; ++e) {
        lengths[e] = 7 + (e * 37) % 160;
        gaps[e] = (e % 3 == 0) ? (e * 11) % 50 : 0;
        set.entry(3, 0, gaps[e], lengths[e]);
    }
    for (uint32_t t = 0; t < set.track_end[3] + 200; ++t) {
        int expected = -1;
        uint32_t start = 0;
        for (int e = 0; e < 40; ++e) {
            const uint32_t end = start + gaps[e] + lengths[e];
            const bool later_wins = t % 100 == 0 && t == end && e + 1 < 40;
            if (t <= end && !later_wins) {
                expected = t >= start + gaps[e] ? e : -1;
                break;
            }
            start = end;
        }
        ASSERT_EQ(timelineActiveEntry(set.timeline, 3, t), expected) << "time " << t;
    }
}

TEST_F(FrameTest, HigherTrackDrawsOverLowerWithoutClearing) {
    HandSet set;
    set.entry(0, colourScene(set, 1, 0, 0), 0, 100);
    const uint32_t left = set.scene();
    set.item(left, kItemMesh, set.rect(0, 0, 0.5f, 1), set.material(kMatColor, 0, 1, 0, 1));
    set.entry(1, left, 0, 100);
    EXPECT_EQ(set.frame(10, 256, 256, kAspect43, &caps), 2);
    const Picture p = takePicture();
    EXPECT_EQ(p.at(20, 128), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(p.at(236, 128), (std::vector<int>{255, 0, 0}));
}

TEST_F(FrameTest, TrackInItsGapChangesNothingForTheNextTrack) {
    HandSet set;
    // Track 0 draws red with fog off; track 1 sits in its gap (its fog would turn everything
    // blue); track 2 draws a green left half and must see track 0's state: no fog.
    set.entry(0, colourScene(set, 1, 0, 0), 0, 100);
    const uint32_t gap_entry = set.entry(1, colourScene(set, 0, 0, 1), 50, 50);
    set.fog(1, gap_entry, 3, 0.0f, 0.5f, set.material(kMatColor, 0, 0, 1, 1));
    const uint32_t left = set.scene();
    set.item(left, kItemMesh, set.rect(0, 0, 0.5f, 1), set.material(kMatColor, 0, 1, 0, 1));
    set.entry(2, left, 0, 100);
    EXPECT_EQ(set.frame(10, 256, 256, kAspect43, &caps), 2);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    const Picture p = takePicture();
    EXPECT_EQ(p.at(20, 128), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(p.at(236, 128), (std::vector<int>{255, 0, 0}));
}

// Perspective camera looking down -z: a near red quad at z = -2 covers the window; track 1
// draws a green quad behind it at z = -5.
TEST_F(FrameTest, ClearZBufferPassLetsAFartherQuadThrough) {
    for (uint32_t pass : {kPassSimple, kPassClearZ}) {
        HandSet set;
        const uint32_t near_scene = set.scene();
        set.item(near_scene, kItemMesh, set.rect(-10, -10, 10, 10, -2, 1, false), set.material(kMatColor, 1, 0, 0, 1));
        const uint32_t far_scene = set.scene();
        set.item(far_scene, kItemMesh, set.rect(-10, -10, 10, 10, -5, 1, false), set.material(kMatColor, 0, 1, 0, 1));
        set.entry(0, near_scene, 0, 100, kPassSimple, kFovConstant, 90);
        set.entry(1, far_scene, 0, 100, pass, kFovConstant, 90);
        resetGl();
        set.frame(10, 256, 256, 1.0f, &caps);
        const std::vector<int> expected =
            pass == kPassClearZ ? std::vector<int>{0, 255, 0} : std::vector<int>{255, 0, 0};
        EXPECT_EQ(takePicture().at(128, 128), expected) << "pass " << pass;
    }
}

TEST_F(FrameTest, TrackZeroClearsColourAndDepth) {
    HandSet set;
    const uint32_t left = set.scene();
    set.item(left, kItemMesh, set.rect(0, 0, 0.5f, 1), set.material(kMatColor, 0, 1, 0, 1));
    set.entry(0, left, 0, 100);
    renderGlClearColor(1, 1, 1, 1);
    renderGlClear(GL_COLOR_BUFFER_BIT);
    set.frame(10, 256, 256, kAspect43, &caps);
    const Picture p = takePicture();
    EXPECT_EQ(p.at(20, 128), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(p.at(236, 128), (std::vector<int>{0, 0, 0}));
}

// Linear fog from 0 to 10 in front of a grey (0.8) quad at distance 5: half fog colour.
TEST_F(FrameTest, FogColourFarPlaneAndClearColour) {
    struct Case {
        float start, end, quad_z;
        bool type0_colour;
        std::vector<int> centre, corner;
    };
    const float fr = 0.2f, fg = 0.4f, fb = 1.0f;
    const std::vector<int> fog_colour{level(fr), level(fg), level(fb)};
    const std::vector<int> white{255, 255, 255};
    const Case cases[] = {
        // Half way: 0.5 * 0.8 + 0.5 * fog colour; background cleared to the fog colour.
        {0,
         10,
         -5,
         true,
         {level(0.5 * 0.8 + 0.5 * fr), level(0.5 * 0.8 + 0.5 * fg), level(0.5 * 0.8 + 0.5 * fb)},
         fog_colour},
        // Beyond the fog end: the far plane is the fog end, the quad is clipped away.
        {0, 10, -15, true, fog_colour, fog_colour},
        // end <= start + 1: clear to black, far plane 1000; the quad beyond the end is all fog.
        {4, 5, -15, true, fog_colour, {0, 0, 0}},
        // A fog colour material of another type gives white fog.
        {0, 10, -15, false, white, white},
    };
    for (const Case& c : cases) {
        HandSet set;
        const uint32_t s = set.scene();
        set.item(s, kItemMesh, set.rect(-1, -1, 1, 1, c.quad_z, 1, false),
                 set.material(kMatColor, 0.8f, 0.8f, 0.8f, 1));
        const uint32_t e = set.entry(0, s, 0, 100, kPassSimple, kFovConstant, 60);
        const uint32_t colour = set.material(c.type0_colour ? kMatColor : kMatColorNoDepth, fr, fg, fb, 1);
        set.fog(0, e, 3, c.start, c.end, colour);
        resetGl();
        set.frame(10, 256, 256, 1.0f, &caps);
        const Picture p = takePicture();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.at(128, 128)[k], c.centre[k], 2) << "fog " << c.start << ".." << c.end << " z " << c.quad_z;
            EXPECT_EQ(p.at(2, 2)[k], c.corner[k]) << "fog " << c.start << ".." << c.end << " z " << c.quad_z;
        }
        GLint hint = 0;
        glGetIntegerv(GL_FOG_HINT, &hint);
        EXPECT_EQ(hint, GL_NICEST);
        EXPECT_TRUE(glIsEnabled(GL_FOG));
    }
}

TEST_F(FrameTest, FogHintFollowsTheModeAndModeZeroTurnsFogOff) {
    const struct {
        int8_t mode;
        GLint hint;
    } cases[] = {{1, GL_DONT_CARE}, {2, GL_FASTEST}, {3, GL_NICEST}};
    for (const auto& c : cases) {
        HandSet set;
        const uint32_t e = set.entry(0, 0, 0, 100);
        set.fog(0, e, c.mode, 0, 10, 0);
        renderGlHint(GL_FOG_HINT, c.hint == GL_FASTEST ? GL_NICEST : GL_FASTEST);
        set.frame(10, 256, 256, 1.0f, &caps);
        GLint hint = 0;
        glGetIntegerv(GL_FOG_HINT, &hint);
        EXPECT_EQ(hint, c.hint) << int(c.mode);
    }
    HandSet off;
    off.entry(0, 0, 0, 100);
    off.timeline->fog_mode[0][0] = -3;
    renderGlEnable(GL_FOG);
    off.frame(10, 256, 256, 1.0f, &caps);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    GLfloat clear[4];
    renderGlGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[3], 0.0f);
}

std::vector<float> perspective(double fov, double aspect, double n, double f) {
    const double k = 1.0 / std::tan(static_cast<float>(fov / 360.0 * 3.141592653589793));
    std::vector<float> m(16, 0.0f);
    m[0] = static_cast<float>(k / aspect);
    m[5] = static_cast<float>(k);
    m[10] = static_cast<float>((f + n) / (n - f));
    m[11] = -1.0f;
    m[14] = static_cast<float>(2.0 * f * n / (n - f));
    return m;
}

void expectMatrix(GLenum which, const std::vector<float>& expected, const char* what) {
    GLfloat m[16];
    renderGlGetFloatv(which, m);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(m[k], expected[k], 1e-5 * (1 + std::fabs(expected[k]))) << what << " m" << k;
}

TEST_F(FrameTest, LoadPerspectiveBuildsTheMatrix) {
    renderGlMatrixMode(GL_PROJECTION);
    renderGlLoadIdentity();
    renderGlTranslatef(5, 5, 5);   // replaced, not multiplied
    loadPerspective(75.0f, 1.6f, 0.1f, 250.0f);
    expectMatrix(GL_PROJECTION_MATRIX, perspective(75, 1.6, 0.1, 250), "perspective");
    renderGlMatrixMode(GL_MODELVIEW);
}

TEST_F(FrameTest, ProjectionAspectIsForcedToSixteenByTenForPassFour) {
    const float aspect169 = 16.0f / 9.0f;
    const struct {
        uint32_t pass;
        double aspect;
    } cases[] = {{kPassSimple, aspect169}, {kPassToTexture16x9, 1.6}, {kPassLink, aspect169}};
    for (const auto& c : cases) {
        HandSet set;
        set.entry(0, 0, 0, 100, c.pass, kFovConstant, 50);
        set.frame(10, 256, 256, aspect169, &caps);
        expectMatrix(GL_PROJECTION_MATRIX, perspective(50, c.aspect, 0.1, 1000), "projection");
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    }
}

TEST_F(FrameTest, FieldOfViewFromACurve) {
    HandSet set;
    const uint32_t curve = set.linearCurve(2.0f, 10.0f);   // 2 t + 10 degrees
    const uint32_t e = set.entry(0, 0, 5, 100, kPassSimple, kFovCurve);
    set.timeline->fov[0][e] = curve;
    set.timeline->offset[0][e] = 7;
    set.frame(25, 256, 256, 1.0f, &caps);   // local time 20, evaluated at 27
    expectMatrix(GL_PROJECTION_MATRIX, perspective(2 * 27 + 10, 1.0, 0.1, 1000), "curve fov");
}

TEST_F(FrameTest, OrthographicEntryKeepsTheCameraAndTurnsDepthOff) {
    HandSet set;
    const uint32_t e = set.entry(0, 0, 0, 100);
    set.camera(0, e, 1, 2, 3, 10, 20, 30);
    renderGlEnable(GL_DEPTH_TEST);
    set.frame(10, 256, 256, 1.0f, &caps);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    std::vector<float> ortho(16, 0.0f);   // left 0, right 1, bottom 1, top 0, near -1, far 1
    ortho[0] = 2;
    ortho[5] = -2;
    ortho[10] = -1;
    ortho[12] = -1;
    ortho[13] = 1;
    ortho[15] = 1;
    expectMatrix(GL_PROJECTION_MATRIX, ortho, "ortho");

    // Camera: rotate Z, then X, then Y, then translate (not negated).
    renderGlPushMatrix();
    renderGlLoadIdentity();
    renderGlRotatef(30, 0, 0, 1);
    renderGlRotatef(10, 1, 0, 0);
    renderGlRotatef(20, 0, 1, 0);
    renderGlTranslatef(1, 2, 3);
    GLfloat camera[16];
    renderGlGetFloatv(GL_MODELVIEW_MATRIX, camera);
    renderGlPopMatrix();
    expectMatrix(GL_MODELVIEW_MATRIX, std::vector<float>(camera, camera + 16), "camera");

    // Light 1 at the end of the frame: direction (0, 0, 1, 0) through the camera matrix.
    GLfloat light[4];
    glGetLightfv(GL_LIGHT1, GL_POSITION, light);
    EXPECT_NEAR(light[0], camera[8], 1e-5);
    EXPECT_NEAR(light[1], camera[9], 1e-5);
    EXPECT_NEAR(light[2], camera[10], 1e-5);
    EXPECT_EQ(light[3], 0.0f);
}

TEST_F(FrameTest, EntryTimeAddsTheOffsetToTheLocalTime) {
    // The scene's only item is visible while its visibility curve (t - 139) is at least 1:
    // entry time = 150 - 100 (start) - 20 (gap) + 110 (offset) = 140 draws; 149 does not.
    for (uint32_t t : {149u, 150u}) {
        HandSet set;
        set.entry(0, 0, 0, 100);
        const uint32_t s = set.scene();
        const uint32_t i = set.item(s, kItemMesh, set.rect(0, 0, 1, 1), set.material(kMatColor, 1, 1, 1, 1));
        set.sceneRecord(s)->visibility[i] = set.linearCurve(1.0f, -139.0f);
        const uint32_t e = set.entry(0, s, 20, 100);
        set.timeline->offset[0][e] = 110;
        resetGl();
        set.frame(t, 256, 256, 1.0f, &caps);
        EXPECT_EQ(takePicture().at(128, 128)[0], t == 150 ? 255 : 0) << "time " << t;
    }
}

TEST_F(FrameTest, SceneHandleThatNamesNothingIsSkippedButCounted) {
    HandSet set;
    set.entry(0, 77, 0, 100);
    EXPECT_EQ(set.frame(10, 256, 256, 1.0f, &caps), 1);
    HandSet none;
    none.entry(0, 0, 0, 100);
    EXPECT_EQ(none.frame(10, 256, 256, 1.0f, &caps), 0);
}

}   // namespace
