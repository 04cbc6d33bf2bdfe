// Audio and sync: the music named by the description, decoded by libmodplug (tracker modules)
// or stb_vorbis (Ogg Vorbis), played through SDL's audio device, whose callback records how
// many bytes it has handed over and when — the demo's master clock.
//
//   MusicResult r = openMusic(music_element, options.music);   // after the demo is built
//   AudioSyncSnapshot s = audioSyncRead();                      // main thread, once per frame
//
// Device format: 44100 Hz, signed 16-bit little-endian, stereo, 8192-frame buffers
// (176.4 bytes per millisecond). The callback runs on SDL's audio thread and is the only writer
// of AudioSync; the main thread reads bytes_before and callback_ticks as one consistent pair.
#pragma once
#include <cstdint>

class TiXmlElement;

namespace qx {

enum MusicResult { kMusicStarted = 0, kMusicNone = 1, kMusicFatal = 2 };
enum MusicKind { kMusicModule = 0, kMusicOggVorbis = 1 };

struct AudioSyncSnapshot {
    uint32_t bytes_before;     // bytes delivered before the latest callback
    uint32_t callback_ticks;   // SDL ticks at the latest callback; 0 before the first
};

// The launcher's music switch is on when it is exactly 1 (off is -1).
constexpr int kMusicSwitchOn = 1;

// Opens the music of the element ("file", then "music/" + file) and starts playback.
// kMusicNone: switch off, no "file", not found ("Error: cannot open %s!") or not decodable.
// kMusicFatal: the audio device could not be opened ("Couldn't open audio: %s" on stderr).
MusicResult openMusic(const TiXmlElement* music_element, int music_switch);
// SDL's audio callback: advances the counters and decodes len bytes into stream.
void audioCallback(void* user, uint8_t* stream, int len);
// Sets bytes_before and bytes_total to 0 (callback_ticks is kept).
void audioSyncResetBytes();
// Both fields of the same callback.
AudioSyncSnapshot audioSyncRead();
// Bytes delivered including the latest callback.
uint32_t audioSyncBytesTotal();
// The kind of the music playing (valid after kMusicStarted).
MusicKind audioMusicKind();

// Closes the device and frees the decoder, returning to "not started" with AudioSync at 0.
// The player never calls it (SDL's shutdown closes the device); tests play several files.
void audioClose();

}  // namespace qx
