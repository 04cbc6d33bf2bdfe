#include "capture_music.h"

#include <libmodplug/modplug.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace qxrender {

namespace {

constexpr int kModuleVolume = 512;
constexpr int kReverbDepth = 20;
constexpr long kModuleMaxBytes = 64L * 1024 * 1024;
// The player's device buffer: the decoders are always asked for whole blocks of this many
// sample frames, as the audio callback asks, so the stream is the same sample for sample.
constexpr int kBlockFrames = 8192;

}  // namespace

struct CaptureMusic {
    stb_vorbis* vorbis = nullptr;   // owns its file
    ModPlugFile* module = nullptr;
    std::vector<uint8_t> module_data;
    std::vector<int16_t> block;     // the latest decoded block, interleaved stereo
    int block_used = kBlockFrames;  // frames of it already handed out
};

namespace {

FILE* openFirst(const std::vector<std::string>& candidates, std::string* name) {
    for (const std::string& path : candidates) {
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            *name = path;
            return file;
        }
    }
    return nullptr;
}

}  // namespace

CaptureMusic* captureMusicOpen(const TiXmlElement* music_element, const std::string& package_dir, std::string* name,
                               std::string* why) {
    const char* file_name = music_element ? music_element->Attribute("file") : nullptr;
    if (!file_name) {
        *why = "the demo names no music";
        return nullptr;
    }
    std::vector<std::string> candidates;
    if (file_name[0] == '/') {
        candidates = {file_name};
    } else {
        const std::string dir = package_dir.empty() ? "" : package_dir + "/";
        candidates = {dir + file_name, dir + "music/" + file_name};
        if (!dir.empty()) candidates.insert(candidates.end(), {file_name, std::string("music/") + file_name});
    }
    FILE* file = openFirst(candidates, name);
    if (!file) {
        *why = std::string("cannot open the music \"") + file_name + "\"";
        return nullptr;
    }
    char magic[3] = {0, 0, 0};
    const bool vorbis = std::fread(magic, 1, 3, file) == 3 && magic[0] == 'O' && magic[1] == 'g' && magic[2] == 'g';
    std::rewind(file);
    CaptureMusic* music = new CaptureMusic;
    if (vorbis) {
        int error = 0;
        music->vorbis = stb_vorbis_open_file(file, 1, &error, nullptr);
    } else {
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        std::rewind(file);
        if (size > 0 && size <= kModuleMaxBytes) {
            music->module_data.resize(static_cast<size_t>(size));
            if (std::fread(music->module_data.data(), 1, music->module_data.size(), file) == music->module_data.size())
                music->module = ModPlug_Load(music->module_data.data(), static_cast<int>(size));
        }
        std::fclose(file);
        if (music->module) {
            ModPlug_SetMasterVolume(music->module, kModuleVolume);
            ModPlug_Settings settings;
            ModPlug_GetSettings(&settings);
            settings.mFlags |= MODPLUG_ENABLE_OVERSAMPLING | MODPLUG_ENABLE_REVERB;
            settings.mResamplingMode = MODPLUG_RESAMPLE_FIR;
            settings.mReverbDepth = kReverbDepth;
            ModPlug_SetSettings(&settings);
        }
    }
    if (!music->vorbis && !music->module) {
        *why = "cannot decode the music " + *name;
        captureMusicClose(music);
        return nullptr;
    }
    return music;
}

namespace {

void decodeBlock(CaptureMusic* music) {
    music->block.assign(static_cast<size_t>(kBlockFrames) * 2, 0);
    if (music->vorbis)
        stb_vorbis_get_samples_short_interleaved(music->vorbis, 2, music->block.data(), kBlockFrames * 2);
    else if (music->module)
        ModPlug_Read(music->module, music->block.data(), kBlockFrames * 4);
    music->block_used = 0;
}

}  // namespace

void captureMusicRead(CaptureMusic* music, int16_t* samples, int frames) {
    while (frames > 0) {
        if (music->block_used == kBlockFrames) decodeBlock(music);
        const int step = std::min(frames, kBlockFrames - music->block_used);
        if (samples) {
            std::memcpy(samples, &music->block[static_cast<size_t>(music->block_used) * 2], static_cast<size_t>(step) * 4);
            samples += static_cast<size_t>(step) * 2;
        }
        music->block_used += step;
        frames -= step;
    }
}

void captureMusicSkip(CaptureMusic* music, uint64_t frames) {
    while (frames > 0) {
        const int step = frames < kBlockFrames ? static_cast<int>(frames) : kBlockFrames;
        captureMusicRead(music, nullptr, step);
        frames -= static_cast<uint64_t>(step);
    }
}

void captureMusicClose(CaptureMusic* music) {
    if (!music) return;
    if (music->vorbis) stb_vorbis_close(music->vorbis);
    if (music->module) ModPlug_Unload(music->module);
    delete music;
}

}  // namespace qxrender
