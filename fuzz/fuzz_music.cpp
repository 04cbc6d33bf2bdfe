// Fuzz target: a music file as the player opens and plays it. The input is the file (it starts
// with "Ogg" for Ogg Vorbis; anything else goes to libmodplug). It is written into a directory
// of this process and opened with openMusic, as the player does, on SDL's dummy audio device;
// playback is then paused and the callback is driven from here for a few device buffers, so
// that the decoding of this input happens in this call. audioClose returns to "not started".
#include <SDL.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"

namespace {

constexpr int kBufferBytes = 32768;   // one device buffer: 8192 frames of 16-bit stereo
constexpr int kBuffers = 6;           // about a second of music per input

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/qx-fuzz-music-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir || chdir(dir) != 0) std::abort();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen("input.music", "wb");
    if (!file) return 0;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) return 0;

    TiXmlElement music("music");
    music.SetAttribute("file", "input.music");
    if (qx::openMusic(&music, qx::kMusicSwitchOn) == qx::kMusicStarted) {
        SDL_PauseAudio(1);
        // Held while the callback runs here: the audio thread cannot be inside it at the same time.
        SDL_LockAudio();
        std::vector<uint8_t> buffer(kBufferBytes);
        for (int b = 0; b < kBuffers; ++b) qx::audioCallback(nullptr, buffer.data(), kBufferBytes);
        SDL_UnlockAudio();
    }
    qx::audioClose();
    return 0;
}
