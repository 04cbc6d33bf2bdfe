// Music timing: the row scan over libmodplug's position, and aubio's onset detector and beat
// tracker fed with the mono mix of the decoded samples.
#include "music_timing.h"

#ifdef QX_HAVE_AUBIO
#include <aubio/aubio.h>
#endif
#include <libmodplug/modplug.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace qx {
namespace {

constexpr uint32_t kModuleStepFrames = 256;   // at most 5.8 ms between two position queries
constexpr uint32_t kVorbisStepFrames = 4096;

// libmodplug mixes a tick of 2.5 / tempo seconds as floor(44100 * 2.5 / tempo) frames.
uint32_t tickFrames(int tempo) { return tempo > 0 ? 110250u / static_cast<uint32_t>(tempo) : kModuleStepFrames; }

#ifdef QX_HAVE_AUBIO

constexpr uint32_t kOnsetWindow = 1024, kOnsetHop = 256;   // 5.8 ms onset resolution
constexpr uint32_t kBeatWindow = 1024, kBeatHop = 512;

// Feeds hop-sized blocks of mono samples to one aubio object.
struct HopFeeder {
    fvec_t* input = nullptr;    // one hop of samples
    fvec_t* output = nullptr;   // the detector's one-value result
    uint32_t filled = 0;        // samples in input so far
};

void feederFree(HopFeeder* feeder) {
    if (feeder->input) del_fvec(feeder->input);
    if (feeder->output) del_fvec(feeder->output);
}

// The aubio objects asked for and what they keep between hops; freed as a whole.
struct Analysers {
    aubio_onset_t* onset = nullptr;        // onset detector, or null when not asked for
    aubio_tempo_t* tempo = nullptr;        // beat tracker, or null when not asked for
    HopFeeder onset_feed;                  // kOnsetHop samples at a time for the detector
    HopFeeder tempo_feed;                  // kBeatHop samples at a time for the tracker
    uint64_t fed = 0;                      // samples handed over so far
    uint_t last_beat = 0;                  // the tracker's latest beat, to notice a new one
    std::vector<smpl_t> hop_levels;        // sound level of every beat tracker hop so far, in dB
    std::vector<uint64_t> pending_beats;   // placed by the tracker, not yet checked for silence
    ~Analysers() {
        if (onset) del_aubio_onset(onset);
        if (tempo) del_aubio_tempo(tempo);
        feederFree(&onset_feed);
        feederFree(&tempo_feed);
    }
};

bool analysersOpen(const MusicTimingRequest& request, Analysers* a, std::string* why) {
    if (request.onsets) {
        a->onset = new_aubio_onset("default", kOnsetWindow, kOnsetHop, kMusicSampleRate);
        a->onset_feed.input = new_fvec(kOnsetHop);
        a->onset_feed.output = new_fvec(1);
        if (!a->onset || !a->onset_feed.input || !a->onset_feed.output) {
            *why = "aubio's onset detector cannot be set up";
            return false;
        }
    }
    if (request.beats) {
        a->tempo = new_aubio_tempo("default", kBeatWindow, kBeatHop, kMusicSampleRate);
        a->tempo_feed.input = new_fvec(kBeatHop);
        a->tempo_feed.output = new_fvec(1);
        if (!a->tempo || !a->tempo_feed.input || !a->tempo_feed.output) {
            *why = "aubio's beat tracker cannot be set up";
            return false;
        }
    }
    return true;
}

// Appends a detection to list unless it repeats the latest one. aubio subtracts its
// detection delay in unsigned arithmetic: a result past the samples fed wrapped below 0.
void addDetection(std::vector<uint32_t>* list, uint64_t frame, uint64_t fed) {
    const uint32_t at = frame <= fed ? static_cast<uint32_t>(frame) : 0;
    if (list->empty() || list->back() < at) list->push_back(at);
}

// The tracker goes on placing beats where the music has stopped: like aubio's own silence
// test, drop a beat with nothing but silence within two hops of it (a short click is heard in
// one hop, and the beat stays close to it). Beats are placed ahead of the sound, so each waits
// in pending until the hops after it have been heard (or the music has ended).
void beatsSettle(Analysers* a, MusicTiming* timing, bool ended) {
    const smpl_t threshold = aubio_tempo_get_silence(a->tempo);
    size_t settled = 0;
    for (; settled < a->pending_beats.size(); ++settled) {
        const uint64_t beat = a->pending_beats[settled];
        const size_t hop = static_cast<size_t>(beat / kBeatHop);
        if (!ended && hop + 2 >= a->hop_levels.size()) break;
        bool heard = false;
        for (size_t h = hop >= 2 ? hop - 2 : 0; h <= hop + 2 && h < a->hop_levels.size(); ++h)
            heard = heard || a->hop_levels[h] >= threshold;
        if (heard) addDetection(&timing->beats, beat, a->fed);
    }
    a->pending_beats.erase(a->pending_beats.begin(), a->pending_beats.begin() + long(settled));
}

// Hands decoded stereo frames to the analysers as mono samples in -1..1.
void analysersFeed(Analysers* a, const uint8_t* bytes, uint32_t frames, MusicTiming* timing) {
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* f = bytes + size_t(i) * kMusicFrameBytes;
        const int left = static_cast<int16_t>(f[0] | (f[1] << 8));
        const int right = static_cast<int16_t>(f[2] | (f[3] << 8));
        const smpl_t mono = static_cast<smpl_t>((left + right) / 65536.0);
        a->fed++;
        if (a->onset) {
            HopFeeder& feed = a->onset_feed;
            feed.input->data[feed.filled++] = mono;
            if (feed.filled == kOnsetHop) {
                feed.filled = 0;
                aubio_onset_do(a->onset, feed.input, feed.output);
                if (feed.output->data[0] != 0) addDetection(&timing->onsets, aubio_onset_get_last(a->onset), a->fed);
            }
        }
        if (a->tempo) {
            HopFeeder& feed = a->tempo_feed;
            feed.input->data[feed.filled++] = mono;
            if (feed.filled == kBeatHop) {
                feed.filled = 0;
                a->hop_levels.push_back(aubio_db_spl(feed.input));
                aubio_tempo_do(a->tempo, feed.input, feed.output);
                // A beat on a whole hop comes out as 0 from aubio_tempo_do (it gives the
                // fraction of a hop), so a new beat is one the tracker has newly placed.
                const uint_t beat = aubio_tempo_get_last(a->tempo);
                if (beat != a->last_beat) {
                    a->last_beat = beat;
                    a->pending_beats.push_back(beat);
                }
                beatsSettle(a, timing, false);
            }
        }
    }
}

// The music has ended: the beats still pending are checked against the hops heard last.
void analysersFinish(Analysers* a, MusicTiming* timing) {
    if (a->tempo) beatsSettle(a, timing, true);
}

#else   // no aubio in this build: module rows only

const char kNoDetection[] = "onset and beat detection needs the Linux build of the tools (this build has no aubio)";

struct Analysers {};

bool analysersOpen(const MusicTimingRequest& request, Analysers*, std::string* why) {
    if (!request.onsets && !request.beats) return true;
    *why = kNoDetection;
    return false;
}

void analysersFeed(Analysers*, const uint8_t*, uint32_t, MusicTiming*) {}
void analysersFinish(Analysers*, MusicTiming*) {}

#endif

// The tempo of a list of beats. aubio's tracker steps its beat length in whole hops and
// corrects the phase now and then, so single gaps are off by a few percent while the beats
// stay locked to the music on average: number the beats (a gap of about two median gaps
// counts two, for a missed beat) and fit a least-squares line through (number, frame).
double beatsPerMinute(const std::vector<uint32_t>& beats) {
    if (beats.size() < 2) return 0;
    std::vector<double> gaps;
    for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(double(beats[i]) - beats[i - 1]);
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (median <= 0) return 0;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, x = 0;
    for (size_t i = 0; i < beats.size(); ++i) {
        if (i > 0) x += std::max(1.0, std::round(gaps[i - 1] / median));
        const double y = beats[i];
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double spread = n * sxx - sx * sx;
    const double frames_per_beat = spread > 0 ? (n * sxy - sx * sy) / spread : median;
    return frames_per_beat > 0 ? 60.0 * kMusicSampleRate / frames_per_beat : 0;
}

}   // namespace

bool musicTimingScan(MusicStream* stream, const MusicTimingRequest& request, MusicTiming* timing, std::string* why) {
    *timing = MusicTiming{};
    timing->kind = musicStreamKind(stream);
    Analysers analysers;
    if (!analysersOpen(request, &analysers, why)) return false;

    const bool module = timing->kind == kMusicModule;
    const int patterns = module ? static_cast<int>(ModPlug_NumPatterns(musicStreamModule(stream))) : 0;
    const uint32_t step = module ? kModuleStepFrames : kVorbisStepFrames;
    std::vector<uint8_t> buffer(size_t(step) * kMusicFrameBytes);

    uint32_t frame = 0;       // frames decoded so far
    uint32_t next_tick = 0;   // where libmodplug starts its next tick (the first is at 0)
    bool have_last = false;   // whether last holds a position
    MusicPosition last{};
    bool song_over = false;   // a position past the song's last row was seen
    uint32_t song_over_frame = 0;
    std::set<std::pair<int, int>> entered;   // (order, row) where order positions were entered
    timing->end_kind = kMusicEndStops;

    for (;;) {
        if (frame >= kMusicTimingLimitFrames) {
            timing->end_kind = kMusicEndLimit;
            timing->end_frame = frame;
            break;
        }
        // A read that starts on a tick boundary makes libmodplug begin that tick, so the
        // position queried after it is the new tick's from its first frame on.
        uint32_t want = step;
        if (module && next_tick > frame && next_tick - frame < want) want = next_tick - frame;
        const uint32_t got = musicStreamRead(stream, buffer.data(), want * kMusicFrameBytes) / kMusicFrameBytes;
        analysersFeed(&analysers, buffer.data(), got, timing);

        MusicPosition now{};
        if (got > 0 && musicStreamPosition(stream, &now)) {
            if (frame >= next_tick) next_tick = frame + tickFrames(now.tempo);
            const bool new_row =
                !have_last || now.order != last.order || now.row != last.row || now.pattern != last.pattern;
            if (new_row && (now.pattern < 0 || now.pattern >= patterns)) {
                if (!song_over) song_over_frame = frame;
                song_over = true;
            } else if (new_row) {
                song_over = false;
                if (!have_last || now.order != last.order) {
                    if (!entered.insert({now.order, now.row}).second) {
                        timing->end_kind = kMusicEndRepeats;
                        timing->end_frame = frame;
                        break;
                    }
                }
                timing->rows.push_back(MusicRowStart{frame, now.order, now.pattern, now.row, now.speed, now.tempo});
            }
            have_last = true;
            last = now;
        }
        frame += got;
        if (got < want) {
            timing->end_frame = song_over ? song_over_frame : frame;
            break;
        }
    }
    analysersFinish(&analysers, timing);
    timing->frames = frame;
    timing->beats_per_minute = beatsPerMinute(timing->beats);
    return true;
}

}   // namespace qx
