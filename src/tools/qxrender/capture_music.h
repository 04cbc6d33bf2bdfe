// The capture's music: the file the description names, decoded offline by the player's own
// decoders with the player's settings, so that sample s of the stream is the sample the
// player hands to the device s samples after the music starts (demo time 0).
//
//   CaptureMusic* m = captureMusicOpen(music_element, package_dir, &why);   // null: silent capture
//   captureMusicSkip(m, from_samples);        // decoded and dropped: the decoders only go forward
//   captureMusicRead(m, samples, frames);     // silence once the music has ended
//   captureMusicClose(m);
#pragma once
#include <cstdint>
#include <string>

class TiXmlElement;

namespace qxrender {

struct CaptureMusic;

// Opens the music of the element where the player finds it (musicFilePath): its "file" in
// package_dir (the package's directory, "" for the current one), then in "music/" there. Null
// with one line in *why when there is no music or it cannot be used. *name gets the file opened.
CaptureMusic* captureMusicOpen(const TiXmlElement* music_element, const std::string& package_dir, std::string* name,
                               std::string* why);
// Decodes and drops the next `frames` sample frames.
void captureMusicSkip(CaptureMusic* music, uint64_t frames);
// Decodes the next `frames` frames of interleaved 16-bit stereo into samples (2 values per frame).
void captureMusicRead(CaptureMusic* music, int16_t* samples, int frames);
void captureMusicClose(CaptureMusic* music);

}   // namespace qxrender
