// audioCallback: one 8192-frame device buffer (32768 bytes, 185.8 ms of sound) decoded from a
// four-channel module through libmodplug, and from Ogg Vorbis through stb_vorbis. The figure
// to compare is the real-time budget of one buffer, 185.8 ms.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"

namespace {

constexpr int kBufferBytes = 32768;

std::string benchPath(const char* name) { return "/tmp/qxbench-" + std::to_string(::getpid()) + "-" + name; }

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Four channels playing a looped square wave, a note on every channel every fourth row.
std::vector<uint8_t> benchModule() {
    std::vector<uint8_t> m(1084 + 1024 + 64, 0);
    m[20 + 23] = 32;
    m[20 + 25] = 64;
    m[20 + 29] = 32;
    m[950] = 1;
    m[951] = 127;
    std::memcpy(&m[1080], "M.K.", 4);
    const int periods[4] = {428, 339, 285, 214};
    for (int row = 0; row < 64; row += 4)
        for (int channel = 0; channel < 4; ++channel) {
            const size_t at = 1084 + size_t(row) * 16 + size_t(channel) * 4;
            m[at] = uint8_t(periods[channel] >> 8);
            m[at + 1] = uint8_t(periods[channel] & 0xFF);
            m[at + 2] = 0x10;
        }
    for (int i = 0; i < 64; ++i) m[1084 + 1024 + i] = uint8_t(i < 32 ? 64 : -64);
    return m;
}

// Ten seconds of two tones, encoded by oggenc; empty when it is not installed.
std::string benchOgg() {
    const int frames = 44100 * 10;
    std::vector<uint8_t> wav(44 + size_t(frames) * 4, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) wav[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(&wav[0], "RIFF", 4);
    le32(4, uint32_t(wav.size() - 8));
    std::memcpy(&wav[8], "WAVEfmt ", 8);
    le32(16, 16);
    le32(20, 1 | (2 << 16));
    le32(24, 44100);
    le32(28, 44100 * 4);
    le32(32, 4 | (16 << 16));
    std::memcpy(&wav[36], "data", 4);
    le32(40, uint32_t(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const auto l = int16_t(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
        const auto r = int16_t(8000 * std::sin(2 * M_PI * 554 * i / 44100.0));
        le32(44 + size_t(i) * 4, uint16_t(l) | (uint32_t(uint16_t(r)) << 16));
    }
    const std::string wav_path = benchPath("tone.wav"), ogg_path = benchPath("tone.ogg");
    if (!writeFile(wav_path, wav)) return std::string();
    const std::string command = "oggenc -Q -o '" + ogg_path + "' '" + wav_path + "' 2>/dev/null";
    const bool made = std::system(command.c_str()) == 0;
    std::remove(wav_path.c_str());
    return made ? ogg_path : std::string();
}

// Opens the music on SDL's dummy device, then pauses the device so that only the benchmark
// calls the callback.
bool benchOpen(const std::string& path) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) return false;
    TiXmlElement music("music");
    music.SetAttribute("file", path.c_str());
    if (qx::openMusic(&music, 1) != qx::kMusicStarted) return false;
    SDL_PauseAudio(1);
    return true;
}

void benchClose() {
    qx::audioClose();
    SDL_Quit();
}

void runCallback(benchmark::State& state, const std::string& path) {
    if (path.empty() || !benchOpen(path)) {
        state.SkipWithError("music could not be opened");
        return;
    }
    std::vector<uint8_t> buffer(kBufferBytes);
    int played = 0;
    for (auto _ : state) {
        // Past the end a decoder writes nothing: start again so every buffer is real sound.
        if (++played * 185.8 > 7000.0) {
            state.PauseTiming();
            benchClose();
            benchOpen(path);
            played = 1;
            state.ResumeTiming();
        }
        std::memset(buffer.data(), 0, buffer.size());
        qx::audioCallback(nullptr, buffer.data(), kBufferBytes);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBufferBytes);
    benchClose();
}

void BM_AudioCallbackModule(benchmark::State& state) {
    const std::string path = benchPath("tune.mod");
    writeFile(path, benchModule());
    runCallback(state, path);
    std::remove(path.c_str());
}
BENCHMARK(BM_AudioCallbackModule)->Unit(benchmark::kMillisecond);

void BM_AudioCallbackOggVorbis(benchmark::State& state) {
    const std::string path = benchOgg();
    runCallback(state, path);
    if (!path.empty()) std::remove(path.c_str());
}
BENCHMARK(BM_AudioCallbackOggVorbis)->Unit(benchmark::kMillisecond);

}   // namespace
