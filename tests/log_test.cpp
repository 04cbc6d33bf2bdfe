// The log sink: standard output with LF, or a file with CR LF flushed per message.
#include "shell.h"
#include "test_support.h"

using namespace qx;

TEST(LogSink, FileSinkTruncatesAndEndsLinesWithCrLf) {
    TempDir dir;
    const std::string path = dir.file("demo.log");
    writeFileBytes(path, bytesOf("old content that must go\n"));
    ASSERT_TRUE(logOpenFile(path.c_str()));
    EXPECT_EQ(logMode(), kLogFile);
    logLine("Quendrix Engine v0.%d", 256);
    // Flushed per message: readable before the sink closes.
    EXPECT_EQ(readFileBytes(path), bytesOf("Quendrix Engine v0.256\r\n"));
    logText("Using %d texture units", 4);
    logLine(" + NV_texture_env_combine4.");
    logLineBareLf("error creating surface :-S");
    logClose();
    EXPECT_EQ(logMode(), kLogStdout);
    EXPECT_EQ(readFileBytes(path),
              bytesOf("Quendrix Engine v0.256\r\nUsing 4 texture units + NV_texture_env_combine4.\r\n"
                      "error creating surface :-S\n"));
}

TEST(LogSink, StandardOutputEndsLinesWithLf) {
    testing::internal::CaptureStdout();
    logLine("Found %s.", "a.dpk");
    logText("Using %d texture units", 2);
    logLine(".");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Found a.dpk.\nUsing 2 texture units.\n");
}

TEST(LogSink, UnwritablePathFailsAndKeepsStandardOutput) {
    EXPECT_FALSE(logOpenFile("/nonexistent-dir/demo.log"));
    EXPECT_EQ(logMode(), kLogStdout);
}
