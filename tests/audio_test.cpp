// Music output through SDL's disk audio driver: the bytes the device receives are the
// decoders' output, the file is looked up bare and under "music/", and failures fall back to
// the tick clock.
#include <SDL.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "test_media.h"
#include "test_support.h"

using namespace qx;

namespace {

// A four-channel ProTracker module: one looped square-wave sample, one note on row 0 of
// the only pattern, so the music is audible from its first frame.
Bytes makeModule() { return moduleOneNote("qx test"); }

// A WAV of two sine tones, then Ogg Vorbis through oggenc.
bool makeOgg(const TempDir& dir, const std::string& path) {
    const Bytes wav = wavStereo(44100 * 3 / 2, [](int i) {
        return std::make_pair(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (i + 1) / 44100.0)),
                              static_cast<int16_t>(8000 * std::sin(2 * M_PI * 660 * (i + 1) / 44100.0)));
    });
    return oggEncode(wav, dir.file("tone.wav"), path, 2);
}

bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// What the device received after the silence it wrote while paused, in whole buffers.
Bytes receivedAfterSilence(const std::string& device_file) {
    Bytes received = readFileBytes(device_file);
    size_t skip = 0;
    while (skip + kDeviceBufferBytes <= received.size() && allZero(&received[skip], kDeviceBufferBytes))
        skip += kDeviceBufferBytes;
    received.erase(received.begin(), received.begin() + static_cast<long>(skip));
    received.resize(received.size() / kDeviceBufferBytes * kDeviceBufferBytes);
    return received;
}

// libmodplug keeps mixer state (the reverb's delay lines) from one module to the next within
// a process, so the module comparisons play and decode each in a fresh process: the helper
// qxaudiochild, run with the environment given. Empty when it did what it was asked, else
// what it said.
std::string runChild(const std::string& env, const std::string& arguments) {
    std::string output;
    const int status = runCommand(env + " " + shellQuoted(binaryPath("qxaudiochild")) + " " + arguments, &output, true);
    return status == 0 ? std::string() : output;
}

class AudioTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string device_file;
    char old_cwd[4096] = {0};

    void SetUp() override {
        device_file = dir.file("device.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_TIMER), 0) << SDL_GetError();
    }
    void TearDown() override {
        audioClose();
        SDL_Quit();
        EXPECT_EQ(chdir(old_cwd), 0);
    }

    MusicResult open(const char* file, int music_switch = 1) {
        TiXmlElement music("music");
        if (file) music.SetAttribute("file", file);
        return openMusic(&music, music_switch);
    }

    // Lets the device take at least `buffers` buffers, checks the published pair, closes the
    // device and returns what it received after the silence it wrote while paused.
    Bytes playedBuffers(size_t buffers) {
        for (int waited = 0; audioSyncBytesTotal() < buffers * kDeviceBufferBytes && waited < 20000; waited += 2)
            SDL_Delay(2);
        const uint32_t total = audioSyncBytesTotal();
        const AudioSyncSnapshot sync = audioSyncRead();
        EXPECT_GE(total, buffers * kDeviceBufferBytes);
        EXPECT_EQ(sync.bytes_before % kDeviceBufferBytes, 0u);
        EXPECT_GE(sync.bytes_before + kDeviceBufferBytes, total > kDeviceBufferBytes ? total - kDeviceBufferBytes : 0);
        EXPECT_NE(sync.callback_ticks, 0u);
        audioClose();
        const Bytes received = receivedAfterSilence(device_file);
        EXPECT_GE(received.size(), buffers * kDeviceBufferBytes);
        return received;
    }

    // The device received, buffer for buffer, what libmodplug renders for song.mod with the
    // player's settings in a fresh process.
    void expectFreshModuleOutput(const Bytes& received) {
        ASSERT_EQ(runChild("", "decode-module song.mod " + std::to_string(received.size() / kDeviceBufferBytes) + " " +
                                   shellQuoted(dir.file("expected.raw"))),
                  "");
        const Bytes expected = readFileBytes(dir.file("expected.raw"));
        ASSERT_EQ(received.size(), expected.size());
        EXPECT_FALSE(allZero(expected.data(), kDeviceBufferBytes));
        EXPECT_TRUE(received == expected);
    }
};

}   // namespace

TEST_F(AudioTest, StarvedOfCpuTheClockNeverGoesBackAndTheDeviceGetsTheDecoderOutput) {
    // Real time: the disk device takes a buffer every 186 ms, about three seconds in all.
    writeFileBytes(dir.file("song.mod"), makeModule());
    const std::string device =
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=186 SDL_DISKAUDIOFILE=" + shellQuoted(device_file);
    EXPECT_EQ(runChild(device, "play-starved song.mod 16"), "");
    const Bytes received = receivedAfterSilence(device_file);
    ASSERT_GE(received.size(), 16 * kDeviceBufferBytes);

    // Every buffer the starved callback handed over is the decoder's next one: nothing skipped,
    // repeated or left unwritten.
    expectFreshModuleOutput(received);
}

TEST_F(AudioTest, ModuleBytesAreLibmodplugOutput) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    const std::string device =
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=" + shellQuoted(device_file);
    ASSERT_EQ(runChild(device, "play song.mod 6"), "");
    const Bytes received = receivedAfterSilence(device_file);
    ASSERT_GE(received.size(), 6 * kDeviceBufferBytes);

    expectFreshModuleOutput(received);
}

TEST_F(AudioTest, OggVorbisBytesAreStbVorbisOutput) {
    const std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(makeOgg(dir, path)) << "oggenc (vorbis-tools) is needed to make the fixture";
    ASSERT_EQ(open("tone.ogg"), kMusicStarted);
    EXPECT_EQ(audioMusicKind(), kMusicOggVorbis);
    // 1.5 s of music is 8.07 buffers: the last ones carry the end and then silence.
    const Bytes received = playedBuffers(12);
    const Bytes expected = vorbisDecode(path, received.size() / kDeviceBufferBytes);
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(allZero(&received[10 * kDeviceBufferBytes], 2 * kDeviceBufferBytes));
}

TEST_F(AudioTest, MusicIsFoundUnderTheMusicDirectory) {
    ASSERT_EQ(system(("mkdir -p '" + dir.file("music") + "'").c_str()), 0);
    writeFileBytes(dir.file("music/only-here.mod"), makeModule());
    ASSERT_EQ(open("only-here.mod"), kMusicStarted);
    EXPECT_EQ(audioMusicKind(), kMusicModule);
    playedBuffers(2);
}

TEST_F(AudioTest, TheBareNameWinsOverTheMusicDirectory) {
    ASSERT_EQ(system(("mkdir -p '" + dir.file("music") + "'").c_str()), 0);
    writeFileBytes(dir.file("song.mod"), makeModule());
    writeFileBytes(dir.file("music/song.mod"), bytesOf("not a module at all"));
    EXPECT_EQ(open("song.mod"), kMusicStarted);
}

TEST_F(AudioTest, AMissingFileIsReportedAndLeavesTheTickClock) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(open("nothere.xm"), kMusicNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: cannot open nothere.xm!\n");
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);   // no device was opened
}

TEST_F(AudioTest, NoMusicWithoutTheSwitchOrTheFileAttribute) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    testing::internal::CaptureStdout();
    EXPECT_EQ(open("song.mod", -1), kMusicNone);
    EXPECT_EQ(open(nullptr), kMusicNone);
    EXPECT_EQ(openMusic(nullptr, 1), kMusicNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);
}

TEST_F(AudioTest, AFileNeitherDecoderAcceptsIsReportedAndNotPlayed) {
    // "Ogg" decides the decoder whatever the name; anything else goes to libmodplug.
    writeFileBytes(dir.file("fake.ogg"), bytesOf("OggS but nothing of a stream follows"));
    writeFileBytes(dir.file("noise.xm"), Bytes(3000, 0x5A));
    writeFileBytes(dir.file("empty.mod"), Bytes());
    testing::internal::CaptureStdout();
    EXPECT_EQ(open("fake.ogg"), kMusicNone);
    EXPECT_EQ(open("noise.xm"), kMusicNone);
    EXPECT_EQ(open("empty.mod"), kMusicNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: cannot play fake.ogg!\nError: cannot play noise.xm!\nError: cannot play empty.mod!\n");
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);
}

TEST_F(AudioTest, AnOggStreamNamedLikeAModuleIsDecodedAsVorbis) {
    const std::string path = dir.file("looks-like.mod");
    ASSERT_TRUE(makeOgg(dir, path));
    ASSERT_EQ(open("looks-like.mod"), kMusicStarted);
    EXPECT_EQ(audioMusicKind(), kMusicOggVorbis);
}

TEST_F(AudioTest, ADeviceThatCannotOpenIsFatal) {
    audioClose();
    SDL_Quit();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    writeFileBytes(dir.file("song.mod"), makeModule());
    testing::internal::CaptureStderr();
    EXPECT_EQ(open("song.mod"), kMusicFatal);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Couldn't open audio: ", 0), 0u) << err;
}

// What the fuzzer found: the fuzz corpus's Ogg Vorbis seed (written by fuzz/make_corpus.py) with
// three bytes changed, so that stb_vorbis sets up a sparse codebook and then refuses the stream.
// The decoder loses that codebook's lengths when it refuses a stream there; it works in a block
// of the player's, so nothing is lost (the sanitized run's leak check would see it).
TEST_F(AudioTest, AnOggStreamRefusedHalfwayThroughItsSetupIsNotPlayed) {
    Bytes ogg = readFileBytes(std::string(QX_SOURCE_DIR) + "/fuzz/corpus/fuzz_music/tone.ogg");
    ASSERT_EQ(ogg.size(), 4334u);
    const struct {
        size_t at;
        uint8_t was, becomes;
    } changes[] = {{2059, 0, 1}, {2060, 0, 2}, {4252, '6', '3'}};
    for (const auto& change : changes) {
        ASSERT_EQ(ogg[change.at], change.was) << "the seed is not the one the fuzzer changed";
        ogg[change.at] = change.becomes;
    }
    writeFileBytes(dir.file("fuzzed.ogg"), ogg);
    testing::internal::CaptureStdout();
    EXPECT_EQ(open("fuzzed.ogg"), kMusicNone);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: cannot play fuzzed.ogg!\n");
    // The seed itself plays.
    writeFileBytes(dir.file("seed.ogg"),
                   readFileBytes(std::string(QX_SOURCE_DIR) + "/fuzz/corpus/fuzz_music/tone.ogg"));
    EXPECT_EQ(open("seed.ogg"), kMusicStarted);
}

// A comment header whose lengths run past its packet never reaches stb_vorbis, which would
// allocate and fill each length it reads (2 GB for a 4 KB file): the seed with its vendor
// length, then its comment count, then its first comment's length made too large.
TEST_F(AudioTest, AnOggCommentHeaderWhoseLengthsRunPastItsPacketIsRefused) {
    const Bytes seed = readFileBytes(std::string(QX_SOURCE_DIR) + "/fuzz/corpus/fuzz_music/tone.ogg");
    // The first page holds the identification packet in one segment; the comment packet starts
    // the second page, after its 27-byte header and segment table.
    ASSERT_EQ(std::memcmp(&seed[0], "OggS", 4), 0);
    ASSERT_EQ(seed[26], 1);
    const size_t second_page = 27 + 1 + seed[27];
    ASSERT_EQ(std::memcmp(&seed[second_page], "OggS", 4), 0) << "the seed is not laid out as expected";
    const size_t comment = second_page + 27 + seed[second_page + 26];
    ASSERT_EQ(std::memcmp(&seed[comment], "\x03vorbis", 7), 0);
    const uint32_t vendor = seed[comment + 7] | (seed[comment + 8] << 8);
    const size_t count_at = comment + 11 + vendor;
    struct Case {
        const char* what;
        size_t at;
    };
    const Case cases[] = {
        {"vendor length", comment + 7}, {"comment count", count_at}, {"first comment length", count_at + 4}};
    for (const Case& c : cases) {
        Bytes ogg = seed;
        ogg[c.at] = ogg[c.at + 1] = ogg[c.at + 2] = 0xFF;
        ogg[c.at + 3] = 0x7F;
        writeFileBytes(dir.file("long.ogg"), ogg);
        testing::internal::CaptureStdout();
        EXPECT_EQ(open("long.ogg"), kMusicNone) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: cannot play long.ogg!\n") << c.what;
    }
}

namespace {

// Where the n-th packet (from 0) of an Ogg file starts, walking its pages' segment tables.
size_t oggPacketStart(const Bytes& ogg, int wanted) {
    int packet = 0;
    bool at_packet_start = true;
    for (size_t page = 0; page + 27 <= ogg.size();) {
        const size_t segments = ogg[page + 26];
        size_t at = page + 27 + segments;
        for (size_t k = 0; k < segments; ++k) {
            if (at_packet_start && packet == wanted) return at;
            at_packet_start = ogg[page + 27 + k] < 255;
            if (at_packet_start) ++packet;
            at += ogg[page + 27 + k];
        }
        page = at;
    }
    return 0;
}

}   // namespace

// What the fuzzer found: an Ogg file whose last page ends 2246 bytes early, in the middle of a
// setup header whose codebooks state millions of entries (stb_vorbis reads zeros past the end:
// 3 s and 230 MB before it refused the stream).
const Bytes kFuzzedOggSetup = {
    0x4f, 0x67, 0x67, 0x53, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x39, 0xff, 0xeb, 0x91, 0x01, 0x1e, 0x01, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73, 0x00, 0x00, 0x00,
    0x00, 0x02, 0x44, 0xac, 0x00, 0x00, 0x77, 0x00, 0x00, 0x00, 0xc8, 0xaf, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc9,
    0x01, 0x4f, 0x67, 0x67, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0xbb, 0x40, 0x13, 0x39, 0x10, 0x44, 0xff, 0x2d, 0x00, 0x00, 0x00, 0x0d, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xc5, 0x03, 0x76, 0x6f, 0x72, 0x62, 0x69, 0x73, 0x34, 0x00, 0x00, 0x00, 0x58, 0x69,
    0x70, 0x68, 0x2e, 0x4f, 0x72, 0x67, 0x20, 0x6c, 0x69, 0x62, 0x56, 0x6f, 0x72, 0x62, 0x69, 0x73, 0x20, 0x49, 0x20,
    0x32, 0x30, 0x32, 0x30, 0x30, 0x37, 0x30, 0x34, 0x20, 0x28, 0x52, 0x65, 0x64, 0x75, 0x63, 0x69, 0x6e, 0x67, 0x20,
    0x45, 0x6e, 0x76, 0x69, 0x72, 0x6f, 0x6e, 0x6d, 0x65, 0x6e, 0x74, 0x29, 0x00, 0x00, 0x00, 0x00, 0x01, 0x05, 0x76,
    0x6f, 0x72, 0x62, 0x69, 0x73, 0x21, 0x42, 0x43, 0x56, 0x01, 0x00, 0x00, 0x01, 0x00, 0x14, 0x63, 0x56, 0x29, 0x66,
    0x99, 0x52, 0x92, 0x5b, 0x8a, 0x19, 0x73, 0x98, 0x31, 0x67, 0x19, 0x63, 0xd4, 0x5a, 0x8a, 0x25, 0x84, 0x14, 0x42,
    0x28, 0xa5, 0x73, 0x56, 0x5b, 0xab, 0x29, 0xb5, 0x9a, 0x5a, 0xca, 0xb9, 0xc5, 0x9c, 0x73, 0xce, 0x95, 0x62, 0x52,
    0x29, 0x45, 0x99, 0x52, 0x50, 0x5b, 0x8a, 0x19, 0x63, 0x52, 0x29, 0x06, 0x19, 0x53, 0x12, 0x5b, 0x69, 0x21, 0x84,
    0x14, 0x42, 0x07, 0xa1, 0x73, 0x12, 0x5b, 0x69, 0xad, 0xa5, 0xd8, 0x5a, 0x6a, 0x39, 0xb6, 0x9c, 0x73, 0xad, 0x95,
    0x52, 0x4e, 0x29, 0xa4, 0x18, 0x53, 0x88, 0x4a, 0xe8, 0x98, 0x52, 0x4c, 0x29, 0xa4, 0x18, 0x53, 0x8a, 0x4a, 0xe8,
    0x9c, 0x73, 0xd0, 0x39, 0xe6, 0x9c, 0x53, 0x8c, 0x4a, 0x08, 0x35, 0x95, 0x5a, 0x53, 0xc9, 0x31, 0x85, 0x94, 0x5b,
    0x4b, 0x29, 0x74, 0x4e, 0x42, 0x07, 0xa9, 0x84, 0xce, 0x52, 0x4b, 0xb1, 0x74, 0x90, 0x4a, 0x07, 0x25, 0x74, 0x50,
    0x3a, 0x6b, 0x39, 0x95, 0x12, 0x53, 0x29, 0x9d, 0x63, 0x56, 0x42, 0x6a, 0xb9, 0xa5, 0x1c, 0x53, 0xca, 0xad, 0xa6,
    0x98, 0x73, 0x8c, 0x81, 0xd0, 0x90, 0x55, 0x00, 0x00, 0x01, 0x00, 0xc0, 0x40, 0x10, 0x1a, 0xb2, 0x0a, 0x00, 0x50,
    0x00, 0x00, 0x10, 0x86, 0xa1, 0x28, 0x8a, 0x02, 0x84, 0x86, 0xac, 0x02, 0xef, 0xbd, 0xf7, 0xde, 0x7b, 0xef, 0xbd,
    0xf7, 0xde, 0x7b, 0xef, 0xbd, 0xf7, 0xde, 0x7b, 0xef, 0xbd, 0xf7, 0xde, 0x7b, 0xef, 0x81, 0xd4, 0x90, 0x4f, 0x67,
    0x67, 0x53, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x7f, 0xfe, 0xc4, 0x6d, 0x01, 0xe8, 0x00, 0x39, 0xff, 0xeb, 0x91, 0x01, 0x1e, 0x01, 0x76, 0x6f, 0x72,
    0x62, 0x69, 0x73, 0x00, 0x00, 0x00, 0x00, 0x02, 0x44, 0xac, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc8, 0xaf, 0x00,
    0x00, 0x55, 0x00, 0x00, 0x10, 0x00, 0x00, 0x61, 0x18, 0x36, 0x88, 0x71, 0xc7, 0xa4, 0xf7, 0xda, 0x7b,
};

// The setup header never reaches stb_vorbis when it is cut short or its codebooks state more
// entries than its packet holds or more than a million in all: stb_vorbis would build tables for
// every entry it is told of. The first codebook's entry count is the 24 bits at byte 13.
TEST_F(AudioTest, AnOggSetupHeaderWhoseCodebooksRunPastItsPacketIsRefused) {
    const Bytes seed = readFileBytes(std::string(QX_SOURCE_DIR) + "/fuzz/corpus/fuzz_music/tone.ogg");
    const size_t setup = oggPacketStart(seed, 2);
    ASSERT_NE(setup, 0u);
    ASSERT_EQ(std::memcmp(&seed[setup], "\x05vorbis", 7), 0) << "the seed is not laid out as expected";
    ASSERT_EQ(std::memcmp(&seed[setup + 8], "BCV", 3), 0);
    auto withEntries = [&seed, setup](uint32_t entries) {
        Bytes ogg = seed;
        ogg[setup + 13] = uint8_t(entries);
        ogg[setup + 14] = uint8_t(entries >> 8);
        ogg[setup + 15] = uint8_t(entries >> 16);
        return ogg;
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {{"the input the fuzzer found", kFuzzedOggSetup},
                          {"entries whose lengths run past the packet", withEntries(0x0FFFFF)},
                          {"more entries than the bound", withEntries(0xFFFFFF)}};
    for (const Case& c : cases) {
        writeFileBytes(dir.file("books.ogg"), c.file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(open("books.ogg"), kMusicNone) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: cannot play books.ogg!\n") << c.what;
        EXPECT_EQ(runChild("", "refuse-within-memory " + shellQuoted(dir.file("books.ogg"))), "") << c.what;
    }
}

TEST_F(AudioTest, CountersRestartAtZeroWhenPlaybackStarts) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    ASSERT_EQ(open("song.mod"), kMusicStarted);
    playedBuffers(3);
    audioSyncResetBytes();
    EXPECT_EQ(audioSyncBytesTotal(), 0u);
    EXPECT_EQ(audioSyncRead().bytes_before, 0u);
}

// Offline decoding: a MusicStream gives the bytes the player's device gets, also for a module
// opened after another one has played in the same process.
TEST_F(AudioTest, AStreamDecodesWhatAFreshProcessDecodes) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    ASSERT_EQ(runChild("", "decode-module song.mod 6 " + shellQuoted(dir.file("expected.raw"))), "");
    const Bytes expected = readFileBytes(dir.file("expected.raw"));

    // Leave the mixer's filters full of another module's sound first.
    ASSERT_EQ(open("song.mod"), kMusicStarted);
    playedBuffers(3);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::string why;
        MusicStream* stream = musicStreamOpen("song.mod", &why);
        ASSERT_NE(stream, nullptr) << why;
        EXPECT_EQ(musicStreamKind(stream), kMusicModule);
        EXPECT_NE(musicStreamModule(stream), nullptr);
        Bytes decoded(expected.size(), 0);
        for (size_t at = 0; at < decoded.size(); at += kDeviceBufferBytes)
            EXPECT_EQ(musicStreamRead(stream, &decoded[at], kDeviceBufferBytes), kDeviceBufferBytes);
        musicStreamClose(stream);
        EXPECT_TRUE(decoded == expected);
    }
}

TEST_F(AudioTest, AStreamDecodesOggVorbisAndShortensAtTheEnd) {
    const std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(makeOgg(dir, path));
    const Bytes expected = vorbisDecode(path, 9);
    std::string why;
    MusicStream* stream = musicStreamOpen(path.c_str(), &why);
    ASSERT_NE(stream, nullptr) << why;
    EXPECT_EQ(musicStreamKind(stream), kMusicOggVorbis);
    EXPECT_EQ(musicStreamModule(stream), nullptr);
    MusicPosition position{};
    EXPECT_FALSE(musicStreamPosition(stream, &position));
    Bytes decoded(expected.size(), 0);
    uint32_t total = 0;
    for (size_t at = 0; at < decoded.size(); at += kDeviceBufferBytes)
        total += musicStreamRead(stream, &decoded[at], kDeviceBufferBytes);
    musicStreamClose(stream);
    EXPECT_TRUE(decoded == expected);
    EXPECT_EQ(total, 44100u * 3 / 2 * 4);   // 1.5 s of stereo frames, then nothing
}

TEST_F(AudioTest, AStreamReportsTheModulePosition) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    std::string why;
    MusicStream* stream = musicStreamOpen(dir.file("song.mod").c_str(), &why);
    ASSERT_NE(stream, nullptr) << why;
    // ProTracker's defaults: speed 6, tempo 125, so a row lasts 6 * 2.5 / 125 s = 5292 frames.
    Bytes frames(4 * 5292 * 3 + 4);
    ASSERT_EQ(musicStreamRead(stream, frames.data(), static_cast<uint32_t>(frames.size())), frames.size());
    MusicPosition position{};
    ASSERT_TRUE(musicStreamPosition(stream, &position));
    EXPECT_EQ(position.order, 0);
    EXPECT_EQ(position.pattern, 0);
    EXPECT_EQ(position.row, 3);
    EXPECT_EQ(position.speed, 6);
    EXPECT_EQ(position.tempo, 125);
    musicStreamClose(stream);
}

TEST_F(AudioTest, AStreamThatCannotOpenSaysWhy) {
    writeFileBytes(dir.file("fake.ogg"), bytesOf("OggS but nothing of a stream follows"));
    writeFileBytes(dir.file("noise.xm"), Bytes(3000, 0x5A));
    writeFileBytes(dir.file("empty.mod"), Bytes());
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"fake.ogg", "not an Ogg Vorbis stream stb_vorbis can decode"},
        {"noise.xm", "not a module libmodplug can play"},
        {"empty.mod", "empty file"},
        {"missing.xm", "cannot open: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(musicStreamOpen(c.file, &why), nullptr) << c.file;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.file << ": " << why;
    }
    musicStreamClose(nullptr);
}

TEST_F(AudioTest, ThePlayingModuleTellsItsPosition) {
    MusicPosition position{};
    EXPECT_FALSE(audioMusicPosition(&position));   // nothing plays yet
    writeFileBytes(dir.file("song.mod"), makeModule());
    setenv("SDL_DISKAUDIODELAY", "186", 1);   // real time: the 7.7 s song cannot be over yet
    ASSERT_EQ(open("song.mod"), kMusicStarted);
    // Three buffers are 24576 frames: past row 4 of the only pattern (5292 frames a row).
    for (int waited = 0; audioSyncBytesTotal() < 3 * kDeviceBufferBytes && waited < 20000; waited += 2) SDL_Delay(2);
    ASSERT_TRUE(audioMusicPosition(&position));
    EXPECT_EQ(position.order, 0);
    EXPECT_EQ(position.pattern, 0);
    EXPECT_GE(position.row, 4);
    EXPECT_EQ(position.speed, 6);
    EXPECT_EQ(position.tempo, 125);
    audioClose();

    const std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(makeOgg(dir, path));
    ASSERT_EQ(open("tone.ogg"), kMusicStarted);
    EXPECT_FALSE(audioMusicPosition(&position));
}
