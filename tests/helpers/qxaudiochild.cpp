// qxaudiochild: the audio tests' work that needs a fresh process. libmodplug keeps its mixer's
// state (the reverb's delay lines) from one module to the next within a process, and a memory
// bound is measured on a process of its own.
//
//   qxaudiochild play MUSIC BUFFERS          plays the music through openMusic until BUFFERS
//                                            device buffers went to the device
//   qxaudiochild play-starved MUSIC BUFFERS  the same while busy threads spin on every core and
//                                            the main thread reads the demo clock as the main
//                                            loop does, as often as it gets to run: the clock
//                                            must never go back
//   qxaudiochild decode-module MUSIC BUFFERS OUT
//                                            writes what libmodplug renders for the module with
//                                            the player's settings, BUFFERS device buffers, to OUT
//   qxaudiochild refuse-within-memory MUSIC  opens the music as a stream, which must be refused
//                                            without the process growing by more than 64 MB
//
// The audio device is SDL's, as the environment sets it (SDL_AUDIODRIVER=disk ...). Exit status
// 0 when all went as it must, 1 with one line on standard error when not, 2 on bad usage.
#include <SDL.h>
#include <sys/resource.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio.h"
#include "shell_clock.h"
#include "test_media.h"
#include "test_support.h"

namespace {

using namespace qx;

int failed(const std::string& why) {
    std::fprintf(stderr, "qxaudiochild: %s\n", why.c_str());
    return 1;
}

// Opens the music through the player's path; false with SDL's or the opener's word.
bool startMusic(const char* music, std::string* why) {
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) {
        *why = std::string("SDL_Init: ") + SDL_GetError();
        return false;
    }
    TiXmlElement element("music");
    element.SetAttribute("file", music);
    if (openMusic(&element, 1) != kMusicStarted) {
        *why = std::string("the music did not start: ") + music;
        return false;
    }
    return true;
}

int play(const char* music, uint32_t buffers) {
    std::string why;
    if (!startMusic(music, &why)) return failed(why);
    const uint32_t want = buffers * kDeviceBufferBytes;
    for (int waited = 0; audioSyncBytesTotal() < want && waited < 20000; waited += 2) SDL_Delay(2);
    const uint32_t got = audioSyncBytesTotal();
    audioClose();
    SDL_Quit();
    if (got < want)
        return failed(std::to_string(got) + " bytes went to the device, " + std::to_string(want) + " wanted");
    return 0;
}

int playStarved(const char* music, uint32_t buffers) {
    std::string why;
    if (!startMusic(music, &why)) return failed(why);
    DemoClock clock = demoClockStartAudio(SDL_GetTicks(), audioSyncRead().callback_ticks);

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
        spinners.emplace_back([&stop] {
            volatile uint64_t spins = 0;
            while (!stop.load(std::memory_order_relaxed)) spins = spins + 1;
        });
    const uint32_t want = buffers * kDeviceBufferBytes;
    const uint32_t started = SDL_GetTicks();
    uint32_t last_ms = clock.demo_ms, reads = 0, backward_steps = 0, worst_step = 0;
    while (audioSyncBytesTotal() < want && SDL_GetTicks() - started < 30000) {
        const AudioSyncSnapshot sync = audioSyncRead();   // the pair first, then the tick count
        demoClockUpdate(&clock, SDL_GetTicks(), sync.bytes_before, sync.callback_ticks);
        if (clock.demo_ms < last_ms) {
            ++backward_steps;
            worst_step = std::max(worst_step, last_ms - clock.demo_ms);
        }
        last_ms = clock.demo_ms;
        ++reads;
    }
    stop = true;
    for (std::thread& spinner : spinners) spinner.join();
    const uint32_t got = audioSyncBytesTotal();
    audioClose();
    SDL_Quit();
    if (got < want)
        return failed(std::to_string(got) + " bytes went to the device, " + std::to_string(want) + " wanted");
    if (reads <= 100) return failed("the clock was read only " + std::to_string(reads) + " times");
    if (backward_steps != 0)
        return failed("the clock went back " + std::to_string(backward_steps) + " times, by up to " +
                      std::to_string(worst_step) + " ms, in " + std::to_string(reads) + " reads");
    return 0;
}

int decodeModule(const char* music, uint32_t buffers, const char* out) {
    const Bytes pcm = moduleDecode(readFileBytes(music), buffers);
    if (pcm.empty()) return failed(std::string("libmodplug refused ") + music);
    writeFileBytes(out, pcm);
    return 0;
}

int refuseWithinMemory(const char* music) {
    rusage before{}, after{};
    if (getrusage(RUSAGE_SELF, &before) != 0) return failed("getrusage");
    std::string why;
    MusicStream* stream = musicStreamOpen(music, &why);
    if (getrusage(RUSAGE_SELF, &after) != 0) return failed("getrusage");
    if (stream) {
        musicStreamClose(stream);
        return failed(std::string("the stream opened: ") + music);
    }
    const long grown_kb = after.ru_maxrss - before.ru_maxrss;
    if (grown_kb >= 64 * 1024) return failed("the process grew by " + std::to_string(grown_kb) + " kilobytes");
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "play" && argc == 4) return play(argv[2], static_cast<uint32_t>(std::atoi(argv[3])));
    if (command == "play-starved" && argc == 4) return playStarved(argv[2], static_cast<uint32_t>(std::atoi(argv[3])));
    if (command == "decode-module" && argc == 5)
        return decodeModule(argv[2], static_cast<uint32_t>(std::atoi(argv[3])), argv[4]);
    if (command == "refuse-within-memory" && argc == 3) return refuseWithinMemory(argv[2]);
    std::fprintf(stderr,
                 "usage: qxaudiochild play|play-starved MUSIC BUFFERS | decode-module MUSIC BUFFERS OUT | "
                 "refuse-within-memory MUSIC\n");
    return 2;
}
