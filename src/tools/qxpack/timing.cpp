// qxpack timing: prints when a piece of music does what, in the demo clock's hundredths of a
// second, so scenes can be lined up with it.
//
//   qxpack timing MUSIC [--rows] [--onsets] [--beats] [--csv]
//
// A tracker module is played offline exactly as the player plays it. By default one line per
// order position entered: order, pattern, first row, start time, speed and tempo; --rows gives
// one line per row played instead. The table ends with a row saying where the song ends
// ("end"), where it starts over ("repeat") or where the scan gave up after an hour ("limit").
// --onsets lists detected note onsets, --beats detected beats and a tempo estimate; for Ogg
// Vorbis, which has no rows, --beats is the default. Tables are aligned under a header line,
// or comma-separated with --csv, and several are separated by an empty line. Tools built
// without aubio (Windows) list module rows only: onsets and beats, and so Ogg Vorbis, fail
// with a line saying that they need the Linux build.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "music_timing.h"
#include "qxpack.h"

using namespace qx;

namespace {

struct TimingOptions {
    const char* path = nullptr;   // the music file
    bool rows = false;            // one line per row instead of per order position
    bool onsets = false;
    bool beats = false;
    bool csv = false;
};

// Prints one table line: aligned to the widths, or comma-separated.
void printLine(const std::vector<std::string>& cells, const std::vector<int>& widths, bool csv) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (csv) {
            if (i) line += ',';
            line += cells[i];
            continue;
        }
        if (i) line += "  ";
        const int pad = widths[i] - static_cast<int>(cells[i].size());
        if (pad > 0) line.append(static_cast<size_t>(pad), ' ');
        line += cells[i];
    }
    // Aligned lines lose the blanks of empty trailing cells.
    while (!csv && !line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
}

std::string number(long value) { return std::to_string(value); }

const char* endWord(MusicEndKind kind) {
    switch (kind) {
        case kMusicEndStops: return "end";
        case kMusicEndRepeats: return "repeat";
        case kMusicEndLimit: return "limit";
    }
    return "end";   // no other kind is produced
}

void printRows(const MusicTiming& timing, bool every_row, bool csv) {
    const std::vector<int> widths = {6, 7, 3, 7, 5, 5};
    printLine({"order", "pattern", "row", "time", "speed", "tempo"}, widths, csv);
    for (size_t i = 0; i < timing.rows.size(); ++i) {
        const MusicRowStart& r = timing.rows[i];
        if (!every_row && i > 0 && timing.rows[i - 1].order == r.order) continue;
        printLine({number(r.order), number(r.pattern), number(r.row), number(musicTimeOfFrame(r.frame)),
                   number(r.speed), number(r.tempo)},
                  widths, csv);
    }
    printLine({endWord(timing.end_kind), "", "", number(musicTimeOfFrame(timing.end_frame)), "", ""}, widths, csv);
}

void printOnsets(const MusicTiming& timing, bool csv) {
    const std::vector<int> widths = {6, 7};
    printLine({"onset", "time"}, widths, csv);
    for (size_t i = 0; i < timing.onsets.size(); ++i)
        printLine({number(long(i) + 1), number(musicTimeOfFrame(timing.onsets[i]))}, widths, csv);
}

void printBeats(const MusicTiming& timing, bool csv) {
    const std::vector<int> widths = {6, 7};
    printLine({"beat", "time"}, widths, csv);
    for (size_t i = 0; i < timing.beats.size(); ++i)
        printLine({number(long(i) + 1), number(musicTimeOfFrame(timing.beats[i]))}, widths, csv);
    if (timing.beats_per_minute > 0) {
        char bpm[32];
        std::snprintf(bpm, sizeof bpm, "%.2f", timing.beats_per_minute);
        printLine({"tempo", bpm}, widths, csv);
    }
}

int usage(const char* problem) {
    std::fprintf(stderr, "qxpack timing: %s\nusage: qxpack timing MUSIC [--rows] [--onsets] [--beats] [--csv]\n",
                 problem);
    return 2;
}

}   // namespace

int qxpackTiming(int argc, char** argv) {
    TimingOptions options;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--rows") == 0) {
            options.rows = true;
        } else if (std::strcmp(arg, "--onsets") == 0) {
            options.onsets = true;
        } else if (std::strcmp(arg, "--beats") == 0) {
            options.beats = true;
        } else if (std::strcmp(arg, "--csv") == 0) {
            options.csv = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage(("unknown option \"" + std::string(arg) + "\"").c_str());
        } else if (!options.path) {
            options.path = arg;
        } else {
            return usage("one music file at a time");
        }
    }
    if (!options.path) return usage("no music file given");

    std::string why;
    MusicStream* stream = musicStreamOpen(options.path, &why);
    if (!stream) {
        std::fprintf(stderr, "qxpack timing: %s: %s\n", options.path, why.c_str());
        return 1;
    }
    const bool module = musicStreamKind(stream) == kMusicModule;
    if (!module && options.rows) {
        musicStreamClose(stream);
        std::fprintf(stderr, "qxpack timing: %s: Ogg Vorbis has no rows (try --onsets or --beats)\n", options.path);
        return 1;
    }
    const bool print_rows = module && (options.rows || !(options.onsets || options.beats));
    const bool print_beats = options.beats || (!module && !options.onsets);

    MusicTiming timing;
    const bool scanned = musicTimingScan(stream, MusicTimingRequest{options.onsets, print_beats}, &timing, &why);
    musicStreamClose(stream);
    if (!scanned) {
        std::fprintf(stderr, "qxpack timing: %s: %s\n", options.path, why.c_str());
        return 1;
    }

    bool first = true;
    auto separate = [&first]() {
        if (!first) std::printf("\n");
        first = false;
    };
    if (print_rows) {
        separate();
        printRows(timing, options.rows, options.csv);
    }
    if (options.onsets) {
        separate();
        printOnsets(timing, options.csv);
    }
    if (print_beats) {
        separate();
        printBeats(timing, options.csv);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
