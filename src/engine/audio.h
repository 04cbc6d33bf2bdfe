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
//
// The same decoding is available offline, without a device, through MusicStream: the callback
// itself decodes through musicStreamRead, so a tool that reads a stream in 32768-byte pieces
// gets the bytes the device gets.
//
//   MusicStream* s = musicStreamOpen("song.xm", &why);          // null + one-line reason
//   while (musicStreamRead(s, buffer, 32768) == 32768) ...       // S16LE stereo 44100 Hz
//   musicStreamPosition(s, &position);                           // modules: order, row, ...
//   musicStreamClose(s);
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

class TiXmlElement;
typedef struct _ModPlugFile ModPlugFile;

namespace qx {

// The line on standard error after the audio failure: how to play the demo without a device.
constexpr const char* kAudioNoMusicHint = "qxplayer --no-music plays the demo without sound";

enum MusicResult { kMusicStarted = 0, kMusicNone = 1, kMusicFatal = 2 };
enum MusicKind { kMusicModule = 0, kMusicOggVorbis = 1 };

constexpr uint32_t kMusicSampleRate = 44100;   // frames per second of every decoded stream
constexpr uint32_t kMusicFrameBytes = 4;       // one frame: left and right, signed 16-bit LE

// An open music file with its decoder, set up exactly as the player plays it.
struct MusicStream;

// Where a module is, as libmodplug reports it after the latest read: the values of the tick
// that produced the last frame read.
struct MusicPosition {
    int order;     // position in the order list, 0-based
    int pattern;   // pattern number at that position (past the song's end: an end marker)
    int row;       // row in the pattern, 0-based
    int speed;     // ticks per row
    int tempo;     // beats per minute; one tick lasts 2.5 / tempo seconds
};

// Opens path and chooses the decoder as the player does: a file starting with "Ogg" is Ogg
// Vorbis (stb_vorbis), anything else a tracker module (libmodplug, the whole file in memory,
// master volume 512, oversampling + noise reduction + reverb depth 20, FIR resampling).
// Null with a one-line reason in *why when the file cannot be opened or no decoder takes it.
// libmodplug's settings and mixer state are global: opening a module resets the mixer to the
// state of a fresh process, so decode one module at a time, and never while the player plays.
MusicStream* musicStreamOpen(const char* path, std::string* why);
// The same on an already open file, which the stream takes over (closed on failure too).
MusicStream* musicStreamOpenFile(FILE* file, std::string* why);
// Decodes the next bytes (a multiple of 4) as signed 16-bit little-endian stereo at 44100 Hz
// and returns how many were written: fewer at the end of the music, then 0. Bytes past the
// returned count are not music (the player's device buffer keeps its silence there). How a
// module ends depends on the sizes asked for (libmodplug mixes its short fade-out into the
// rest of the request): to get the device's bytes, read 32768 at a time.
uint32_t musicStreamRead(MusicStream* stream, uint8_t* out, uint32_t bytes);
MusicKind musicStreamKind(const MusicStream* stream);
// The libmodplug module of a module stream (null for Ogg Vorbis), for queries beyond
// musicStreamPosition; the stream keeps owning it.
ModPlugFile* musicStreamModule(MusicStream* stream);
// Module streams: the position after the latest read, or after a seek (one that landed on an
// order position's first frame, where nothing was read, gives that position's row 0 when the
// stream is indexed); false for Ogg Vorbis.
bool musicStreamPosition(MusicStream* stream, MusicPosition* position);
// The rate the file was made at: an Ogg Vorbis stream's own (the player plays it at 44100 Hz
// whatever it is, so another rate plays at the wrong speed and pitch); 44100 for a module,
// which is mixed at the device's rate.
uint32_t musicStreamFileRate(const MusicStream* stream);
// What keeps the music file at path from playing as its author meant, as the end of a sentence
// that names the file: "cannot be decoded as Ogg Vorbis: the demo plays without music, on the
// system clock" (the player's own opening decides), or "is Ogg Vorbis at 48000 Hz: ..." (it
// plays, at the wrong speed); empty when it plays as made. Opens the file as the player does
// (musicStreamOpenFile): never while the player plays a module.
std::string musicFileFault(const std::string& path);
// Frees the decoder, the module and its file buffer. Null is accepted.
void musicStreamClose(MusicStream* stream);

struct AudioSyncSnapshot {
    uint32_t bytes_before;     // bytes delivered before the latest callback
    uint32_t callback_ticks;   // SDL ticks at the latest callback; 0 before the first
};

// The launcher's music switch is on when it is exactly 1 (off is -1).
constexpr int kMusicSwitchOn = 1;

// Opens the music of the element ("file", then "music/" + file) and starts playback. With a
// directory, both names are looked up in it instead of the current directory.
// kMusicNone: switch off, no "file", not found ("Error: cannot open %s!") or not decodable.
// kMusicFatal: the audio device could not be opened ("Couldn't open audio: %s" on stderr, the
// reason never empty, then the line kAudioNoMusicHint).
MusicResult openMusic(const TiXmlElement* music_element, int music_switch, const char* directory = nullptr);
// Where a demo's music is found, for the player, the preview, `qxpack check` and qxrender
// alike: the path the music named name is opened from, directory + name when it opens, else
// directory + "music/" + name when that opens; empty when neither does. The directory is the
// package's own (pathDirectory of its path: "" for a package in the current directory, so a
// bare name is looked up there) or a source directory; an absolute name is taken as it is.
std::string musicFilePath(const std::string& directory, const std::string& name);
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
// Where the module playing is, for a caption: the position after the latest buffer decoded,
// which the device plays up to one buffer (186 ms) later. Takes SDL's audio lock for the
// query. False when no module plays.
bool audioMusicPosition(MusicPosition* position);

// Transport of the music playing, for the preview and --loop. Each takes SDL's audio lock
// around the decoder, so the callback never sees a decoder half changed.
//
// Plays stream (taken over) from at_ms, or holds it there when paused: opens the device the
// first time, replaces the music playing otherwise (the old stream is freed). The counters
// restart as after audioSeek. kMusicFatal after "Couldn't open audio: %s" on standard error
// (the stream is freed).
MusicResult audioStart(MusicStream* stream, uint32_t at_ms, bool paused = false);
// Moves the music playing to at_ms and restarts the counters: bytes 0 and callback_ticks 0, so
// demo time is at_ms plus what has played since. False (nothing changed) without music.
bool audioSeek(uint32_t at_ms);
// Pauses (silence goes to the device, the counters stand still) or resumes the device.
void audioPause(bool paused);
// Moves a stream to at_ms; past the end of the music, to the end (silence follows). Ogg Vorbis
// goes to the sample. A module goes to its start exactly; elsewhere, with an index
// (musicStreamIndex), to the start of the order position playing at at_ms and on by decoding
// (exact within a tick), else by libmodplug's own seek (which may land early). False when the
// decoder refuses.
bool musicStreamSeek(MusicStream* stream, uint32_t at_ms);
// Decodes a module once from its start to note where each order position begins, then goes
// back to the start; Ogg Vorbis needs nothing. Costs one decode of the whole song; call it
// before playback (libmodplug mixes through global state). False when out of memory.
bool musicStreamIndex(MusicStream* stream);
constexpr uint64_t kMusicIndexLimitFrames = 44100ull * 3600;   // an index covers the first hour

// Closes the device and frees the decoder, returning to "not started" with AudioSync at 0.
// The player never calls it (SDL's shutdown closes the device); tests play several files.
void audioClose();

}   // namespace qx
