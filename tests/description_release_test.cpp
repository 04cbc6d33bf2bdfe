// Releasing a scene set: every GL object its records made is deleted, the tables are gone, the
// timeline stays the caller's, and building the same set again after a release gives the same
// frame (nothing a release leaves behind is reused by mistake).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "description.h"
#include "models.h"
#include "renderer.h"
#include "tables.h"
#include "test_support.h"
#include "textures.h"

namespace {

// Holds GL names copied out of a set's records, so they can still be asked about once the release
// has taken the records away.
struct GlNames {
    std::vector<GLuint> textures;
    std::vector<GLuint> buffers;
};

// Visits positions 1 to count, both ends included, because table positions start at 1. T has to be
// the type the table was filled with: the cast checks nothing.
template <typename T, typename F>
void eachRecord(qx::ObjectTable* table, F visit) {
    if (!table) return;   // a build stopped before its section
    for (uint32_t p = 1; p <= table->count; ++p) visit(*static_cast<T*>(qx::tableGetAt(p, table)));
}

// Has to run before releaseSceneSet, which nulls the table pointers this walks. Works on a
// half-built set too, since eachRecord passes over tables that were never made.
GlNames namesOf(const qx::SceneSet& set) {
    GlNames names;
    auto texture = [&](uint32_t name) {
        // 0 is never the name of a GL object, so a record that made no texture adds nothing to the
        // list.
        if (name) names.textures.push_back(name);
    };
    auto buffer = [&](uint32_t name) {
        if (name) names.buffers.push_back(name);
    };
    eachRecord<qx::TextureNode>(set.texture_nodes, [&](const qx::TextureNode& r) { texture(r.gl_texture); });
    eachRecord<qx::GeneratedTexture>(set.generated, [&](const qx::GeneratedTexture& r) {
        texture(r.gl_texture);
        buffer(r.pbo);
    });
    eachRecord<qx::ImageTexture>(set.images, [&](const qx::ImageTexture& r) { texture(r.gl_texture); });
    eachRecord<qx::CubeMap>(set.cube_maps, [&](const qx::CubeMap& r) { texture(r.gl_texture); });
    // The loop takes every coordinate slot of the mesh; slots the mesh does not use hold 0 and are
    // dropped by buffer().
    eachRecord<qx::Mesh>(set.meshes, [&](const qx::Mesh& r) {
        buffer(r.vbo_positions);
        buffer(r.vbo_normals);
        buffer(r.vbo_indices);
        for (uint32_t name : r.vbo_texcoords) buffer(name);
    });
    return names;
}

class DescriptionReleaseTest : public GlTest {
protected:
    // gtest calls only this most derived version, so the base suite's set-up has to be called by
    // hand, and first.
    static void SetUpTestSuite() {
        GlTest::SetUpTestSuite();
        qx::buildCosTable();
        qx::buildMazeTiles();
    }

    // Overwrites *set without releasing it, so pass an empty or already released one. The document
    // is local and gone on return, while the tests go on drawing the set.
    bool buildSample(qx::SceneSet* set) {
        TiXmlDocument document;
        if (!qx::loadDescriptionDocument(package, "demo.xmlz", &document)) return false;
        *set = qx::SceneSet{};
        set->timeline = timeline.get();
        // The timeline outlives each set, so entries read by an earlier build would still be in
        // it.
        qx::timelineReset(timeline.get());
        return qx::buildSceneSet(&document, "demo.xmlz", package, set, qx::kBuildDemo, &caps, nullptr, nullptr);
    }

    Bytes frameAt(const qx::SceneSet& set, uint32_t time) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // renderFrame takes the capabilities by non-const pointer; a copy keeps one frame from
        // changing what the next build or frame sees.
        qx::RenderCaps frame_caps = caps;
        qx::renderFrame(set, time, 256, 256, 1.0f, &frame_caps);
        // A row is 256 * 4 = 1024 bytes, a multiple of any pack alignment, so the rows lie without
        // padding and the size is exact.
        Bytes pixels(256 * 256 * 4);
        glReadPixels(0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    void SetUp() override {
        package = qx::packageOpen((std::string(QX_BINARY_DIR) + "/demo/sample.dpk").c_str());
        ASSERT_NE(package, nullptr) << "the sample demo is built with the tests";
    }
    void TearDown() override { qx::packageClose(package); }

    qx::Package* package = nullptr;
    // Owned by the fixture and only lent to the sets, which is why it must survive their release.
    std::unique_ptr<qx::Timeline> timeline = std::make_unique<qx::Timeline>();
    // Buffer objects and pixel buffers on, so that every kind of GL object is made.
    qx::RenderCaps caps{1, 1, 1, 1, 255, 4, 1, 0, 1, 0};
};

TEST_F(DescriptionReleaseTest, EveryGlObjectOfTheSetIsDeletedAndTheTablesAreGone) {
    qx::SceneSet set{};
    ASSERT_TRUE(buildSample(&set));
    const GlNames names = namesOf(set);
    // With an empty list the loops below would pass without having checked anything.
    ASSERT_FALSE(names.textures.empty());
    ASSERT_FALSE(names.buffers.empty()) << "demo mode with buffer objects makes mesh and pixel buffers";
    // glIsTexture is true only once a name has been bound, so this proves the objects exist before
    // the release is judged.
    for (GLuint name : names.textures) ASSERT_TRUE(glIsTexture(name)) << name;
    for (GLuint name : names.buffers) ASSERT_TRUE(glIsBufferARB(name)) << name;

    qx::releaseSceneSet(&set);

    for (GLuint name : names.textures) EXPECT_FALSE(glIsTexture(name)) << "texture " << name << " still exists";
    for (GLuint name : names.buffers) EXPECT_FALSE(glIsBufferARB(name)) << "buffer " << name << " still exists";
    // The list copies the pointers after the release, so it sees what the release left in the set.
    for (qx::ObjectTable* table : {set.texture_nodes, set.meshes, set.curves, set.lights, set.generated, set.images,
                                   set.cube_maps, set.texture_refs, set.materials, set.models, set.scenes})
        EXPECT_EQ(table, nullptr);
    EXPECT_EQ(set.timeline, timeline.get()) << "the timeline belongs to the caller";
}

TEST_F(DescriptionReleaseTest, ABuildAfterAReleaseDrawsTheSameFrames) {
    const uint32_t times[] = {150, 2000, 4500};
    qx::SceneSet first{};
    ASSERT_TRUE(buildSample(&first));
    std::vector<Bytes> before;
    // All frames of the first set are drawn before the second build, which resets and refills the
    // timeline both sets share.
    for (uint32_t t : times) before.push_back(frameAt(first, t));
    qx::releaseSceneSet(&first);

    qx::SceneSet second{};
    ASSERT_TRUE(buildSample(&second));
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_TRUE(frameAt(second, times[k]) == before[k]) << "time " << times[k];
    qx::releaseSceneSet(&second);
}

// The build one item at a time (the browser's, between its frames) is the blocking build: every
// step builds one item and says so once, the progress counts up to the document's total, and
// the set draws the same frames.
TEST_F(DescriptionReleaseTest, AStepwiseBuildCountsEveryItemAndDrawsTheSameFrames) {
    const uint32_t times[] = {150, 2000, 4500};
    qx::SceneSet blocking{};
    ASSERT_TRUE(buildSample(&blocking));
    std::vector<Bytes> before;
    for (uint32_t t : times) before.push_back(frameAt(blocking, t));
    qx::releaseSceneSet(&blocking);

    TiXmlDocument document;
    ASSERT_TRUE(qx::loadDescriptionDocument(package, "demo.xmlz", &document));
    qx::SceneSet stepwise{};
    stepwise.timeline = timeline.get();
    std::vector<uint32_t> told;   // built, as the loading step is told it
    // A lambda without captures converts to the plain function pointer the build takes; its state
    // travels through the user pointer instead.
    auto record = [](uint32_t built, uint32_t, void* user) { static_cast<std::vector<uint32_t>*>(user)->push_back(built); };
    qx::SceneSetBuild* build =
        qx::sceneSetBuildBegin(&document, "demo.xmlz", package, &stepwise, qx::kBuildDemo, &caps, record, &told);
    ASSERT_NE(build, nullptr);
    // Starts at 1 so that reading 0 below shows the call really wrote it.
    uint32_t built = 1, total = 0;
    qx::sceneSetBuildProgress(build, &built, &total);
    EXPECT_EQ(built, 0u);
    EXPECT_GT(total, 100u) << "the sample has more items than that";
    uint32_t steps = 0;
    while (qx::sceneSetBuildStep(build)) {
        ++steps;
        qx::sceneSetBuildProgress(build, &built, &total);
        ASSERT_EQ(built, steps);
        ASSERT_EQ(told.size(), steps) << "one loading step per item";
    }
    EXPECT_EQ(steps, total);
    EXPECT_FALSE(qx::sceneSetBuildStep(build)) << "a finished build stays finished";
    EXPECT_EQ(told.size(), steps);
    qx::sceneSetBuildFinish(build);
    // Drawn after the build object is finished with, so the set has to stand on its own by now.
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_TRUE(frameAt(stepwise, times[k]) == before[k]) << "time " << times[k];
    qx::releaseSceneSet(&stepwise);
}

// A build given up half-way gives back its own memory; what it built is released with the set.
TEST_F(DescriptionReleaseTest, ABuildStoppedHalfWayReleasesWhatItBuilt) {
    TiXmlDocument document;
    ASSERT_TRUE(qx::loadDescriptionDocument(package, "demo.xmlz", &document));
    for (uint32_t eighths : {0u, 1u, 4u, 7u}) {   // of the items built: a layer at least, up to near the end
        qx::SceneSet set{};
        set.timeline = timeline.get();
        qx::SceneSetBuild* build =
            qx::sceneSetBuildBegin(&document, "demo.xmlz", package, &set, qx::kBuildDemo, &caps, nullptr, nullptr);
        ASSERT_NE(build, nullptr);
        uint32_t built = 0, total = 0;
        qx::sceneSetBuildProgress(build, &built, &total);
        // Multiplied before dividing, so little is lost to rounding: with 120 items the stops are
        // 1, 15, 60 and 105. All lie below the total, so every step asked for must succeed.
        const uint32_t stop = eighths == 0 ? 1 : total * eighths / 8;
        SCOPED_TRACE(stop);
        for (uint32_t k = 0; k < stop; ++k) ASSERT_TRUE(qx::sceneSetBuildStep(build));
        qx::sceneSetBuildFinish(build);
        // Tables of sections the build did not reach may be null here. The lists are not required
        // to be filled, as a single step may have made no GL object.
        const GlNames names = namesOf(set);
        qx::releaseSceneSet(&set);
        for (GLuint name : names.textures) EXPECT_FALSE(glIsTexture(name)) << "texture " << name << " still exists";
        for (GLuint name : names.buffers) EXPECT_FALSE(glIsBufferARB(name)) << "buffer " << name << " still exists";
    }
}

TEST_F(DescriptionReleaseTest, ReleasingAnEmptyOrReleasedSetDoesNothing) {
    qx::SceneSet set{};
    set.timeline = timeline.get();
    qx::releaseSceneSet(&set);
    // The second call meets a set whose tables are already null and must leave the caller's
    // timeline in place.
    qx::releaseSceneSet(&set);
    EXPECT_EQ(set.scenes, nullptr);
    EXPECT_EQ(set.timeline, timeline.get());
}

}   // namespace
