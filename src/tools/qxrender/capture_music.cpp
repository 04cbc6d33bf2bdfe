#include "capture_music.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio.h"
#include "files.h"

namespace qxrender {

namespace {

// The player's device buffer: the stream is always read in whole blocks of this many sample
// frames, as the audio callback reads it, so the samples are the device's samples.
constexpr int kBlockFrames = 8192;

}   // namespace

struct CaptureMusic {
    qx::MusicStream* stream = nullptr;
    std::vector<int16_t> block;      // the latest block read, interleaved stereo
    int block_used = kBlockFrames;   // frames of it already handed out
    bool ended = false;              // the decoder has nothing more: only silence follows
};

CaptureMusic* captureMusicOpen(const TiXmlElement* music_element, const std::string& package_dir, std::string* name,
                               std::string* why) {
    const char* file_name = music_element ? music_element->Attribute("file") : nullptr;
    if (!file_name) {
        *why = "the demo names no music";
        return nullptr;
    }
    // Where the player finds it: beside the package, then in the music/ directory there.
    *name = qx::musicFilePath(package_dir, file_name);
    FILE* file = name->empty() ? nullptr : qx::fileOpen(*name, "rb");
    if (!file) {
        *why = std::string("cannot open the music \"") + file_name + "\"";
        return nullptr;
    }
    std::string reason;
    qx::MusicStream* stream = qx::musicStreamOpenFile(file, &reason);   // takes the file over
    if (!stream) {
        *why = "cannot decode the music " + *name + ": " + reason;
        return nullptr;
    }
    CaptureMusic* music = new CaptureMusic;
    music->stream = stream;
    music->block.resize(static_cast<size_t>(kBlockFrames) * 2);
    return music;
}

void captureMusicRead(CaptureMusic* music, int16_t* samples, int frames) {
    while (frames > 0) {
        if (music->block_used == kBlockFrames) {
            // Past the end of the music the block stays silent, as the device's buffer does.
            std::fill(music->block.begin(), music->block.end(), 0);
            const uint32_t bytes = kBlockFrames * 4;
            if (!music->ended &&
                qx::musicStreamRead(music->stream, reinterpret_cast<uint8_t*>(music->block.data()), bytes) < bytes)
                music->ended = true;
            music->block_used = 0;
        }
        const int step = std::min(frames, kBlockFrames - music->block_used);
        if (samples) {
            std::memcpy(samples, &music->block[static_cast<size_t>(music->block_used) * 2],
                        static_cast<size_t>(step) * 4);
            samples += static_cast<size_t>(step) * 2;
        }
        music->block_used += step;
        frames -= step;
    }
}

void captureMusicSkip(CaptureMusic* music, uint64_t frames) {
    // Once the music has ended the position no longer matters: everything after is silence.
    while (frames > 0 && !(music->ended && music->block_used == kBlockFrames)) {
        const int step = frames < kBlockFrames ? static_cast<int>(frames) : kBlockFrames;
        captureMusicRead(music, nullptr, step);
        frames -= static_cast<uint64_t>(step);
    }
}

void captureMusicClose(CaptureMusic* music) {
    if (!music) return;
    qx::musicStreamClose(music->stream);
    delete music;
}

}   // namespace qxrender
