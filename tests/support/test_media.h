// Media the tests make for themselves: PNG images of one colour or given pixels, small
// ProTracker modules libmodplug plays, and stereo WAV files made into Ogg Vorbis by oggenc.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "test_support.h"

// A PNG of w x h pixels, 3 bytes per pixel, rows top first.
Bytes pngOfPixels(int w, int h, const uint8_t* rgb);
// A PNG of w x h pixels of one colour.
Bytes pngOf(int w, int h, uint8_t r, uint8_t g, uint8_t b);

// Writes v as two big-endian bytes at out[at].
void putBe16(Bytes& out, size_t at, int v);

// A four-channel ProTracker module ("M.K.") of one pattern played once at speed 6, 125 BPM (a
// row lasts 120 ms), with sample 1 a looped 64-byte square wave named "square" at full volume
// and no notes yet.
Bytes moduleSquareWave(const std::string& title = "");
// Puts a note of sample 1 at the period (428 is C-2) on the row and channel of pattern 0.
void moduleNote(Bytes& module, int row, int channel, int period);
// The square-wave module with C-2 on row 0, channel 0: audible from its first frame.
Bytes moduleOneNote(const std::string& title = "");

// A 16-bit stereo WAV at 44100 Hz of the given number of frames; sample(i) gives frame i's
// left and right values.
Bytes wavStereo(int frames, const std::function<std::pair<int16_t, int16_t>(int)>& sample);
// Writes the WAV to wav_path and encodes it with oggenc at the quality (0..10) into ogg_path;
// false when oggenc fails or is missing.
bool oggEncode(const Bytes& wav, const std::string& wav_path, const std::string& ogg_path, int quality);
