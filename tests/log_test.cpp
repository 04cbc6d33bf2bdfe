// The log sink: standard output with LF, or a file with CR LF flushed per message.
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "log.h"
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

TEST(LogSink, ANewLogFileIsReadableByItsOwnerOnly) {
    TempDir dir;
    const std::string path = dir.file("demo.log");
    ASSERT_TRUE(logOpenFile(path.c_str()));
    logLine("Bye!");
    logClose();
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFileBytes(path), bytesOf("Bye!\r\n"));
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

// The package reader's and the tables' lines go to standard output, the audio failure to
// standard error, whatever the sink is; a file sink keeps only the shell's messages.
// The standard streams keep their lines; a file sink gets them too, in order, in CR LF: a
// program without a console leaves its user nothing else to read.
TEST(LogSink, StreamsKeepTheirLinesAndAFileSinkGetsThemToo) {
    TempDir dir;
    const std::string path = dir.file("demo.log");
    ASSERT_TRUE(logOpenFile(path.c_str()));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logLine("Found %s.", "a.dpk");
    logLineTo(kLogToStdout, "End of object table reached!");
    logLineTo(kLogToStdout, "Increase %u", 3u);
    logLineTo(kLogToStderr, "Couldn't open audio: %s", "none");
    logLinesTo(kLogToStdout, "usage: a\n\n  b\n");
    logLineTo(kLogToSink, "Bye!");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    logClose();
    EXPECT_EQ(out, "End of object table reached!\nIncrease 3\nusage: a\n\n  b\n");
    EXPECT_EQ(err, "Couldn't open audio: none\n");
    EXPECT_EQ(readFileBytes(path), bytesOf("Found a.dpk.\r\nEnd of object table reached!\r\nIncrease 3\r\n"
                                           "Couldn't open audio: none\r\nusage: a\r\n\r\n  b\r\nBye!\r\n"));
}

struct Captured {
    std::vector<std::pair<LogStream, std::string>> lines;
};

void keepLine(void* user, LogStream stream, const char* text) {
    static_cast<Captured*>(user)->lines.emplace_back(stream, text);
}

// A tool's capture receives every message with the stream it was meant for, and nothing is
// written while it is installed; putting the one before back restores the streams.
TEST(LogSink, ACaptureReceivesEveryMessageInsteadOfItsStream) {
    Captured captured;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const LogCapture before = logCaptureSet(LogCapture{keepLine, &captured});
    EXPECT_EQ(before.line, nullptr);
    logLine("Found %s.", "a.dpk");
    logLineTo(kLogToStdout, "End of object table reached!");
    logLineTo(kLogToStderr, "Out of memory for an object table");
    logLineBareLf("error creating surface :-S");
    const LogCapture mine = logCaptureSet(before);
    logLineTo(kLogToStdout, "unexpected error");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mine.user, &captured);
    const std::vector<std::pair<LogStream, std::string>> expected = {
        {kLogToSink, "Found a.dpk."},
        {kLogToStdout, "End of object table reached!"},
        {kLogToStderr, "Out of memory for an object table"},
        {kLogToSink, "error creating surface :-S"},
    };
    EXPECT_EQ(captured.lines, expected);
    EXPECT_EQ(out, "unexpected error\n");
    EXPECT_EQ(err, "");
}

// Work whose messages repeat findings reported already keeps only its failures: they reach
// the capture installed before, or their stream.
TEST(LogSink, KeepingFailuresPassesStandardErrorOnAndDropsTheRest) {
    Captured outer;
    const LogCapture none = logCaptureSet(LogCapture{keepLine, &outer});
    LogCapture before{nullptr, nullptr};
    before = logCaptureSet(LogCapture{logKeepFailures, &before});
    logLine("demo.xmlz: image 1: image \"a.jpg\" cannot be decoded: the texture stays empty");
    logLineTo(kLogToStdout, "End of object table reached!");
    logLineTo(kLogToStderr, "Out of memory for a model of %d elements", 7);
    logCaptureSet(before);
    logCaptureSet(none);
    const std::vector<std::pair<LogStream, std::string>> expected = {
        {kLogToStderr, "Out of memory for a model of 7 elements"}};
    EXPECT_EQ(outer.lines, expected);
}
