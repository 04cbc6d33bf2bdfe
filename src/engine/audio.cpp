// Audio and sync: opening the music, feeding SDL's device from its callback, and publishing
// the playing position for the demo clock.
#include "audio.h"

#include <SDL.h>
#include <libmodplug/modplug.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "files.h"
#include "log.h"

namespace qx {

// Where an order position of a module first starts playing.
struct ModuleOrderStart {
    int order;        // order list position
    int pattern;      // the pattern played there
    uint32_t frame;   // first sample frame, from the start of the music
};

struct MusicStream {
    MusicKind kind;                   // which of the two decoders below is set
    stb_vorbis* vorbis;               // Ogg Vorbis decoder, living in vorbis_memory
    FILE* vorbis_file;                // the Ogg file the decoder reads
    char* vorbis_memory;              // every byte the decoder uses; malloc'ed
    ModPlugFile* module;              // libmodplug module
    uint8_t* module_data;             // the whole module file, kept for the module's lifetime
    ModuleOrderStart* order_starts;   // musicStreamIndex: where each order position begins; malloc'ed
    uint32_t order_start_count;       // entries in order_starts
    // A seek that landed on an order's first frame exactly reads nothing, and libmodplug reports
    // its position only after a read: that order start until the next read; null otherwise.
    const ModuleOrderStart* landed;
};

namespace {

constexpr Uint16 kBufferFrames = 8192;   // 32768 bytes per callback
constexpr int kModuleVolume = 512;       // libmodplug's maximum master volume
constexpr int kReverbDepth = 20;         // on libmodplug's 0..100 scale
// A module is read whole into memory; no tracker module comes near this size.
constexpr long kModuleMaxBytes = 64L * 1024 * 1024;
// The identification, comment and setup headers of an Ogg Vorbis stream, read before the
// decoder sees them; comments with a picture take a few hundred KB.
constexpr size_t kVorbisHeadersMaxBytes = 16u * 1024 * 1024;
// The decoder works in one block of ours, so a stream it refuses half-way leaves nothing behind
// and no stream makes it take more than the last size. A stereo file at 44.1 kHz needs about
// 200 KB; the block grows fourfold while the decoder says it ran out.
constexpr int kVorbisMemoryFirstBytes = 256 * 1024;
constexpr int kVorbisMemoryMaxBytes = 64 * 1024 * 1024;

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

FILE* openMusicFile(const char* name, const char* directory) {
    const std::string path = musicFilePath(directory ? directory : "", name);
    return path.empty() ? nullptr : fileOpen(path, "rb");
}

// Opens the device for the player's format with audioCallback; paused until SDL_PauseAudio(0).
bool openDevice() {
    // A null obtained spec makes SDL convert to exactly this format if the device differs.
    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(kMusicSampleRate);
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = kBufferFrames;
    desired.callback = audioCallback;
    desired.userdata = nullptr;
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        // SDL leaves the reason empty when no audio driver could start at all.
        const char* reason = SDL_GetError();
        logLineTo(kLogToStderr, "Couldn't open audio: %s", reason && *reason ? reason : "no audio device was found");
        logLineTo(kLogToStderr, "%s", kAudioNoMusicHint);
        return false;
    }
    return true;
}

bool g_device_open = false;   // set by openMusic and audioStart, cleared by audioClose

// The first `count` packets of an Ogg stream (identification, comment and setup header) from
// the start of the file, or false when the file ends first or they run past
// kVorbisHeadersMaxBytes. Pages are read as laid out: "OggS", 22 bytes of header, the segment
// count and table, then the segments; a segment under 255 bytes ends a packet.
bool oggFirstPackets(FILE* file, std::vector<uint8_t>* packets, size_t count) {
    size_t current = 0, total = 0;
    while (total <= kVorbisHeadersMaxBytes) {
        uint8_t header[27];
        if (std::fread(header, 1, sizeof header, file) != sizeof header || std::memcmp(header, "OggS", 4) != 0)
            return false;
        uint8_t table[255];
        const size_t segments = header[26];
        if (std::fread(table, 1, segments, file) != segments) return false;
        for (size_t k = 0; k < segments; ++k) {
            std::vector<uint8_t>* packet = &packets[current];
            const size_t at = packet->size();
            packet->resize(at + table[k]);
            total += table[k];
            if (table[k] && std::fread(packet->data() + at, 1, table[k], file) != table[k]) return false;
            if (table[k] == 255) continue;
            if (++current == count) return true;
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
    if (packet.size() < 7 || packet[0] != 3 || std::memcmp(&packet[1], "vorbis", 6) != 0)
        return true;   // stb_vorbis refuses it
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

// Vorbis packs header fields least significant bit first. Reading past the packet's end
// leaves ok false (stb_vorbis reads zeros there and goes on).
struct VorbisBits {
    const std::vector<uint8_t>* packet;
    uint64_t at;   // bit position
    bool ok;
};

uint32_t vorbisBitsRead(VorbisBits* bits, uint32_t count) {
    if (bits->at + count > uint64_t(bits->packet->size()) * 8) {
        bits->ok = false;
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t k = 0; k < count; ++k, ++bits->at)
        value |= uint32_t(((*bits->packet)[bits->at >> 3] >> (bits->at & 7)) & 1) << k;
    return value;
}

bool vorbisBitsSkip(VorbisBits* bits, uint64_t count) {
    if (bits->at + count > uint64_t(bits->packet->size()) * 8)
        bits->ok = false;
    else
        bits->at += count;
    return bits->ok;
}

uint32_t vorbisIlog(uint32_t value) {
    uint32_t bits = 0;
    for (; value; value >>= 1) ++bits;
    return bits;
}

// The largest r with r^dimensions <= entries (a lookup-type-1 codebook's value count).
uint64_t vorbisLookup1Values(uint32_t entries, uint32_t dimensions) {
    auto fits = [entries, dimensions](uint64_t r) {
        uint64_t power = 1;
        for (uint32_t k = 0; k < dimensions; ++k) {
            power *= r;
            if (power > entries) return false;
        }
        return true;
    };
    uint64_t low = 0, high = uint64_t(entries) + 1;   // fits(low), !fits(high)
    while (high - low > 1) {
        const uint64_t middle = (low + high) / 2;
        (fits(middle) ? low : high) = middle;
    }
    return low;
}

// Codebook entries across a stream's setup header beyond which it is refused: stb_vorbis
// builds tables of about 17 bytes per entry, and the books real encoders write hold a few
// thousand entries each.
constexpr uint64_t kVorbisMostCodebookEntries = uint64_t(1) << 20;

// The setup header's codebooks must lie inside its packet and stay under
// kVorbisMostCodebookEntries: stb_vorbis reads zeros past a packet's end, so a 473-byte file
// whose truncated books state millions of entries would cost seconds and hundreds of megabytes
// before it is refused. Whatever the walk does not understand is left to the decoder, which
// refuses it.
bool vorbisCodebooksFit(const std::vector<uint8_t>& packet) {
    if (packet.size() < 7 || packet[0] != 5 || std::memcmp(&packet[1], "vorbis", 6) != 0) return true;
    VorbisBits bits{&packet, 7 * 8, true};
    const uint32_t books = vorbisBitsRead(&bits, 8) + 1;
    uint64_t total_entries = 0;
    for (uint32_t b = 0; b < books && bits.ok; ++b) {
        if (vorbisBitsRead(&bits, 24) != 0x564342) return bits.ok;   // not a codebook: refused by the decoder
        const uint32_t dimensions = vorbisBitsRead(&bits, 16);
        const uint32_t entries = vorbisBitsRead(&bits, 24);
        total_entries += entries;
        if (total_entries > kVorbisMostCodebookEntries) return false;
        if (vorbisBitsRead(&bits, 1) == 0) {   // lengths entry by entry
            const bool sparse = vorbisBitsRead(&bits, 1) != 0;
            for (uint32_t e = 0; e < entries && bits.ok; ++e)
                if (!sparse || vorbisBitsRead(&bits, 1)) vorbisBitsSkip(&bits, 5);
        } else {   // ordered: runs of entries of growing length
            uint32_t current = 0, length = vorbisBitsRead(&bits, 5) + 1;
            while (current < entries && bits.ok) {
                if (length >= 32) return true;   // refused by the decoder
                const uint32_t run = vorbisBitsRead(&bits, vorbisIlog(entries - current));
                if (run > entries - current) return true;   // refused by the decoder
                current += run;
                ++length;
            }
        }
        const uint32_t lookup = vorbisBitsRead(&bits, 4);
        if (lookup == 1 || lookup == 2) {
            vorbisBitsSkip(&bits, 64);   // minimum and delta
            const uint32_t value_bits = vorbisBitsRead(&bits, 4) + 1;
            vorbisBitsSkip(&bits, 1);
            if (lookup == 1 && dimensions == 0) return true;   // refused by the decoder
            const uint64_t values =
                lookup == 1 ? vorbisLookup1Values(entries, dimensions) : uint64_t(entries) * dimensions;
            vorbisBitsSkip(&bits, values * value_bits);
        } else if (lookup != 0) {
            return bits.ok;   // refused by the decoder
        }
    }
    return bits.ok;
}

bool openVorbis(MusicStream* stream, FILE* file, std::string* why) {
    std::rewind(file);
    std::vector<uint8_t> headers[3];   // identification, comments, setup
    if (!oggFirstPackets(file, headers, 3) || !vorbisCommentsFit(headers[1]) || !vorbisCodebooksFit(headers[2])) {
        std::fclose(file);
        *why = "not an Ogg Vorbis stream stb_vorbis can decode (its headers do not add up)";
        return false;
    }
    stream->vorbis_file = file;   // closed with the stream
    int error = 0;
    for (int bytes = kVorbisMemoryFirstBytes; bytes <= kVorbisMemoryMaxBytes; bytes *= 4) {
        std::free(stream->vorbis_memory);
        stream->vorbis_memory = static_cast<char*>(std::malloc(bytes));
        if (!stream->vorbis_memory) break;
        std::rewind(file);
        const stb_vorbis_alloc memory = {stream->vorbis_memory, bytes};
        stream->vorbis = stb_vorbis_open_file(file, 0, &error, &memory);
        if (stream->vorbis) {
            stream->kind = kMusicOggVorbis;
            return true;
        }
        if (error != VORBIS_outofmem) break;
    }
    *why = error == VORBIS_outofmem
               ? "not an Ogg Vorbis stream this player can decode (it needs more than 64 MB to decode)"
               : "not an Ogg Vorbis stream stb_vorbis can decode (error " + std::to_string(error) + ")";
    return false;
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
    const bool read =
        stream->module_data && std::fread(stream->module_data, 1, size, file) == static_cast<size_t>(size);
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

}   // namespace

MusicResult openMusic(const TiXmlElement* music_element, int music_switch, const char* directory) {
    if (music_switch != kMusicSwitchOn || !music_element) return kMusicNone;
    const char* name = music_element->Attribute("file");
    if (!name) return kMusicNone;

    FILE* file = openMusicFile(name, directory);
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

    if (!openDevice()) {
        musicStreamClose(g_stream);
        g_stream = nullptr;
        return kMusicFatal;
    }
    g_device_open = true;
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
    while (
        !g_sync_pair.compare_exchange_weak(pair, syncPack(0, static_cast<uint32_t>(pair)), std::memory_order_acq_rel)) {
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

std::string musicFilePath(const std::string& directory, const std::string& name) {
    for (const std::string& path : {pathJoin(directory, name), pathJoin(directory, "music/" + name)}) {
        if (FILE* file = fileOpen(path, "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return std::string();
}

MusicResult audioStart(MusicStream* stream, uint32_t at_ms, bool paused) {
    musicStreamSeek(stream, at_ms);
    if (!g_device_open) {
        if (!openDevice()) {
            musicStreamClose(stream);
            return kMusicFatal;
        }
        g_device_open = true;
    }
    SDL_LockAudio();
    MusicStream* old = g_stream;
    g_stream = stream;
    g_kind = stream->kind;
    g_bytes_total.store(0);
    g_sync_pair.store(0);
    SDL_UnlockAudio();
    if (old != stream) musicStreamClose(old);
    SDL_PauseAudio(paused ? 1 : 0);
    return kMusicStarted;
}

bool audioSeek(uint32_t at_ms) {
    if (!g_device_open || !g_stream) return false;
    SDL_LockAudio();
    musicStreamSeek(g_stream, at_ms);
    g_bytes_total.store(0);
    g_sync_pair.store(0);
    SDL_UnlockAudio();
    return true;
}

void audioPause(bool paused) {
    if (g_device_open) SDL_PauseAudio(paused ? 1 : 0);
}

namespace {

// libmodplug's tick at a tempo, in sample frames: 2.5 / tempo seconds.
uint32_t moduleTickFrames(int tempo) { return tempo > 0 ? kMusicSampleRate * 5 / 2 / uint32_t(tempo) : 882; }

// Moves a module to the frame: to the start of the order position playing there, then on by
// decoding. False when the stream has no index or the frame lies past its end.
bool moduleSeekIndexed(MusicStream* stream, uint64_t frame) {
    const ModuleOrderStart* best = nullptr;
    for (uint32_t i = 0; i < stream->order_start_count; ++i)
        if (stream->order_starts[i].frame <= frame && (!best || stream->order_starts[i].frame > best->frame))
            best = &stream->order_starts[i];
    if (!best) return false;
    if (best->order == 0 && best->frame == 0) {
        ModPlug_Seek(stream->module, 0);   // the start, with tempo and speed as the song begins
    } else {
        ModPlug_SeekOrder(stream->module, best->order);
    }
    uint8_t scratch[16384];
    uint64_t left = (frame - best->frame) * kMusicFrameBytes;
    const ModuleOrderStart* landed = left == 0 ? best : nullptr;
    while (left > 0) {
        const uint32_t step = left < sizeof scratch ? uint32_t(left) : uint32_t(sizeof scratch);
        if (musicStreamRead(stream, scratch, step) == 0) break;
        left -= step;
    }
    stream->landed = landed;
    return true;
}

}   // namespace

bool musicStreamIndex(MusicStream* stream) {
    if (stream->kind != kMusicModule) return true;
    if (stream->order_starts) return true;
    // The reverb's delay lines are libmodplug's global state: the pass runs without reverb, so
    // the song's end does not ring on into what plays next.
    ModPlug_Settings playing;
    ModPlug_GetSettings(&playing);
    ModPlug_Settings dry = playing;
    dry.mFlags &= ~MODPLUG_ENABLE_REVERB;
    ModPlug_SetSettings(&dry);
    // Decoded a tick at a time, so every order position is seen at its first tick.
    std::vector<ModuleOrderStart> starts;
    std::vector<uint8_t> tick;
    uint64_t frame = 0;
    int order = -1;
    ModPlug_Seek(stream->module, 0);
    for (;;) {
        MusicPosition position{};
        musicStreamPosition(stream, &position);
        const uint32_t frames = moduleTickFrames(position.tempo);
        tick.resize(size_t(frames) * kMusicFrameBytes);
        const uint32_t got = musicStreamRead(stream, tick.data(), uint32_t(tick.size()));
        if (got == 0 || frame > kMusicIndexLimitFrames) break;
        musicStreamPosition(stream, &position);
        const bool seen = std::any_of(starts.begin(), starts.end(),
                                      [&](const ModuleOrderStart& s) { return s.order == position.order; });
        if (position.order != order && !seen)
            starts.push_back(ModuleOrderStart{position.order, position.pattern, uint32_t(frame)});
        order = position.order;
        frame += got / kMusicFrameBytes;
    }
    ModPlug_Seek(stream->module, 0);
    ModPlug_SetSettings(&playing);
    stream->order_starts = static_cast<ModuleOrderStart*>(std::malloc(sizeof(ModuleOrderStart) * (starts.size() + 1)));
    if (!stream->order_starts) return false;
    std::copy(starts.begin(), starts.end(), stream->order_starts);
    stream->order_start_count = uint32_t(starts.size());
    return true;
}

bool musicStreamSeek(MusicStream* stream, uint32_t at_ms) {
    const uint64_t frame = uint64_t(at_ms) * kMusicSampleRate / 1000;
    switch (stream->kind) {
        case kMusicOggVorbis: {
            const unsigned int length = stb_vorbis_stream_length_in_samples(stream->vorbis);
            const unsigned int target = frame < length ? static_cast<unsigned int>(frame) : length;
            return stb_vorbis_seek(stream->vorbis, target) != 0 || target == length;
        }
        case kMusicModule:
            if (at_ms == 0) {
                ModPlug_Seek(stream->module, 0);
                stream->landed = stream->order_start_count > 0 && stream->order_starts[0].frame == 0
                                     ? &stream->order_starts[0]
                                     : nullptr;
                return true;
            }
            stream->landed = nullptr;
            if (moduleSeekIndexed(stream, frame)) return true;
            // Without an index, libmodplug's own seek: it spreads the song's length evenly over
            // its rows and goes back to the last row with a note, so it may land early.
            ModPlug_Seek(stream->module, at_ms > uint32_t(INT32_MAX) ? INT32_MAX : static_cast<int>(at_ms));
            return true;
    }
    return false;   // no other kind is ever set
}

void audioClose() {
    g_device_open = false;
    SDL_CloseAudio();
    musicStreamClose(g_stream);
    g_stream = nullptr;
    g_bytes_total.store(0);
    g_sync_pair.store(0);
    g_kind = kMusicModule;
}

MusicStream* musicStreamOpen(const char* path, std::string* why) {
    FILE* file = fileOpen(path, "rb");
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

uint32_t musicStreamFileRate(const MusicStream* stream) {
    if (stream->kind != kMusicOggVorbis) return kMusicSampleRate;
    return stb_vorbis_get_info(stream->vorbis).sample_rate;
}

std::string musicFileFault(const std::string& path) {
    FILE* file = fileOpen(path, "rb");
    if (!file) return std::string("cannot be opened: ") + std::strerror(errno);
    char magic[3] = {0, 0, 0};
    const bool vorbis = std::fread(magic, 1, 3, file) == 3 && std::memcmp(magic, "Ogg", 3) == 0;
    std::rewind(file);
    std::string why;
    MusicStream* stream = musicStreamOpenFile(file, &why);   // takes the file
    if (!stream)
        return std::string("cannot be decoded as ") + (vorbis ? "Ogg Vorbis" : "a tracker module") +
               ": the demo plays without music, on the system clock";
    const uint32_t rate = musicStreamFileRate(stream);
    musicStreamClose(stream);
    if (rate == kMusicSampleRate) return std::string();
    char line[320];
    std::snprintf(line, sizeof(line),
                  "is Ogg Vorbis at %u Hz: the player plays every file at %u Hz, so this one plays %.1f%% too %s and "
                  "%s, and the demo's times follow it: resample it to %u Hz (for example: sox IN.ogg -r %u OUT.ogg)",
                  rate, kMusicSampleRate, 100.0 * std::fabs(double(kMusicSampleRate) / rate - 1.0),
                  rate > kMusicSampleRate ? "slow" : "fast", rate > kMusicSampleRate ? "low" : "high", kMusicSampleRate,
                  kMusicSampleRate);
    return line;
}

uint32_t musicStreamRead(MusicStream* stream, uint8_t* out, uint32_t bytes) {
    switch (stream->kind) {
        case kMusicOggVorbis: {
            const int frames = stb_vorbis_get_samples_short_interleaved(
                stream->vorbis, 2, reinterpret_cast<short*>(out), static_cast<int>(bytes / 2));
            return static_cast<uint32_t>(frames) * kMusicFrameBytes;
        }
        case kMusicModule: {
            stream->landed = nullptr;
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
    position->order = stream->landed ? stream->landed->order : ModPlug_GetCurrentOrder(module);
    position->pattern = stream->landed ? stream->landed->pattern : ModPlug_GetCurrentPattern(module);
    position->row = stream->landed ? 0 : ModPlug_GetCurrentRow(module);
    position->speed = ModPlug_GetCurrentSpeed(module);
    position->tempo = ModPlug_GetCurrentTempo(module);
    return true;
}

void musicStreamClose(MusicStream* stream) {
    if (!stream) return;
    if (stream->vorbis) stb_vorbis_close(stream->vorbis);
    std::free(stream->vorbis_memory);
    if (stream->vorbis_file) std::fclose(stream->vorbis_file);
    if (stream->module) ModPlug_Unload(stream->module);
    std::free(stream->module_data);
    std::free(stream->order_starts);
    std::free(stream);
}

}   // namespace qx
