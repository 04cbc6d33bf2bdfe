// Audio and sync: opening the music, feeding SDL's device from its callback, and publishing
// the playing position for the demo clock.
#include "audio.h"

#include <SDL.h>
#include <libmodplug/modplug.h>
#include <tinyxml.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "log.h"

namespace qx {

struct MusicStream {
    MusicKind kind;          // which of the two decoders below is set
    stb_vorbis* vorbis;      // Ogg Vorbis decoder; owns its file
    ModPlugFile* module;     // libmodplug module
    uint8_t* module_data;    // the whole module file, kept for the module's lifetime
    char* vorbis_memory;     // everything vorbis allocates, kVorbisMemoryBytes; freed after it
};

namespace {

constexpr Uint16 kBufferFrames = 8192;     // 32768 bytes per callback
constexpr int kModuleVolume = 512;         // libmodplug's maximum master volume
constexpr int kReverbDepth = 20;           // on libmodplug's 0..100 scale
// A module is read whole into memory; no tracker module comes near this size.
constexpr long kModuleMaxBytes = 64L * 1024 * 1024;
// stb_vorbis works inside one buffer of ours: its tables cannot grow past it, and what it
// allocates for a stream it then refuses goes back with the buffer (left to malloc, some of it
// is lost). Ordinary streams need about 250 KB.
constexpr int kVorbisMemoryBytes = 8 * 1024 * 1024;

// bytes_before in the high half, callback_ticks in the low half: one word, so the main thread
// always sees both values of the same callback.
std::atomic<uint64_t> g_sync_pair{0};
// Bytes delivered including the latest callback (written by the callback, reset before playback).
std::atomic<uint32_t> g_bytes_total{0};

// The music playing, set once before playback starts and used only by the callback afterwards.
MusicKind g_kind = kMusicModule;
MusicStream* g_stream = nullptr;

// libmodplug's settings as the library had them before this program changed any: captured at
// the first module opened, so every module is set up from the same starting point.
bool g_have_library_settings = false;
ModPlug_Settings g_library_settings;

uint64_t syncPack(uint32_t bytes_before, uint32_t callback_ticks) {
    return (static_cast<uint64_t>(bytes_before) << 32) | callback_ticks;
}

FILE* openMusicFile(const char* name) {
    FILE* file = std::fopen(name, "rb");
    if (file) return file;
    const std::string fallback = std::string("music/") + name;
    return std::fopen(fallback.c_str(), "rb");
}

bool openVorbis(MusicStream* stream, FILE* file, std::string* why) {
    std::rewind(file);
    char* memory_block = static_cast<char*>(std::malloc(kVorbisMemoryBytes));
    if (!memory_block) {
        std::fclose(file);
        *why = "out of memory";
        return false;
    }
    stb_vorbis_alloc memory{memory_block, kVorbisMemoryBytes};
    int error = 0;
    // The decoder closes the file when it is freed, and also when it refuses the stream.
    stream->vorbis = stb_vorbis_open_file(file, 1, &error, &memory);
    if (!stream->vorbis) {
        std::free(memory_block);
        *why = "not an Ogg Vorbis stream stb_vorbis can decode (error " + std::to_string(error) + ")";
        return false;
    }
    stream->vorbis_memory = memory_block;
    stream->kind = kMusicOggVorbis;
    return true;
}

// libmodplug mixes through global state (noise reduction and reverb filters, mixing offsets)
// that carries over from one module to the next. A load applies the settings' sample format,
// and a change of format resets all of that state: loading once with another rate and then
// with the real one leaves the mixer exactly as a fresh process has it.
void resetModuleMixer(const uint8_t* data, int size) {
    ModPlug_Settings other = g_library_settings;
    other.mFrequency = g_library_settings.mFrequency == 22050 ? 11025 : 22050;
    ModPlug_SetSettings(&other);
    if (ModPlugFile* module = ModPlug_Load(data, size)) ModPlug_Unload(module);
    ModPlug_SetSettings(&g_library_settings);
}

bool openModule(MusicStream* stream, FILE* file, std::string* why) {
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::rewind(file);
    if (size <= 0 || size > kModuleMaxBytes) {
        std::fclose(file);
        *why = size == 0 ? "empty file" : size < 0 ? "cannot read the file" : "too large for a module";
        return false;
    }
    stream->module_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    const bool read = stream->module_data &&
                      std::fread(stream->module_data, 1, size, file) == static_cast<size_t>(size);
    std::fclose(file);
    if (!read) {
        *why = "cannot read the file";
        return false;
    }
    if (!g_have_library_settings) {
        ModPlug_GetSettings(&g_library_settings);
        g_have_library_settings = true;
    }
    resetModuleMixer(stream->module_data, static_cast<int>(size));
    // Loaded with the library's settings; the player's changes apply to playback.
    stream->module = ModPlug_Load(stream->module_data, static_cast<int>(size));
    if (!stream->module) {
        *why = "not a module libmodplug can play";
        return false;
    }
    ModPlug_SetMasterVolume(stream->module, kModuleVolume);
    // The library's defaults (stereo, 16 bits, 44100 Hz, no looping) match the device.
    ModPlug_Settings settings = g_library_settings;
    settings.mFlags |= MODPLUG_ENABLE_OVERSAMPLING | MODPLUG_ENABLE_REVERB;
    settings.mResamplingMode = MODPLUG_RESAMPLE_FIR;
    settings.mReverbDepth = kReverbDepth;
    ModPlug_SetSettings(&settings);
    stream->kind = kMusicModule;
    return true;
}

}  // namespace

MusicResult openMusic(const TiXmlElement* music_element, int music_switch) {
    if (music_switch != kMusicSwitchOn || !music_element) return kMusicNone;
    const char* name = music_element->Attribute("file");
    if (!name) return kMusicNone;

    FILE* file = openMusicFile(name);
    if (!file) {
        logLine("Error: cannot open %s!", name);
        return kMusicNone;
    }
    std::string why;
    MusicStream* stream = musicStreamOpenFile(file, &why);
    if (!stream) {
        logLine("Error: cannot play %s!", name);
        return kMusicNone;
    }
    g_stream = stream;
    g_kind = stream->kind;

    // A null obtained spec makes SDL convert to exactly this format if the device differs.
    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(kMusicSampleRate);
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = kBufferFrames;
    desired.callback = audioCallback;
    desired.userdata = nullptr;
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        std::fprintf(stderr, "Couldn't open audio: %s\n", SDL_GetError());
        musicStreamClose(g_stream);
        g_stream = nullptr;
        return kMusicFatal;
    }
    // The counters start from the first buffer played: reset while the device is still paused,
    // so no callback can slip in between.
    audioSyncResetBytes();
    SDL_PauseAudio(0);
    return kMusicStarted;
}

void audioCallback(void*, uint8_t* stream, int len) {
    const uint32_t before = g_bytes_total.load(std::memory_order_relaxed);
    g_bytes_total.store(before + static_cast<uint32_t>(len), std::memory_order_relaxed);
    g_sync_pair.store(syncPack(before, SDL_GetTicks()), std::memory_order_release);
    // SDL hands over a buffer of silence: what a decoder leaves unwritten at the end stays silent.
    if (g_stream) musicStreamRead(g_stream, stream, static_cast<uint32_t>(len));
}

void audioSyncResetBytes() {
    g_bytes_total.store(0, std::memory_order_relaxed);
    uint64_t pair = g_sync_pair.load(std::memory_order_acquire);
    while (!g_sync_pair.compare_exchange_weak(pair, syncPack(0, static_cast<uint32_t>(pair)),
                                              std::memory_order_acq_rel)) {
    }
}

AudioSyncSnapshot audioSyncRead() {
    const uint64_t pair = g_sync_pair.load(std::memory_order_acquire);
    return AudioSyncSnapshot{static_cast<uint32_t>(pair >> 32), static_cast<uint32_t>(pair)};
}

uint32_t audioSyncBytesTotal() { return g_bytes_total.load(std::memory_order_relaxed); }

MusicKind audioMusicKind() { return g_kind; }

bool audioMusicPosition(MusicPosition* position) {
    if (!g_stream || g_stream->kind != kMusicModule) return false;
    // The callback decodes on the audio thread: hold it off while libmodplug is asked.
    SDL_LockAudio();
    musicStreamPosition(g_stream, position);
    SDL_UnlockAudio();
    return true;
}

void audioClose() {
    SDL_CloseAudio();
    musicStreamClose(g_stream);
    g_stream = nullptr;
    g_bytes_total.store(0);
    g_sync_pair.store(0);
    g_kind = kMusicModule;
}

MusicStream* musicStreamOpen(const char* path, std::string* why) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *why = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    return musicStreamOpenFile(file, why);
}

MusicStream* musicStreamOpenFile(FILE* file, std::string* why) {
    MusicStream* stream = static_cast<MusicStream*>(std::calloc(1, sizeof(MusicStream)));
    if (!stream) {
        std::fclose(file);
        *why = "out of memory";
        return nullptr;
    }
    char magic[3] = {0, 0, 0};
    const bool has_magic = std::fread(magic, 1, 3, file) == 3;
    const bool vorbis = has_magic && magic[0] == 'O' && magic[1] == 'g' && magic[2] == 'g';
    if (!(vorbis ? openVorbis(stream, file, why) : openModule(stream, file, why))) {
        musicStreamClose(stream);
        return nullptr;
    }
    return stream;
}

uint32_t musicStreamRead(MusicStream* stream, uint8_t* out, uint32_t bytes) {
    switch (stream->kind) {
        case kMusicOggVorbis: {
            const int frames = stb_vorbis_get_samples_short_interleaved(
                stream->vorbis, 2, reinterpret_cast<short*>(out), static_cast<int>(bytes / 2));
            return static_cast<uint32_t>(frames) * kMusicFrameBytes;
        }
        case kMusicModule: {
            const int read = ModPlug_Read(stream->module, out, static_cast<int>(bytes));
            return read > 0 ? static_cast<uint32_t>(read) : 0;
        }
    }
    return 0;   // no other kind is ever set
}

MusicKind musicStreamKind(const MusicStream* stream) { return stream->kind; }

ModPlugFile* musicStreamModule(MusicStream* stream) { return stream->module; }

bool musicStreamPosition(MusicStream* stream, MusicPosition* position) {
    if (stream->kind != kMusicModule) return false;
    ModPlugFile* module = stream->module;
    position->order = ModPlug_GetCurrentOrder(module);
    position->pattern = ModPlug_GetCurrentPattern(module);
    position->row = ModPlug_GetCurrentRow(module);
    position->speed = ModPlug_GetCurrentSpeed(module);
    position->tempo = ModPlug_GetCurrentTempo(module);
    return true;
}

void musicStreamClose(MusicStream* stream) {
    if (!stream) return;
    if (stream->vorbis) stb_vorbis_close(stream->vorbis);
    if (stream->module) ModPlug_Unload(stream->module);
    std::free(stream->module_data);
    std::free(stream->vorbis_memory);
    std::free(stream);
}

}  // namespace qx
