// Audio and sync: opening the music, feeding SDL's device from its callback, and publishing
// the playing position for the demo clock.
#include "audio.h"

#include <SDL.h>
#include <libmodplug/modplug.h>
#include <tinyxml.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "log.h"

namespace qx {
namespace {

constexpr int kSampleRate = 44100;
constexpr Uint16 kBufferFrames = 8192;     // 32768 bytes per callback
constexpr int kModuleVolume = 512;         // libmodplug's maximum master volume
constexpr int kReverbDepth = 20;           // on libmodplug's 0..100 scale
// A module is read whole into memory; no tracker module comes near this size.
constexpr long kModuleMaxBytes = 64L * 1024 * 1024;
// The identification and comment headers of an Ogg Vorbis stream, read before the decoder
// sees them; comments with a picture take a few hundred KB.
constexpr size_t kVorbisHeadersMaxBytes = 16u * 1024 * 1024;

// bytes_before in the high half, callback_ticks in the low half: one word, so the main thread
// always sees both values of the same callback.
std::atomic<uint64_t> g_sync_pair{0};
// Bytes delivered including the latest callback (written by the callback, reset before playback).
std::atomic<uint32_t> g_bytes_total{0};

// The decoder, set once before playback starts and used only by the callback afterwards.
MusicKind g_kind = kMusicModule;
stb_vorbis* g_vorbis = nullptr;       // owns its file
ModPlugFile* g_module = nullptr;
uint8_t* g_module_data = nullptr;     // the whole module file, kept for the module's lifetime

uint64_t syncPack(uint32_t bytes_before, uint32_t callback_ticks) {
    return (static_cast<uint64_t>(bytes_before) << 32) | callback_ticks;
}

FILE* openMusicFile(const char* name) {
    FILE* file = std::fopen(name, "rb");
    if (file) return file;
    const std::string fallback = std::string("music/") + name;
    return std::fopen(fallback.c_str(), "rb");
}

// The first two packets of an Ogg stream (identification and comment header) from the start
// of the file, or false when the file ends first or they run past kVorbisHeadersMaxBytes.
// Pages are read as laid out: "OggS", 22 bytes of header, the segment count and table, then
// the segments; a segment under 255 bytes ends a packet.
bool oggFirstPackets(FILE* file, std::vector<uint8_t>* first, std::vector<uint8_t>* second) {
    std::vector<uint8_t>* packet = first;
    while (first->size() + second->size() <= kVorbisHeadersMaxBytes) {
        uint8_t header[27];
        if (std::fread(header, 1, sizeof header, file) != sizeof header || std::memcmp(header, "OggS", 4) != 0)
            return false;
        uint8_t table[255];
        const size_t segments = header[26];
        if (std::fread(table, 1, segments, file) != segments) return false;
        for (size_t k = 0; k < segments; ++k) {
            const size_t at = packet->size();
            packet->resize(at + table[k]);
            if (table[k] && std::fread(packet->data() + at, 1, table[k], file) != table[k]) return false;
            if (table[k] == 255) continue;
            if (packet == second) return true;
            packet = second;
        }
    }
    return false;
}

uint32_t readLe32(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The comment header's lengths must lie inside its packet: stb_vorbis allocates each length
// it reads there and fills it a byte at a time, so a length of 2 GB in a 4 KB file would be
// 2 GB taken and written.
bool vorbisCommentsFit(const std::vector<uint8_t>& packet) {
    if (packet.size() < 7 || packet[0] != 3 || std::memcmp(&packet[1], "vorbis", 6) != 0) return true;   // stb_vorbis refuses it
    size_t at = 7;
    auto lengthFits = [&packet, &at](uint64_t* value) {
        if (packet.size() - at < 4) return false;
        *value = readLe32(&packet[at]);
        at += 4;
        return *value <= packet.size() - at;
    };
    uint64_t length = 0, count = 0;
    if (!lengthFits(&length)) return false;   // vendor
    at += length;
    if (!lengthFits(&count) || count > (packet.size() - at) / 4) return false;
    for (uint64_t k = 0; k < count; ++k) {
        if (!lengthFits(&length)) return false;
        at += length;
    }
    return true;
}

bool openVorbis(FILE* file) {
    std::rewind(file);
    std::vector<uint8_t> identification, comments;
    if (!oggFirstPackets(file, &identification, &comments) || !vorbisCommentsFit(comments)) {
        std::fclose(file);
        return false;
    }
    std::rewind(file);
    int error = 0;
    // The decoder closes the file when it is freed, and also when it refuses the stream.
    g_vorbis = stb_vorbis_open_file(file, 1, &error, nullptr);
    if (!g_vorbis) return false;
    g_kind = kMusicOggVorbis;
    return true;
}

bool openModule(FILE* file) {
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::rewind(file);
    if (size <= 0 || size > kModuleMaxBytes) {
        std::fclose(file);
        return false;
    }
    g_module_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    const bool read = g_module_data && std::fread(g_module_data, 1, size, file) == static_cast<size_t>(size);
    std::fclose(file);
    if (read) g_module = ModPlug_Load(g_module_data, static_cast<int>(size));
    if (!g_module) {
        std::free(g_module_data);
        g_module_data = nullptr;
        return false;
    }
    ModPlug_SetMasterVolume(g_module, kModuleVolume);
    // The library's defaults (stereo, 16 bits, 44100 Hz, no looping) match the device.
    ModPlug_Settings settings;
    ModPlug_GetSettings(&settings);
    settings.mFlags |= MODPLUG_ENABLE_OVERSAMPLING | MODPLUG_ENABLE_REVERB;
    settings.mResamplingMode = MODPLUG_RESAMPLE_FIR;
    settings.mReverbDepth = kReverbDepth;
    ModPlug_SetSettings(&settings);
    g_kind = kMusicModule;
    return true;
}

void freeDecoder() {
    if (g_vorbis) stb_vorbis_close(g_vorbis);
    if (g_module) ModPlug_Unload(g_module);
    std::free(g_module_data);
    g_vorbis = nullptr;
    g_module = nullptr;
    g_module_data = nullptr;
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
    char magic[3] = {0, 0, 0};
    const bool has_magic = std::fread(magic, 1, 3, file) == 3;
    const bool vorbis = has_magic && magic[0] == 'O' && magic[1] == 'g' && magic[2] == 'g';
    if (!(vorbis ? openVorbis(file) : openModule(file))) {
        logLine("Error: cannot play %s!", name);
        return kMusicNone;
    }

    // A null obtained spec makes SDL convert to exactly this format if the device differs.
    SDL_AudioSpec desired{};
    desired.freq = kSampleRate;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = kBufferFrames;
    desired.callback = audioCallback;
    desired.userdata = nullptr;
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        std::fprintf(stderr, "Couldn't open audio: %s\n", SDL_GetError());
        freeDecoder();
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
    switch (g_kind) {
        case kMusicOggVorbis:
            if (g_vorbis)
                stb_vorbis_get_samples_short_interleaved(g_vorbis, 2, reinterpret_cast<short*>(stream), len / 2);
            break;
        case kMusicModule:
            if (g_module) ModPlug_Read(g_module, stream, len);
            break;
    }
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

void audioClose() {
    SDL_CloseAudio();
    freeDecoder();
    g_bytes_total.store(0);
    g_sync_pair.store(0);
    g_kind = kMusicModule;
}

}  // namespace qx
