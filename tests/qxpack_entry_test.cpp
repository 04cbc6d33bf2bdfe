// qxpack entry: one archive a party can take. The Linux archive made from a player folder
// (this build's player with a lib/ folder, standing in for the portable player) lists as one
// top folder, unpacks, and its player plays the sample to its benchmark line; the music is
// found where the player finds it or taken from --music; what cannot be made is refused.
#include <sys/stat.h>

#include "test_support.h"

namespace {

int qxpack(const std::string& args, std::string* output) {
    return runCommand(shellQuoted(binaryPath("qxpack")) + " " + args, output, true);
}

// A portable player's folder: qxplayer and lib/ with one library the player links.
void writePlayers(const TempDir& dir) {
    std::string output;
    ASSERT_EQ(runCommand("mkdir -p " + shellQuoted(dir.file("qxplayer-linux-x64/lib")) + " && cp " +
                             shellQuoted(binaryPath("qxplayer")) + " " + shellQuoted(dir.file("qxplayer-linux-x64/")) +
                             " && cp -L \"$(ldd " + shellQuoted(binaryPath("qxplayer")) +
                             " | awk '/libmodplug/ { print $3 }')\" " + shellQuoted(dir.file("qxplayer-linux-x64/lib/")),
                         &output, true),
              0)
        << output;
}

std::string sample(const char* name) { return binaryPath(std::string("demo/") + name); }

}   // namespace

TEST(QxpackEntry, TheLinuxArchiveHoldsOneFolderAndPlaysTheSample) {
    TempDir players, out;
    writePlayers(players);
    std::string output;
    ASSERT_EQ(qxpack("entry " + shellQuoted(sample("sample.dpk")) + " --players " + shellQuoted(players.path) +
                         " --linux " + shellQuoted(out.file("sample-party.tar.gz")),
                     &output),
              0)
        << output;
    std::string listing;
    ASSERT_EQ(runCommand("tar tzf " + shellQuoted(out.file("sample-party.tar.gz")), &listing, true), 0) << listing;
    EXPECT_EQ(sortedLines(listing),
              (std::vector<std::string>{"sample-party/", "sample-party/README.txt", "sample-party/lib/",
                                        "sample-party/lib/libmodplug.so.1", "sample-party/qxplayer",
                                        "sample-party/sample.dpk", "sample-party/sample.xm"}));
    ASSERT_EQ(runCommand("cd " + shellQuoted(out.path) + " && tar xzf sample-party.tar.gz", &listing, true), 0);
    const std::string top = out.file("sample-party");
    EXPECT_EQ(readFileBytes(top + "/qxplayer"), readFileBytes(binaryPath("qxplayer")));
    EXPECT_EQ(readFileBytes(top + "/sample.xm"), readFileBytes(sample("sample.xm")));
    const Bytes readme = readFileBytes(top + "/README.txt");
    const std::string text(readme.begin(), readme.end());
    for (const char* said : {"./qxplayer", "--no-launcher --fullscreen --size 1920x1080 --aspect 16:9", "Escape",
                             "--no-music", "sample.xm", "SDL_AUDIODRIVER"})
        EXPECT_NE(text.find(said), std::string::npos) << said << "\n" << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);

    // Played from its own folder, as a party would: no launcher, music to SDL's disk device as
    // fast as it can be made, so the demo clock races to the end.
    // The X server is the harness's own (its display number chosen by Xvfb itself).
    TempDir control;
    std::string run;
    const int status = runCommand(
        "bash -c 'C=$0; fail() { echo \"$*\"; exit 1; }; . \"$1\"; xvfb_start 1024x768x24; cd \"$2\" && "
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=\"$3\" SDL_DISKAUDIODELAY=0 timeout -s KILL 300 ./qxplayer "
        "--no-launcher --windowed --size 320x240 2>/dev/null; s=$?; xvfb_stop; exit $s' " +
            shellQuoted(control.path) + " " + shellQuoted(harnessScript("xvfb.sh")) + " " + shellQuoted(top) + " " +
            shellQuoted(out.file("audio.raw")),
        &run);
    EXPECT_EQ(status, 0) << run;
    EXPECT_NE(run.find("Found sample.dpk."), std::string::npos) << run;
    EXPECT_NE(run.find("Benchmark result: "), std::string::npos) << run;
}

TEST(QxpackEntry, MusicIsTakenFromMusicOrFromWhereThePlayerFindsIt) {
    TempDir players, demo, out;
    writePlayers(players);
    // The music in the package's music/ folder is found there and shipped beside the package.
    ASSERT_EQ(mkdir(demo.file("music").c_str(), 0755), 0);
    writeFileBytes(demo.file("party.dpk"), readFileBytes(sample("sample.dpk")));
    writeFileBytes(demo.file("music/sample.xm"), readFileBytes(sample("sample.xm")));
    std::string output, listing;
    ASSERT_EQ(qxpack("entry " + shellQuoted(demo.file("party.dpk")) + " --players " +
                         shellQuoted(players.file("qxplayer-linux-x64")) + " --linux " + shellQuoted(out.file("a.tgz")),
                     &output),
              0)
        << output;
    ASSERT_EQ(runCommand("tar tzf " + shellQuoted(out.file("a.tgz")) + " | grep -v /lib/", &listing), 0);
    EXPECT_EQ(sortedLines(listing), (std::vector<std::string>{"a/", "a/README.txt", "a/party.dpk",
                                                             "a/qxplayer", "a/sample.xm"}));
    // Without it a missing music is named; --music supplies it under the name the demo uses.
    ASSERT_EQ(std::rename(demo.file("music/sample.xm").c_str(), demo.file("tune.xm").c_str()), 0);
    EXPECT_EQ(qxpack("entry " + shellQuoted(demo.file("party.dpk")) + " --players " + shellQuoted(players.path) +
                         " --linux " + shellQuoted(out.file("b.tar.gz")),
                     &output),
              1);
    EXPECT_NE(output.find("\"sample.xm\""), std::string::npos) << output;
    EXPECT_FALSE(fileExists(out.file("b.tar.gz")));
    ASSERT_EQ(qxpack("entry " + shellQuoted(demo.file("party.dpk")) + " --music " + shellQuoted(demo.file("tune.xm")) +
                         " --players " + shellQuoted(players.path) + " --linux " + shellQuoted(out.file("b.tar.gz")),
                     &output),
              0)
        << output;
    ASSERT_EQ(runCommand("cd " + shellQuoted(out.path) + " && tar xzf b.tar.gz", &listing, true), 0);
    EXPECT_EQ(readFileBytes(out.file("b/sample.xm")), readFileBytes(sample("sample.xm")));
}

TEST(QxpackEntry, WhatCannotBeMadeIsRefused) {
    TempDir players, empty, out;
    writePlayers(players);
    const std::string pkg = shellQuoted(sample("sample.dpk"));
    const std::string from = " --players " + shellQuoted(players.path);
    const struct {
        std::string args;
        int status;
        const char* said;
    } cases[] = {
        {"entry " + pkg, 2, "--windows OUT.zip or --linux OUT.tar.gz"},
        {"entry " + pkg + from + " --linux " + out.file("x.zip"), 2, "writes a .tar.gz"},
        {"entry " + pkg + from + " --windows " + out.file("x.tar.gz"), 2, "writes a .zip"},
        {"entry " + pkg + from + " --linux " + out.file("x.tgz") + " --windows " + out.file("x.zip"), 2, "one archive"},
        {"entry " + pkg + " --players " + shellQuoted(empty.path) + " --linux " + out.file("x.tgz"), 1,
         "no Linux (x86-64) player (qxplayer with its lib/ folder) found"},
        {"entry " + pkg + from + " --windows " + out.file("x.zip"), 1, "no Windows (64-bit) player (qxplayer.exe)"},
        {"entry " + pkg + from + " --tools --linux " + out.file("x.tgz"), 1, "--tools: no qxpack beside the player"},
        {"entry " + shellQuoted(empty.file("none.dpk")) + from + " --linux " + out.file("x.tgz"), 1, "none.dpk"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(qxpack(c.args, &output), c.status) << c.args << "\n" << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << c.args << "\n" << output;
    }
    std::string listing;
    runCommand("ls -A " + shellQuoted(out.path), &listing);
    EXPECT_EQ(listing, "");
}
