// Music timing: when each row of a tracker module starts, and where note onsets and beats fall
// in any music the player plays, counted the way the demo clock counts them.
//
//   MusicStream* stream = musicStreamOpen(path, &why);    // the player's decoder (audio.h)
//   MusicTiming timing;
//   musicTimingScan(stream, MusicTimingRequest{true, false}, &timing, &why);
//   musicTimeOfFrame(timing.rows[i].frame)                // hundredths of a second
//
// The scan decodes the whole stream once, as the player would play it. A module is read in
// small steps whose ends fall on libmodplug's tick boundaries, so every row is seen at its
// first frame: tempo and speed changes, pattern breaks, jumps and pattern loops come out as
// played. Onsets and beats come from aubio on the mono mix of the decoded samples; builds
// without aubio (QX_HAVE_AUBIO undefined, the Windows tools) list module rows only, and a scan
// that asks for onsets or beats fails with a line saying that it needs the Linux build.
//
// Time: the demo clock turns bytes delivered into milliseconds at 176.4 bytes per
// millisecond and shows hundredths, so a frame f (4 bytes) is at floor(f / 441) hundredths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"

namespace qx {

// One row as it was played: rows repeat in the list when the module plays them again.
struct MusicRowStart {
    uint32_t frame;   // first sample frame of the row, from the start of the music
    int order;        // order list position, 0-based
    int pattern;      // pattern number
    int row;          // row in the pattern, 0-based
    int speed;        // ticks per row when the row started
    int tempo;        // beats per minute when the row started (a tick is 2.5 / tempo s)
};

enum MusicEndKind {
    kMusicEndStops = 0,     // the song ended (the player goes on with silence)
    kMusicEndRepeats = 1,   // the song jumped back to an order position it had entered before
    kMusicEndLimit = 2,     // still playing after kMusicTimingLimitFrames: the scan stopped
};

constexpr uint32_t kMusicTimingLimitFrames = 44100u * 3600u;   // one hour

// What to find beyond the rows of a module (which are always listed).
struct MusicTimingRequest {
    bool onsets;   // note onsets (aubio's default onset detector)
    bool beats;    // beats and a tempo estimate (aubio's beat tracker)
};

struct MusicTiming {
    MusicKind kind;                    // module or Ogg Vorbis
    std::vector<MusicRowStart> rows;   // modules: every row played, in playing order
    uint32_t end_frame;                // modules: where the song ends, repeats or was cut
    MusicEndKind end_kind;             // modules: which of the three
    uint32_t frames;                   // sample frames decoded
    std::vector<uint32_t> onsets;      // frames of the detected onsets, ascending
    std::vector<uint32_t> beats;       // frames of the detected beats, ascending
    double beats_per_minute;           // tempo estimate from the beats; 0 with fewer than two
};

// Decodes the stream from its current position (open it fresh) to its end, its repeat or
// the limit, and fills *timing. False with a one-line reason when aubio cannot be set up, or
// when onsets or beats are asked for in a build without aubio.
bool musicTimingScan(MusicStream* stream, const MusicTimingRequest& request, MusicTiming* timing, std::string* why);

// The demo time of a sample frame, in hundredths of a second.
inline uint32_t musicTimeOfFrame(uint64_t frame) { return static_cast<uint32_t>(frame / 441); }

}   // namespace qx
