// Checks the test fixtures themselves: the offscreen context draws and reads back exactly.
#include <GL/glew.h>

#include "test_support.h"

TEST_F(GlTest, OffscreenContextClearsAndReadsBackExactly) {
    qx::OffscreenGl* gl = testGl();
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgb;
    qx::offscreenGlReadRgb(gl, rgb);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(gl->width * gl->height * 3));
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 128);
    EXPECT_EQ(rgb[2], 0);
}

TEST(PackageFixture, WritesEntriesAtTheBuilderOffsets) {
    TempDir dir;
    writeTestPackage(dir.file("a.dpk"), {{"ten", Bytes(10, 1)}, {"five", Bytes(5, 2)}});
    Bytes file = readFileBytes(dir.file("a.dpk"));
    ASSERT_EQ(file.size(), 130u);
    EXPECT_EQ(file[3 + 32 + 3], 115);        // entry 0 starts at 115
    EXPECT_EQ(file[3 + 40 + 36 + 3], 129);   // entry 1 ends at 129
}
