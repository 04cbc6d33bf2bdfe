// A demo's shippable files (release.h): the sample with its music and a program written as a
// folder, a zip and a tar.gz, each under one top folder, read back by Debian's own unzip and tar;
// the executable bit survives; a music that cannot be found is an error naming it.
#include <sys/stat.h>

#include "release.h"
#include "test_support.h"

namespace {

// The build puts sample.xm into the same folder, which lets releaseAddDemo find the music without
// being given a path.
std::string samplePackage() { return binaryPath("demo/sample.dpk"); }

// The sample, its music, a program (a shell script that answers) in bin/ and a README.
qx::Release sampleRelease(const TempDir& dir) {
    // The script is added by its path, so it lies in the caller's folder, which lives until
    // releaseWrite has returned; a folder local to this function would be gone by then.
    writeFileBytes(dir.file("hello.sh"), bytesOf("#!/bin/sh\necho hello from the release\n"));
    qx::Release release;
    release.top = "sample-test";
    release.time = 1700000000;   // 2023-11-14 22:13:20 UTC
    std::string error;
    // The empty string means that no music path is given. The check is an EXPECT because
    // GoogleTest's ASSERT macros return without a value and so do not compile in a function that
    // returns one.
    EXPECT_TRUE(qx::releaseAddDemo(&release, samplePackage(), "", &error)) << error;
    qx::releaseAddFile(&release, "bin/hello", dir.file("hello.sh"), true);
    // The line ends in \r\n so that expectUnpacked can tell whether the text arrives byte for
    // byte, without newline conversion.
    qx::releaseAddText(&release, "README.txt", "Read me.\r\n", false);
    return release;
}

// Folders have entries of their own, ending in a slash. The order is by bytes, as sortedLines
// gives it, so README.txt comes before bin/.
const std::vector<std::string> kSampleNames = {"sample-test/",           "sample-test/README.txt",
                                               "sample-test/bin/",       "sample-test/bin/hello",
                                               "sample-test/sample.dpk", "sample-test/sample.xm"};

// What an unpacked release must hold: the bytes of the sources, the program runnable.
void expectUnpacked(const std::string& top) {
    EXPECT_EQ(readFileBytes(top + "/sample.dpk"), readFileBytes(samplePackage()));
    EXPECT_EQ(readFileBytes(top + "/sample.xm"), readFileBytes(binaryPath("demo/sample.xm")));
    EXPECT_EQ(readFileBytes(top + "/README.txt"), bytesOf("Read me.\r\n"));
    struct stat info {};
    // An ASSERT leaves this function but not the test that called it. It stops here so that the
    // mode is not judged from a struct that stat did not fill.
    ASSERT_EQ(::stat((top + "/bin/hello").c_str(), &info), 0);
    // 0111 holds the execute bits of owner, group and others, and all three must be set: mode 0755
    // gives 0111 and mode 0644 gives 0.
    EXPECT_EQ(info.st_mode & 0111, 0111u) << std::oct << info.st_mode;
    ASSERT_EQ(::stat((top + "/README.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u) << std::oct << info.st_mode;
    std::string output;
    EXPECT_EQ(runCommand(shellQuoted(top + "/bin/hello"), &output), 0);
    EXPECT_EQ(output, "hello from the release\n");
}

}   // namespace

TEST(ReleaseFiles, TheFormatFollowsTheOutputName) {
    // Letter case does not matter. A bare .tar is not taken for an archive: like a name without a
    // suffix it means a folder.
    const struct {
        const char* path;
        qx::ReleaseFormat format;
    } cases[] = {{"out/demo.zip", qx::kReleaseZip},      {"DEMO.ZIP", qx::kReleaseZip},
                 {"demo.tar.gz", qx::kReleaseTarGz},     {"demo.tgz", qx::kReleaseTarGz},
                 {"out/demo", qx::kReleaseFolder},       {"demo.tar", qx::kReleaseFolder}};
    for (const auto& c : cases) EXPECT_EQ(qx::releaseFormatOf(c.path), c.format) << c.path;
}

TEST(ReleaseFiles, AZipListsAndUnpacksWithDebiansUnzip) {
    // Sources and results have separate folders, so what a test finds in out was put there by the
    // release or by unpacking it.
    TempDir dir, out;
    std::string error;
    ASSERT_TRUE(qx::releaseWrite(sampleRelease(dir), qx::kReleaseZip, out.file("sample.zip"), &error)) << error;
    std::string listing;
    ASSERT_EQ(runCommand("unzip -Z1 " + shellQuoted(out.file("sample.zip")), &listing), 0);
    EXPECT_EQ(sortedLines(listing), kSampleNames);
    // unzip checks every member's CRC as it unpacks; it prints the time it stores.
    ASSERT_EQ(runCommand("unzip -tq " + shellQuoted(out.file("sample.zip")), &listing, true), 0) << listing;
    ASSERT_EQ(runCommand("unzip -l " + shellQuoted(out.file("sample.zip")), &listing), 0);
    // The listing stops at minutes, so the 20 seconds of release.time are not compared.
    EXPECT_NE(listing.find("2023-11-14 22:13"), std::string::npos) << listing;
    // The cd happens in the command's own shell and leaves the working directory of the test
    // program alone.
    ASSERT_EQ(runCommand("cd " + shellQuoted(out.path) + " && unzip -q sample.zip", &listing, true), 0) << listing;
    expectUnpacked(out.file("sample-test"));
}

TEST(ReleaseFiles, ATarGzListsAndUnpacksWithDebiansTar) {
    TempDir dir, out;
    std::string error;
    ASSERT_TRUE(qx::releaseWrite(sampleRelease(dir), qx::kReleaseTarGz, out.file("sample.tar.gz"), &error)) << error;
    std::string listing;
    // Like unzip -Z1, tar ends folder names with a slash, so one expected list serves both
    // archives.
    ASSERT_EQ(runCommand("tar tzf " + shellQuoted(out.file("sample.tar.gz")), &listing, true), 0) << listing;
    EXPECT_EQ(sortedLines(listing), kSampleNames);
    ASSERT_EQ(runCommand("gzip -t " + shellQuoted(out.file("sample.tar.gz")), &listing, true), 0) << listing;
    ASSERT_EQ(runCommand("cd " + shellQuoted(out.path) + " && tar xzf sample.tar.gz", &listing, true), 0) << listing;
    expectUnpacked(out.file("sample-test"));
}

TEST(ReleaseFiles, AFolderIsWrittenUnderItsTopFolder) {
    TempDir dir, out;
    std::string error;
    // For a folder release the path given is the parent: the files land in sample-test inside it.
    ASSERT_TRUE(qx::releaseWrite(sampleRelease(dir), qx::kReleaseFolder, out.path, &error)) << error;
    std::string listing;
    // find prints folders without a slash and starts each name with ./, hence a list of its own;
    // -mindepth 1 leaves out the starting folder itself.
    ASSERT_EQ(runCommand("cd " + shellQuoted(out.path) + " && find . -mindepth 1 | sort", &listing), 0);
    EXPECT_EQ(sortedLines(listing),
              (std::vector<std::string>{"./sample-test", "./sample-test/README.txt", "./sample-test/bin",
                                        "./sample-test/bin/hello", "./sample-test/sample.dpk",
                                        "./sample-test/sample.xm"}));
    expectUnpacked(out.file("sample-test"));
}

TEST(ReleaseFiles, AMissingMusicIsAnErrorNamingIt) {
    TempDir dir, out;
    // The package is copied without its music. In the build folder sample.xm lies beside it and
    // would be found.
    writeFileBytes(dir.file("sample.dpk"), readFileBytes(samplePackage()));
    qx::Release release;
    release.top = "sample-test";
    std::string error;
    EXPECT_FALSE(qx::releaseAddDemo(&release, dir.file("sample.dpk"), "", &error));
    EXPECT_NE(error.find("\"sample.xm\""), std::string::npos) << error;
    // A music given by its path is shipped under the name the demo looks for.
    writeFileBytes(dir.file("tune.xm"), readFileBytes(binaryPath("demo/sample.xm")));
    error.clear();
    ASSERT_TRUE(qx::releaseAddDemo(&release, dir.file("sample.dpk"), dir.file("tune.xm"), &error)) << error;
    // The release is the one from the failed call above, so a count of two also shows that the
    // failure added nothing. The demo comes first and its music second.
    ASSERT_EQ(release.files.size(), 2u);
    EXPECT_EQ(release.files[1].name, "sample.xm");
    EXPECT_EQ(release.files[1].source, dir.file("tune.xm"));
    // A music path that does not exist is named too.
    qx::Release other;
    EXPECT_FALSE(qx::releaseAddDemo(&other, dir.file("sample.dpk"), dir.file("gone.xm"), &error));
    EXPECT_NE(error.find("gone.xm"), std::string::npos) << error;
}

TEST(ReleaseFiles, BadNamesAndUnreadableSourcesWriteNothing) {
    TempDir dir, out;
    const struct {
        const char* top;
        const char* name;
        const char* source;
        const char* said;
    } cases[] = {
        {"demo", "../escape", "", "\"../escape\""},
        {"demo", "/etc/passwd", "", "\"/etc/passwd\""},
        {"demo", "a//b", "", "\"a//b\""},
        {"de/mo", "a", "", "\"de/mo\""},
        {"", "a", "", "top folder"},
        {"demo", "a", "/nonexistent/file", "/nonexistent/file"},
    };
    for (const auto& c : cases) {
        qx::Release release;
        release.top = c.top;
        // An empty source picks a text entry, so the cases about names do not depend on a file on
        // disk.
        if (c.source[0])
            qx::releaseAddFile(&release, c.name, c.source, false);
        else
            qx::releaseAddText(&release, c.name, "x", false);
        std::string error;
        EXPECT_FALSE(qx::releaseWrite(release, qx::kReleaseZip, out.file("bad.zip"), &error)) << c.name;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_FALSE(fileExists(out.file("bad.zip"))) << c.name;
    }
    qx::Release twice;
    twice.top = "demo";
    // Adding the same name again is accepted without complaint; releaseWrite is where the
    // duplicate is refused.
    qx::releaseAddText(&twice, "a", "1", false);
    qx::releaseAddText(&twice, "a", "2", false);
    std::string error;
    EXPECT_FALSE(qx::releaseWrite(twice, qx::kReleaseTarGz, out.file("bad.tar.gz"), &error));
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
    std::string listing;
    // All the writes above went to this folder, and -A lists dot files too, so a partial or
    // temporary file left by one of them would show up here.
    runCommand("ls -A " + shellQuoted(out.path), &listing);
    EXPECT_EQ(listing, "");
}
