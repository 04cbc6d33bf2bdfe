// Moving the music: a stream sought to a time decodes what plays from that time on (stb_vorbis
// to the sample, an indexed module to the tick), past the end it is silent, and audioStart plays a
// stream from a time through the device, with the counters starting again at 0.
#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "audio.h"
#include "test_media.h"
#include "test_support.h"

using namespace qx;

namespace {

constexpr size_t kBufferBytes = 32768;   // one device buffer: 8192 frames of 16-bit stereo

// A ProTracker module at speed 6, 125 BPM (a row lasts 120 ms): silent for rows 0 to 15, then
// a looped square wave from row 16 (1.92 s) to the end of the 64-row pattern (7.68 s).
Bytes lateNoteModule() {
    Bytes m = moduleSquareWave();
    moduleNote(m, 16, 0, 428);   // C-2
    return m;
}

// Three seconds of a rising tone through oggenc: every moment sounds different from the others.
bool makeOgg(const TempDir& dir, const std::string& path) {
    const int frames = 44100 * 3;
    double phase = 0;
    const Bytes wav = wavStereo(frames, [&](int i) {
        phase += 2 * M_PI * (200 + 400.0 * i / frames) / 44100.0;
        const int16_t s = static_cast<int16_t>(9000 * std::sin(phase));
        return std::make_pair(s, s);
    });
    return oggEncode(wav, dir.file("tone.wav"), path, 4);
}

bool allZero(const Bytes& bytes, size_t from, size_t count) {
    for (size_t i = from; i < from + count && i < bytes.size(); ++i)
        if (bytes[i]) return false;
    return true;
}

Bytes readStream(MusicStream* stream, size_t bytes) {
    Bytes out(bytes, 0);
    out.resize(musicStreamRead(stream, out.data(), uint32_t(bytes)));
    return out;
}

}   // namespace

TEST(AudioSeek, AnOggStreamSoughtToATimeDecodesWhatPlaysFromThere) {
    TempDir dir;
    const std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(makeOgg(dir, path)) << "oggenc (vorbis-tools) is needed to make the fixture";
    std::string why;
    MusicStream* whole = musicStreamOpen(path.c_str(), &why);
    ASSERT_NE(whole, nullptr) << why;
    const Bytes from_start = readStream(whole, 44100 * 4 * 3);
    musicStreamClose(whole);
    ASSERT_EQ(from_start.size(), 44100u * 4 * 3);

    for (uint32_t at_ms : {1000u, 2250u, 0u}) {
        MusicStream* stream = musicStreamOpen(path.c_str(), &why);
        ASSERT_NE(stream, nullptr) << why;
        readStream(stream, kBufferBytes);   // somewhere else first, as a player would be
        ASSERT_TRUE(musicStreamSeek(stream, at_ms));
        const Bytes after = readStream(stream, kBufferBytes / 4);
        const size_t offset = size_t(at_ms) * 44100 / 1000 * 4;
        ASSERT_EQ(after.size(), kBufferBytes / 4) << at_ms;
        EXPECT_TRUE(std::equal(after.begin(), after.end(), from_start.begin() + long(offset))) << at_ms;
        musicStreamClose(stream);
    }

    MusicStream* stream = musicStreamOpen(path.c_str(), &why);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(musicStreamSeek(stream, 60000));   // past the end: the end
    EXPECT_EQ(readStream(stream, kBufferBytes).size(), 0u);
    musicStreamClose(stream);
}

TEST(AudioSeek, AnIndexedModuleSoughtToATimePlaysFromThatRowAndTick) {
    TempDir dir;
    writeFileBytes(dir.file("late.mod"), lateNoteModule());
    std::string why;
    MusicStream* stream = musicStreamOpen(dir.file("late.mod").c_str(), &why);
    ASSERT_NE(stream, nullptr) << why;
    ASSERT_TRUE(musicStreamIndex(stream));
    // From the start: a second of silence (the note comes at 1.92 s).
    const Bytes start = readStream(stream, 44100 * 4);
    EXPECT_TRUE(allZero(start, 0, start.size()));

    // 3 s is the start of row 25 (rows of 120 ms): the note, struck at row 16, sounds at once.
    ASSERT_TRUE(musicStreamSeek(stream, 3000));
    const Bytes later = readStream(stream, 4);
    MusicPosition position{};
    ASSERT_TRUE(musicStreamPosition(stream, &position));
    EXPECT_EQ(position.order, 0);
    EXPECT_EQ(position.row, 25);
    EXPECT_FALSE(allZero(readStream(stream, 4096), 0, 4096));

    // Backwards, to the last tick of row 15 (1900 ms: row 15 spans 1800..1920) and to the start.
    // (The reverb of what played before rings on after a jump, as it does in playback.)
    ASSERT_TRUE(musicStreamSeek(stream, 1900));
    readStream(stream, 4);
    ASSERT_TRUE(musicStreamPosition(stream, &position));
    EXPECT_EQ(position.row, 15);
    readStream(stream, 4 * 882);   // one tick of 20 ms at 125 BPM
    ASSERT_TRUE(musicStreamPosition(stream, &position));
    EXPECT_EQ(position.row, 16);

    ASSERT_TRUE(musicStreamSeek(stream, 0));
    readStream(stream, 4);
    ASSERT_TRUE(musicStreamPosition(stream, &position));
    EXPECT_EQ(position.row, 0);

    ASSERT_TRUE(musicStreamSeek(stream, 3600000));   // an hour: past the end of the song
    const Bytes past = readStream(stream, kBufferBytes);
    EXPECT_TRUE(allZero(past, 0, past.size()));
    musicStreamClose(stream);
}

TEST(AudioSeek, AStreamStartedAtATimeReachesTheDeviceFromThatTime) {
    TempDir dir;
    const std::string path = dir.file("tone.ogg");
    ASSERT_TRUE(makeOgg(dir, path));
    const std::string device_file = dir.file("device.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO | SDL_INIT_TIMER), 0) << SDL_GetError();

    std::string why;
    MusicStream* whole = musicStreamOpen(path.c_str(), &why);
    ASSERT_NE(whole, nullptr) << why;
    const Bytes from_start = readStream(whole, 44100 * 4 * 3);
    musicStreamClose(whole);

    MusicStream* stream = musicStreamOpen(path.c_str(), &why);
    ASSERT_NE(stream, nullptr) << why;
    ASSERT_EQ(audioStart(stream, 2000), kMusicStarted);
    for (int waited = 0; audioSyncBytesTotal() < 2 * kBufferBytes && waited < 20000; waited += 2) SDL_Delay(2);
    audioPause(true);
    // The counters count from the start time: demo time = 2 s + what played since.
    EXPECT_GE(audioSyncBytesTotal(), 2 * kBufferBytes);
    ASSERT_TRUE(audioSeek(500));
    EXPECT_EQ(audioSyncBytesTotal(), 0u);
    EXPECT_EQ(audioSyncRead().callback_ticks, 0u);
    EXPECT_EQ(audioSyncRead().bytes_before, 0u);
    audioClose();
    SDL_Quit();

    // The disk device writes silence until it is unpaused, and again once paused.
    Bytes received = readFileBytes(device_file);
    size_t skip = 0;
    while (skip + kBufferBytes <= received.size() && allZero(received, skip, kBufferBytes)) skip += kBufferBytes;
    received.erase(received.begin(), received.begin() + long(skip));
    ASSERT_GE(received.size(), 2 * kBufferBytes);
    const size_t offset = 2 * 44100 * 4;
    EXPECT_TRUE(
        std::equal(received.begin(), received.begin() + long(2 * kBufferBytes), from_start.begin() + long(offset)));
    EXPECT_FALSE(audioSeek(0)) << "without music there is nothing to seek";
}

// A seek that lands exactly where an order position starts reads nothing; the position is still
// where it landed, before any read, and after one. Two modules of three and five orders (all
// pattern 0, 64 rows of 120 ms: an order lasts 7.68 s).
TEST(AudioSeek, APositionAskedRightAfterASeekIsWhereTheSeekLanded) {
    struct Case {
        int orders;       // song length
        uint32_t at_ms;   // where to seek, after playing into the song
        int order;        // the position expected there
        int row;
    };
    const Case cases[] = {
        {3, 0, 0, 0}, {3, 7680, 1, 0},  {3, 15360, 2, 0}, {3, 9050, 1, 11},
        {5, 0, 0, 0}, {5, 30720, 4, 0}, {5, 23040, 3, 0}, {5, 23200, 3, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Bytes module = lateNoteModule();
        module[950] = uint8_t(c.orders);
        writeFileBytes(dir.file("song.mod"), module);
        std::string why;
        MusicStream* stream = musicStreamOpen(dir.file("song.mod").c_str(), &why);
        ASSERT_NE(stream, nullptr) << why;
        ASSERT_TRUE(musicStreamIndex(stream));
        readStream(stream, 44100 * 4 * 5);   // five seconds in
        ASSERT_TRUE(musicStreamSeek(stream, c.at_ms));
        MusicPosition position{};
        ASSERT_TRUE(musicStreamPosition(stream, &position));
        EXPECT_EQ(position.order, c.order) << c.orders << " orders, " << c.at_ms << " ms";
        EXPECT_EQ(position.pattern, 0) << c.at_ms;
        EXPECT_EQ(position.row, c.row) << c.orders << " orders, " << c.at_ms << " ms";
        readStream(stream, 4);
        ASSERT_TRUE(musicStreamPosition(stream, &position));
        EXPECT_EQ(position.order, c.order) << "after a read: " << c.at_ms;
        EXPECT_EQ(position.row, c.row) << "after a read: " << c.at_ms;
        musicStreamClose(stream);
    }
}
