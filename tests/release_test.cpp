// The Linux release: `cmake --install` lays out bin/, share/man/man1/, share/doc/qxplayer/ and
// share/qxplayer/; CPack makes a .tar.gz of that tree and a .deb that lintian passes without
// errors, warnings or overrides, and that dpkg installs on this machine, whose programs (the
// player included) answer, whose manual pages man finds and whose sample demo renders.
//
// The .deb test installs the package system-wide (it needs root) and removes it again unless
// it was installed before the test.
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "test_support.h"

namespace {

// Every file the install tree holds, relative to its root, sorted.
const std::vector<std::string> kInstalledFiles = {
    "bin/qxpack",
    "bin/qxplayer",
    "bin/qxrender",
    "share/doc/qxplayer/changelog.gz",
    "share/doc/qxplayer/copyright",
    "share/man/man1/qxpack.1.gz",
    "share/man/man1/qxplayer.1.gz",
    "share/man/man1/qxrender.1.gz",
    "share/qxplayer/README.md",
    "share/qxplayer/authoring.md",
    "share/qxplayer/capture.md",
    "share/qxplayer/party.md",
    "share/qxplayer/sample-demo.md",
    "share/qxplayer/sample.dpk",
    "share/qxplayer/sample.xm",
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) result.push_back(line);
    return result;
}

// Runs CPack with one generator into dir; the path of the file it made, or empty.
std::string cpackMake(const TempDir& dir, const std::string& generator, const std::string& suffix) {
    std::string output;
    const int status = runCommand("cpack -G " + generator + " -B '" + dir.path + "' --config '" +
                                      std::string(QX_BINARY_DIR) + "/CPackConfig.cmake'",
                                  &output, true);
    EXPECT_EQ(status, 0) << output;
    std::string listing;
    runCommand("ls '" + dir.path + "' | grep '" + suffix + "$'", &listing);
    const std::vector<std::string> made = lines(listing);
    return made.size() == 1 ? dir.file(made[0]) : std::string();
}

// The sample frame at time 2000, 320 x 240, drawn by a qxrender binary.
Bytes renderSample(const std::string& qxrender, const std::string& sample, const TempDir& dir,
                   const std::string& name) {
    std::string output;
    const int status = runCommand(
        "'" + qxrender + "' --size 320x240 --time 2000 --out '" + dir.file(name) + "' '" + sample + "'", &output, true);
    EXPECT_EQ(status, 0) << qxrender << ": " << output;
    return readFileBytes(dir.file(name));
}

bool debInstalled() {
    std::string status;
    runCommand("dpkg-query -W -f='${Status}' qxplayer 2>/dev/null", &status);
    return status == "install ok installed";
}

}   // namespace

TEST(Release, InstallLaysOutProgramsManualPagesAndTheSample) {
    TempDir root;
    std::string output;
    ASSERT_EQ(
        runCommand("cmake --install '" + std::string(QX_BINARY_DIR) + "' --prefix '" + root.path + "'", &output, true),
        0)
        << output;
    std::string listing;
    runCommand("cd '" + root.path + "' && find . -type f | sed 's|^\\./||' | LC_ALL=C sort", &listing);
    EXPECT_EQ(lines(listing), kInstalledFiles);
    // The installed programs run from there.
    ASSERT_EQ(runCommand("'" + root.file("bin/qxpack") + "' --version", &output), 0);
    EXPECT_EQ(output, "qxpack 0.256\n");
    // The player answers without a display.
    ASSERT_EQ(runCommand("env -u DISPLAY '" + root.file("bin/qxplayer") + "' --version", &output), 0);
    EXPECT_EQ(output, "qxplayer 0.256\n");
    EXPECT_EQ(readFileBytes(root.file("share/qxplayer/sample.dpk")), readFileBytes(binaryPath("demo/sample.dpk")));
}

TEST(Release, TheTarballHoldsTheInstallTree) {
    TempDir dir;
    const std::string tarball = cpackMake(dir, "TGZ", ".tar.gz");
    ASSERT_FALSE(tarball.empty());
    std::string listing;
    ASSERT_EQ(runCommand("tar tzf '" + tarball + "' | grep -v '/$' | cut -d/ -f2- | LC_ALL=C sort", &listing), 0);
    EXPECT_EQ(lines(listing), kInstalledFiles);
}

TEST(Release, TheDebPassesLintian) {
    TempDir dir;
    const std::string deb = cpackMake(dir, "DEB", ".deb");
    ASSERT_FALSE(deb.empty());
    std::string contents;
    ASSERT_EQ(runCommand("dpkg-deb -c '" + deb + "'", &contents), 0);
    EXPECT_EQ(contents.find("lintian/overrides"), std::string::npos) << "the package overrides lintian";
    for (const char* file : {"./usr/share/doc/qxplayer/copyright", "./usr/share/man/man1/qxplayer.1.gz",
                             "./usr/share/qxplayer/capture.md"})
        EXPECT_NE(contents.find(file), std::string::npos) << file;
    std::string output;
    const int status = runCommand("lintian --tag-display-limit 0 '" + deb + "' 2>&1 | grep -v 'root privileges'",
                                  &output);
    EXPECT_EQ(output, "") << "lintian finds:\n" << output;
    EXPECT_EQ(status, 1) << "grep finds no line";
}

TEST(Release, TheDebInstallsAndItsProgramsAnswer) {
    ASSERT_EQ(geteuid(), 0u) << "installing the .deb needs root";
    TempDir dir;
    const std::string deb = cpackMake(dir, "DEB", ".deb");
    ASSERT_FALSE(deb.empty());
    const bool installed_before = debInstalled();
    std::string output;
    // dpkg waits for no one: retry while another package manager holds its lock.
    const int status = runCommand("for i in $(seq 60); do dpkg -i '" + deb + "' >" + dir.file("dpkg.log") +
                                      " 2>&1 && exit 0; grep -q lock " + dir.file("dpkg.log") +
                                      " || break; sleep 2; done; cat " + dir.file("dpkg.log") + "; exit 1",
                                  &output, true);
    ASSERT_EQ(status, 0) << output;
    EXPECT_TRUE(debInstalled());

    struct Case {
        std::string command;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"qxpack --version", "qxpack 0.256\n"},
        {"qxrender --version", "qxrender (Quendrix Engine v0.256)\n"},
        {"command -v qxplayer", "/usr/bin/qxplayer\n"},
        {"qxplayer --version", "qxplayer 0.256\n"},
        {"man -w qxpack", "/usr/share/man/man1/qxpack.1.gz\n"},
        {"man -w qxrender", "/usr/share/man/man1/qxrender.1.gz\n"},
        {"man -w qxplayer", "/usr/share/man/man1/qxplayer.1.gz\n"},
    };
    for (const Case& c : cases) {
        std::string answer;
        EXPECT_EQ(runCommand("PATH=/usr/bin:/bin " + c.command, &answer, true), 0) << c.command;
        EXPECT_EQ(answer, c.answer) << c.command;
    }
    // The installed sample renders with the installed renderer as with the build's.
    const Bytes installed = renderSample("/usr/bin/qxrender", "/usr/share/qxplayer/sample.dpk", dir, "installed.png");
    EXPECT_FALSE(installed.empty());
    EXPECT_EQ(installed, renderSample(binaryPath("qxrender"), binaryPath("demo/sample.dpk"), dir, "built.png"));

    if (!installed_before) {
        EXPECT_EQ(runCommand("dpkg -r qxplayer", &output, true), 0) << output;
        EXPECT_FALSE(debInstalled());
        EXPECT_NE(access("/usr/bin/qxpack", F_OK), 0);
    }
}
