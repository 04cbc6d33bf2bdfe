// Reloading through the preview's own path (assemble the source directory in memory, check,
// build, release the demo it replaces) in an offscreen context: a hundred reloads of the sample
// demo leave resident memory and the live GL objects where one load leaves them, and a demo
// that cannot be built leaves the last good one as it was.
#include <GL/glew.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "description.h"
#include "preview.h"
#include "renderer.h"
#include "source_dir.h"
#include "tables.h"
#include "test_support.h"
#include "textures.h"

namespace {

using namespace qx;

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
constexpr GLuint kNamesScanned = 200000;   // GL names looked at when counting live objects

// Resident memory of this process in bytes.
uint64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

struct GlObjects {
    uint32_t textures;   // names glIsTexture accepts
    uint32_t buffers;    // names glIsBufferARB accepts (vertex, index and pixel buffers)
};

GlObjects liveGlObjects() {
    GlObjects live{0, 0};
    for (GLuint name = 1; name < kNamesScanned; ++name) {
        if (glIsTexture(name)) ++live.textures;
        if (glIsBufferARB(name)) ++live.buffers;
    }
    return live;
}

class PreviewReload : public GlTest {
protected:
    void SetUp() override {
        offscreenGlResize(testGl(), int(kWidth), int(kHeight));
        glViewport(0, 0, kWidth, kHeight);
        buildCosTable();
        buildMazeTiles();
        caps_ = renderCapsFromFeatures(glFeaturesQuery(), true, false, CapsLimits{});
        rendererInitialState();
        previewSetDirectoryAssembler(sourceDirAssemble);
    }

    // Loads the source into *demo, replacing (and releasing) what it held, and draws frames of
    // the scenes with generated textures and render passes, which make their GL objects on use.
    bool reload(const PreviewSource& source, PreviewDemo* demo) {
        std::vector<Problem> problems;
        RenderCaps caps = caps_;
        if (!previewDemoBuild(source, &caps, nullptr, demo, &problems)) {
            for (const Problem& p : problems) ADD_FAILURE() << problemLine(p);
            return false;
        }
        for (uint32_t time : {150u, 3000u, 4700u, 6300u})
            renderFrame(demo->set, time, kWidth, kHeight, 4.0f / 3.0f, &caps);
        glFinish();
        return true;
    }

    RenderCaps caps_;
};

#if defined(__SANITIZE_ADDRESS__)
}   // namespace
// The sanitizer runtime's count of the bytes allocated and not freed (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
namespace {

// AddressSanitizer's allocator replaces malloc's: its own count of the bytes in use, and up to
// 256 MiB of freed blocks it holds back from reuse (its quarantine) on top of what is resident.
size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }
constexpr double kFreedButHeldBytes = 256.0 * 1048576.0;
#else
size_t heapInUse() { return mallinfo2().uordblks; }
constexpr double kFreedButHeldBytes = 0.0;
#endif

TEST_F(PreviewReload, AHundredReloadsOfTheSampleKeepMemoryAndGlObjectsWhereOneLoadLeavesThem) {
    PreviewSource source;
    std::string error;
    ASSERT_TRUE(previewSourceResolve(binaryPath("demo/source"), &source, &error)) << error;
    ASSERT_EQ(source.kind, kPreviewDirectory);

    PreviewDemo demo{};
    ASSERT_TRUE(reload(source, &demo));
    const uint64_t one_load = residentBytes();
    const GlObjects one_load_objects = liveGlObjects();
    ASSERT_GT(one_load_objects.textures, 10u);
    ASSERT_GT(one_load_objects.buffers, 10u);

    // The libraries settle what they keep once (the GL driver's caches, tables that grow) in the
    // first reloads: the heap in use is compared over the second fifty.
    for (int i = 2; i <= 50; ++i) ASSERT_TRUE(reload(source, &demo)) << "reload " << i;
    const size_t fifty_heap = heapInUse();
    for (int i = 51; i <= 100; ++i) ASSERT_TRUE(reload(source, &demo)) << "reload " << i;
    const uint64_t hundred_loads = residentBytes();
    const size_t hundred_heap = heapInUse();
    const GlObjects hundred_objects = liveGlObjects();
    std::printf(
        "resident memory: %.1f MiB after one load, %.1f MiB after 100 (heap in use: %.2f MiB after 50, %.2f after "
        "100)\n",
        one_load / 1048576.0, hundred_loads / 1048576.0, fifty_heap / 1048576.0, hundred_heap / 1048576.0);
    std::printf("GL textures: %u after one load, %u after 100; GL buffers: %u and %u\n", one_load_objects.textures,
                hundred_objects.textures, one_load_objects.buffers, hundred_objects.buffers);

    EXPECT_EQ(hundred_objects.textures, one_load_objects.textures);
    EXPECT_EQ(hundred_objects.buffers, one_load_objects.buffers);
    EXPECT_LE(double(hundred_loads), double(one_load) * 1.10 + kFreedButHeldBytes);
    // What is still allocated, apart from how the allocator keeps its free memory: a reload that
    // kept even 5 KiB of the demo it replaced would show here as a quarter of a megabyte.
    EXPECT_LE(double(hundred_heap), double(fifty_heap) + 256 * 1024.0);

    previewDemoRelease(&demo);
    const GlObjects released = liveGlObjects();
    EXPECT_EQ(released.textures, 0u);
    EXPECT_EQ(released.buffers, 0u);
}

TEST_F(PreviewReload, ABrokenSourceLeavesTheLastGoodDemoAndNamesTheSourceLine) {
    TempDir dir;
    ASSERT_EQ(runCommand("cp -r '" + binaryPath("demo/source") + "/.' '" + dir.path + "'", nullptr), 0);
    PreviewSource source;
    std::string error;
    ASSERT_TRUE(previewSourceResolve(dir.path, &source, &error)) << error;
    PreviewDemo demo{};
    ASSERT_TRUE(reload(source, &demo));
    const SceneSet before = demo.set;

    // Line 4 of a description written here loses the "value" of its material's first parameter.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<s0/><s1/><s2/><s3/><s4/><s5/><s6/><s7/><s8/>\n<s9>\n"
        "<m type=\"14\"><p type=\"static\"/></m>\n</s9>\n<s10/><s11/><s12/>\n";
    writeFileBytes(dir.file("demo.xml"), bytesOf(xml));
    std::vector<Problem> problems;
    RenderCaps caps = caps_;
    EXPECT_FALSE(previewDemoBuild(source, &caps, nullptr, &demo, &problems));
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].level, kProblemError);
    EXPECT_EQ(problems[0].source, "demo.xml");
    EXPECT_EQ(problems[0].line, 4u);
    EXPECT_NE(problemLine(problems[0]).find("demo.xml:4"), std::string::npos) << problemLine(problems[0]);
    EXPECT_EQ(problemLine(problems[0]).rfind("error: ", 0), 0u) << problemLine(problems[0]);
    EXPECT_EQ(demo.set.scenes, before.scenes);   // the last good demo is untouched
    EXPECT_GT(renderFrame(demo.set, 150, kWidth, kHeight, 4.0f / 3.0f, &caps), 0);
    previewDemoRelease(&demo);
}

}   // namespace
