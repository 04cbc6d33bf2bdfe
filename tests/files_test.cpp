// Paths and files: the path helpers as tables, the file system calls, and the replace-file
// writer — in process and through every tool that writes an output — failing over an existing
// output without touching it and without leaving a temporary behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio.h"
#include "files.h"
#include "package.h"
#include "player_harness.h"
#include "test_media.h"
#include "test_support.h"

namespace {

// ---- Paths -----------------------------------------------------------------------------------

struct JoinCase {
    const char* dir;
    const char* name;
    // Expected result, compared by content. The table covers an empty directory, ".", a directory
    // with and without its trailing slash, the root, an absolute name and a name with its own
    // subdirectory.
    const char* joined;
};

// The rows "demos" and "demos/" must give the same path, so a separator is added only where none
// stands yet. "" and "." add nothing in front of the name, and an absolute name drops the
// directory altogether.
TEST(Paths, JoinPutsOneSeparatorBetweenAndKeepsAbsoluteNames) {
    const JoinCase cases[] = {
        {"", "a.dpk", "a.dpk"},
        {".", "a.dpk", "a.dpk"},
        {"demos", "a.dpk", "demos/a.dpk"},
        {"demos/", "a.dpk", "demos/a.dpk"},
        {"/", "a.dpk", "/a.dpk"},
        {"demos", "/abs/a.xm", "/abs/a.xm"},
        {"demos", "music/a.xm", "demos/music/a.xm"},
        {"x\\y", "a", "x\\y/a"},   // a backslash is part of a name on Linux
    };
    for (const JoinCase& c : cases) EXPECT_EQ(qx::pathJoin(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

struct SplitCase {
    const char* path;
    // Expected directory part with its trailing slash kept, or empty when the path has no slash.
    const char* directory;
    const char* base;
    bool absolute;
};

// The path is split as text only, so none of these files need exist. A path ending in a slash,
// such as "x/y/", is all directory and has an empty base name.
TEST(Paths, DirectoryAndBaseNameSplitAtTheLastSeparator) {
    const SplitCase cases[] = {
        {"a.dpk", "", "a.dpk", false},       {"demos/a.dpk", "demos/", "a.dpk", false},
        {"/a.dpk", "/", "a.dpk", true},      {"/x/y/a.dpk", "/x/y/", "a.dpk", true},
        {"x/y/", "x/y/", "", false},         {"", "", "", false},
        {"x\\a.dpk", "", "x\\a.dpk", false},   // only '/' separates on Linux
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(qx::pathDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(qx::pathBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(qx::pathIsAbsolute(c.path), c.absolute) << c.path;
        // This holds because the directory part keeps its slash: "/x/y/" + "a.dpk" is the path
        // again, while "/x/y" would give "/x/ya.dpk".
        EXPECT_EQ(qx::pathDirectory(c.path) + qx::pathBaseName(c.path), c.path) << "the two parts make the path";
    }
    EXPECT_TRUE(qx::pathIsSeparator('/'));
    EXPECT_FALSE(qx::pathIsSeparator('\\'));
}

// ---- Reading and looking ------------------------------------------------------------------

// The names in a directory, sorted.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    EXPECT_TRUE(qx::fileListDirectory(dir, &names)) << dir;
    // Directory entries come in no promised order; sorting lets callers compare the result with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

int modeOf(const std::string& path) {
    struct stat info;
    // The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
    // gives -1, which no real mode can equal.
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST(Files, StatTellsKindSizeAndTime) {
    TempDir dir;
    writeFileBytes(dir.file("f"), bytesOf("12345"));
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0700), 0);
    const qx::FileInfo file = qx::fileStat(dir.file("f"));
    EXPECT_TRUE(file.exists && file.regular && !file.directory);
    EXPECT_EQ(file.size, 5);
    // The bound is 1.6e18 ns, which fits in 64 bits; the cast makes the product 64-bit. A time
    // given in seconds or milliseconds by mistake would fall far below it.
    EXPECT_GT(file.mtime_ns, int64_t(1600000000) * 1000000000);
    const qx::FileInfo folder = qx::fileStat(dir.file("d"));
    EXPECT_TRUE(folder.exists && folder.directory && !folder.regular);
    const qx::FileInfo missing = qx::fileStat(dir.file("none"));
    EXPECT_FALSE(missing.exists || missing.regular || missing.directory);
    // A size of -1 tells a missing file from an empty one, whose size is 0.
    EXPECT_EQ(missing.size, -1);
}

TEST(Files, ListingLeavesOutDotAndDotDotAndAMissingDirectoryFails) {
    TempDir dir;
    writeFileBytes(dir.file("b"), bytesOf("1"));
    writeFileBytes(dir.file(".hidden"), bytesOf("1"));
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    // The dot sorts before the letters, so ".hidden" comes first. Hidden files are listed like
    // others, and a subdirectory appears by its name alone.
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{".hidden", "b", "sub"}));
    std::vector<std::string> names;
    EXPECT_FALSE(qx::fileListDirectory(dir.file("none"), &names));
}

TEST(Files, ReadWholeGivesTheBytesOrTheReason) {
    TempDir dir;
    // The zeros would cut the data short if it were handled as a C string, and 13, 10 would change
    // under line-end translation.
    const Bytes content = {0, 1, 2, 255, 0, 13, 10};
    writeFileBytes(dir.file("f"), content);
    std::vector<uint8_t> bytes;
    std::string reason;
    EXPECT_TRUE(qx::fileReadWhole(dir.file("f"), &bytes, &reason));
    EXPECT_EQ(bytes, content);
    // The same vector is passed again while it still holds the seven bytes just read, so the
    // emptiness check below shows that a failed read clears old content.
    EXPECT_FALSE(qx::fileReadWhole(dir.file("none"), &bytes, &reason));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(reason, "No such file or directory");
}

// ---- Replacing ----------------------------------------------------------------------------

// While it lives, the process may write no byte to a regular file: every write fails with
// EFBIG (root gets this too), the signal that would end the process ignored.
struct NoFileSpace {
    rlimit saved;
    NoFileSpace() {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        // Only the soft limit drops to zero. The hard limit stays as it was, which lets the
        // destructor raise the soft one again without privileges.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileSpace() { ::setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST(FileReplace, ANewFileGetsTheDefaultModeOrOwnerOnly) {
    TempDir dir;
    // A fixed mask makes the expected mode independent of the caller's: 0666 without 022 is 0644.
    // The mask is process-wide, so it is put back below; an ASSERT in between could return early
    // and skip that.
    const mode_t mask = ::umask(022);
    std::string reason;
    EXPECT_TRUE(qx::fileReplaceWhole(dir.file("open"), "abc", 3, &reason)) << reason;
    // The last argument asks for an owner-only file, hence 0600 below.
    EXPECT_TRUE(qx::fileReplaceWhole(dir.file("private"), "abc", 3, &reason, true)) << reason;
    ::umask(mask);
    EXPECT_EQ(readFileBytes(dir.file("open")), bytesOf("abc"));
    EXPECT_EQ(modeOf(dir.file("open")), 0644);
    EXPECT_EQ(modeOf(dir.file("private")), 0600);
    EXPECT_EQ(listing(dir.path), (std::vector<std::string>{"open", "private"}));
}

TEST(FileReplace, AnExistingFileGetsTheNewBytesAndKeepsItsMode) {
    TempDir dir;
    // The old content is longer than the new, so bytes left over from it would show in the
    // comparison.
    writeFileBytes(dir.file("out"), bytesOf("the old and longer content"));
    ASSERT_EQ(::chmod(dir.file("out").c_str(), 0640), 0);
    std::string reason;
    // Owner-only is requested here too, yet 0640 must survive: the mode of an existing file wins
    // over the flag.
    EXPECT_TRUE(qx::fileReplaceWhole(dir.file("out"), "new", 3, &reason, true)) << reason;
    EXPECT_EQ(readFileBytes(dir.file("out")), bytesOf("new"));
    EXPECT_EQ(modeOf(dir.file("out")), 0640);
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"out"});
}

TEST(FileReplace, AFailedWriteLeavesTheOldFileByteForByteAndNoTemporary) {
    TempDir dir;
    const Bytes old = bytesOf("the old content");
    writeFileBytes(dir.file("out"), old);
    ASSERT_EQ(::chmod(dir.file("out").c_str(), 0640), 0);
    std::string reason;
    {
        // The inner block ends the limit before the checks, which run with normal file writing
        // restored.
        NoFileSpace full;
        EXPECT_FALSE(qx::fileReplaceWhole(dir.file("out"), "the new content", 15, &reason));
    }
    // The system's text for EFBIG: the reason must be that of the failed write, not of any cleanup
    // after it.
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(readFileBytes(dir.file("out")), old);
    EXPECT_EQ(modeOf(dir.file("out")), 0640);
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"out"});
}

TEST(FileReplace, ATargetThatCannotBeReplacedStaysAndNoTemporaryRemains) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("busy").c_str(), 0700), 0);
    // The file inside keeps the directory from being empty, and a file cannot be renamed over a
    // directory, so the replacement has to fail.
    writeFileBytes(dir.file("busy/inside"), bytesOf("kept"));
    std::string reason;
    EXPECT_FALSE(qx::fileReplaceWhole(dir.file("busy"), "x", 1, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(readFileBytes(dir.file("busy/inside")), bytesOf("kept"));
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"busy"});
    // Here the parent directory is missing, so there is no place for a temporary either.
    EXPECT_FALSE(qx::fileReplaceWhole(dir.file("no/such/dir/out"), "x", 1, &reason));
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(FileReplace, AWriterByNameCommitsOrDiscardsTheTemporary) {
    TempDir dir;
    writeFileBytes(dir.file("video.mkv"), bytesOf("old"));
    std::string reason;
    {
        qx::FileReplace out;
        ASSERT_TRUE(qx::fileReplaceOpen(&out, dir.file("video.mkv"), &reason)) << reason;
        // The temporary sits beside its target because a rename is atomic only within one file
        // system.
        EXPECT_EQ(qx::pathDirectory(out.temporary), dir.path + "/");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the name is left open.
        EXPECT_EQ(qx::pathBaseName(out.temporary).rfind(".video.mkv.", 0), 0u) << out.temporary;
        // Closing the stream keeps the temporary and its name, so a writer that takes a path
        // instead of a stream can fill it before the commit.
        EXPECT_TRUE(qx::fileReplaceCloseStream(&out));
        writeFileBytes(out.temporary, bytesOf("written by name"));
        EXPECT_EQ(readFileBytes(dir.file("video.mkv")), bytesOf("old")) << "nothing shows before the commit";
        EXPECT_TRUE(qx::fileReplaceCommit(&out, &reason)) << reason;
        EXPECT_TRUE(out.temporary.empty());
    }
    EXPECT_EQ(readFileBytes(dir.file("video.mkv")), bytesOf("written by name"));
    {
        qx::FileReplace abandoned;   // goes out of scope uncommitted
        ASSERT_TRUE(qx::fileReplaceOpen(&abandoned, dir.file("video.mkv"), &reason)) << reason;
        // The text goes to the still open stream; leaving the scope must close it, drop the
        // temporary and leave the committed file alone.
        std::fputs("half", abandoned.file);
    }
    EXPECT_EQ(readFileBytes(dir.file("video.mkv")), bytesOf("written by name"));
    EXPECT_EQ(listing(dir.path), std::vector<std::string>{"video.mkv"});
}

// ---- Every tool's output ------------------------------------------------------------------

struct WriterCase {
    const char* what;        // the writer
    const char* arguments;   // the program and its arguments; "@" stands for the directory
    // For a writer that takes a directory or a name pattern, this is one file it would produce:
    // "f%d.png" at time 50 is "out/f50.png".
    const char* output;      // the output file under the directory, written before the run
};

std::string withDirectory(std::string text, const std::string& dir) {
    // Each search starts again from the beginning, so the directory itself must contain no "@" or
    // the loop would not end. With "/t", "@/in.xml @/out/o.xmlz" becomes "/t/in.xml
    // /t/out/o.xmlz".
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    return text;
}

TEST(FileReplace, EveryToolLeavesAnExistingOutputAsItWasWhenItsWriteFails) {
    TempDir dir;
    // Inputs for every writer.
    Bytes big(4096);
    // The cast keeps the low byte, so the values wrap: i = 37 gives 259, stored as 3.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    writeFileBytes(dir.file("in.bin"), big);
    writeFileBytes(dir.file("in.xml"), bytesOf(shortDemoXml(100)));
    writeFileBytes(dir.file("in.xmlz"), compressText(shortDemoXml(100)));
    writeFileBytes(dir.file("square.obj"), bytesOf("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nf 1 2 3\n"));
    ASSERT_EQ(::mkdir(dir.file("src").c_str(), 0700), 0);
    writeFileBytes(dir.file("src/demo.xml"), bytesOf(squareDemoXml(100)));
    writeFileBytes(dir.file("src/square.mesh"), squareMesh());
    writeTestPackage(dir.file("square.dpk"),
                     {{"demo.xmlz", compressText(squareDemoXml(100))}, {"square.mesh", squareMesh()}});
    // Outputs get a directory of their own, so the listings compared below never include the
    // inputs.
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);

    const WriterCase cases[] = {
        {"package build", "qxpack build @/out/o.dpk @/in.bin", "out/o.dpk"},
        {"package add", "qxpack add @/out/o.dpk @/in.bin", "out/o.dpk"},
        {"compress", "qxpack compress @/in.bin @/out/o.bin", "out/o.bin"},
        {"decompress", "qxpack decompress @/in.xmlz @/out/o.xml", "out/o.xml"},
        {"xmlz", "qxpack xmlz @/in.xml @/out/o.xmlz", "out/o.xmlz"},
        {"extract", "qxpack extract @/square.dpk @/out", "out/demo.xmlz"},
        {"mesh", "qxpack mesh @/square.obj @/out/o.mesh", "out/o.mesh"},
        {"build-dir", "qxpack build-dir @/src @/out/o.dpk", "out/o.dpk"},
        {"PNG frames", "qxrender --size 64x48 --time 50 --out @/out/f%d.png @/square.dpk", "out/f50.png"},
    };
    // Each row plants an old output with a known mode, runs the tool in a shell whose file size
    // limit is zero, then compares bytes, mode and directory listing. The limit is set inside that
    // command, so this process can still write the files for the next row.
    for (const WriterCase& c : cases) {
        // A package to add to must be one; any other output may hold anything.
        const std::string before_text = std::string("the output before: ") + c.what;
        // The entry points into a temporary byte vector, which lives until the end of this full
        // expression. Moving the entry list into a variable of its own would leave that pointer
        // dangling.
        const Bytes old = std::string(c.output).find(".dpk") != std::string::npos
                              ? qx::packageLayoutBytes({{"old.txt", bytesOf(before_text).data(), before_text.size()}})
                              : bytesOf(before_text);
        writeFileBytes(dir.file(c.output), old);
        ASSERT_EQ(::chmod(dir.file(c.output).c_str(), 0640), 0);
        const std::vector<std::string> before = listing(dir.file("out"));
        // No byte may reach a regular file: the write of the output fails, as a full disk would.
        const std::string command =
            "trap '' XFSZ; ulimit -f 0; " + binaryPath("") + withDirectory(c.arguments, dir.path);
        std::string output;
        // A tool must also report the failure through its exit status; an untouched output with
        // status 0 would not pass.
        EXPECT_NE(runCommand(command, &output, true), 0) << c.what << "\n" << output;
        EXPECT_EQ(readFileBytes(dir.file(c.output)), old) << c.what << "\n" << output;
        EXPECT_EQ(modeOf(dir.file(c.output)), 0640) << c.what;
        EXPECT_EQ(listing(dir.file("out")), before) << c.what << ": a temporary was left\n" << output;
        // Several rows share a name such as out/o.dpk, so the output is removed to let every row
        // start from an empty directory.
        std::remove(dir.file(c.output).c_str());
    }
}

// ---- Where the music is found -------------------------------------------------------------

TEST(MusicLookup, BesideThePackageThenInItsMusicDirectory) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("music").c_str(), 0700), 0);
    writeFileBytes(dir.file("beside.xm"), bytesOf("x"));
    writeFileBytes(dir.file("music/below.xm"), bytesOf("x"));
    writeFileBytes(dir.file("both.xm"), bytesOf("x"));
    writeFileBytes(dir.file("music/both.xm"), bytesOf("x"));
    // The package itself is never written: only the directory part of its path matters to the
    // lookup.
    const std::string package_dir = qx::pathDirectory(dir.file("demo.dpk"));
    EXPECT_EQ(qx::musicFilePath(package_dir, "beside.xm"), dir.file("beside.xm"));
    EXPECT_EQ(qx::musicFilePath(package_dir, "below.xm"), dir.file("music/below.xm"));
    // With the name in both places, the file beside the package wins.
    EXPECT_EQ(qx::musicFilePath(package_dir, "both.xm"), dir.file("both.xm"));
    // An empty path means the music was not found.
    EXPECT_EQ(qx::musicFilePath(package_dir, "none.xm"), "");
    EXPECT_EQ(qx::musicFilePath("/elsewhere/", dir.file("beside.xm")), dir.file("beside.xm")) << "an absolute name";
}

TEST(MusicLookup, CheckFindsTheMusicBesideAPackageGivenFromElsewhere) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("d/music").c_str(), 0700), 0);
    // Only the demo scene names a tune; the loading scene has no music, so it adds no warning of
    // its own.
    writeTestPackage(dir.file("d/demo.dpk"), {{"loading.xmlz", compressText(shortDemoXml(100))},
                                              {"demo.xmlz", compressText(shortDemoXml(100, "tune.xm"))}});
    std::string output;
    // From another directory, the music missing: the warning names it.
    EXPECT_EQ(
        runCommand("cd / && " + binaryPath("qxpack") + " check --strict " + dir.file("d/demo.dpk"), &output, true), 1);
    // Running from "/" matters: a lookup relative to the working directory instead of the package
    // would miss the file added below. With --strict the warning alone turns the exit status to 1.
    EXPECT_NE(output.find("music file \"tune.xm\" is neither beside the package nor in its music/ directory"),
              std::string::npos)
        << output;
    // In the package's music/ directory it is found, and it plays: nothing to say.
    writeFileBytes(dir.file("d/music/tune.xm"), moduleOneNote());
    EXPECT_EQ(
        runCommand("cd / && " + binaryPath("qxpack") + " check --strict " + dir.file("d/demo.dpk"), &output, true), 0);
    // Empty output is stricter than status 0, as it rules out notes that would not fail the check.
    EXPECT_EQ(output, "");
}

}   // namespace
