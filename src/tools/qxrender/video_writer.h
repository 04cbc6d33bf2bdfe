// Video writer: frames and music into one file through FFmpeg's libraries (libavformat,
// libavcodec, libswscale, libswresample). Two kinds of file:
//   - H.264 (libx264, constant rate factor, yuv420p, BT.709 limited range) with AAC audio, in
//     MP4 (moov atom at the front) or Matroska;
//   - lossless: FFV1 (bgr0, every RGB byte kept) with FLAC audio, in Matroska.
//
//   VideoWriter* w = videoWriterOpen(settings, "/dir/.out.mp4.part", &error);
//   videoWriterFrame(w, bgra);                 // frame k, in order
//   videoWriterAudio(w, samples, frames);      // any amount, any time, in order
//   videoWriterFinish(w, &error);              // flushes the encoders, writes the trailer
//   videoWriterClose(w);                        // also after a failure; the file is the caller's
//
// Frame k lasts 1/fps seconds from k/fps; audio sample s plays at s/44100 s. One thread at a
// time (the encoders run their own threads inside). Errors are one line in *error.
//
// Builds without FFmpeg (QX_HAVE_FFMPEG undefined, the Windows tools) compile the same calls;
// they fail with a line saying that video capture needs the Linux build.
#pragma once
#include <cstdint>
#include <string>

#include "qxrender.h"

namespace qxrender {

constexpr int kAudioRate = 44100;   // music sample frames per second
constexpr int kAudioChannels = 2;   // interleaved signed 16-bit stereo

// H.264 passes: one pass at a constant rate factor, or two at an average bitrate (the first
// pass only writes statistics, the second reads them and writes the file).
enum VideoPass { kVideoOnePass = 0, kVideoFirstPass = 1, kVideoSecondPass = 2 };

struct VideoSettings {
    VideoFormat format;       // container
    bool lossless;            // FFV1 + FLAC (Matroska only); else H.264 + AAC
    int width, height;        // frame size in pixels
    int fps;                  // frames per second
    int crf;                  // H.264 constant rate factor 0..51 (one pass)
    bool audio;               // the file gets an audio stream
    int pass = kVideoOnePass; // VideoPass
    int bit_rate = 0;         // H.264 bits per second of two passes (0 with one pass)
    std::string stats_path;   // two passes: the statistics file (x264 adds stats_path + ".mbtree")
    const char* profile = nullptr;   // H.264 profile ("main"); null: the encoder's choice
    int level = 0;            // H.264 level times ten (41); 0: the encoder's choice
    const char* x264_preset = nullptr;   // x264's speed/size trade-off; null: kX264Preset
    int audio_bit_rate = 0;   // AAC bits per second; 0: 192000
};

struct VideoWriter;

// Whether this build writes video; false with the reason in *error when it has no FFmpeg.
bool videoWriterAvailable(std::string* error);
// Opens the encoders and the file at path (written as a plain file, whatever its name says).
VideoWriter* videoWriterOpen(const VideoSettings& settings, const std::string& path, std::string* error);
// Encodes the next frame: width x height pixels of 4 bytes B, G, R, A, bottom row first
// (glReadPixels' order); alpha is ignored. Converts on the calling thread.
bool videoWriterFrame(VideoWriter* writer, const uint8_t* bgra, std::string* error);
// Appends frames of interleaved stereo samples to the audio stream (ignored without one).
bool videoWriterAudio(VideoWriter* writer, const int16_t* samples, int frames, std::string* error);
// Drains the encoders and completes the file.
bool videoWriterFinish(VideoWriter* writer, std::string* error);
// Frees everything and closes the file.
void videoWriterClose(VideoWriter* writer);

}   // namespace qxrender
