// qxrender's command line: options, the output pattern and the capabilities to lower.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "qxrender.h"
#include "render_gl.h"
#include "shell_command.h"
#include "shell_launcher.h"

namespace qxrender {

namespace {

constexpr uint32_t kFrameSizeMin = 1;   // an offscreen frame may be as small as one pixel

// Looked up by name in videoPresetFind and merged by applyPreset. A bit rate above zero makes
// videoCaptureRun take two passes and makes --quality an error; with zero the constant quality
// applies, unless the preset is lossless. The level is written without its point, 41 for 4.1.
const VideoPreset kPresets[] = {
    // Party video rules: 1080p at 30 fps, H.264 Main at level 4.1, two passes at 8 Mbit/s, AAC.
    {"party", 1920, 1080, "16:9", 30, kVideoMp4, false, 0, 8000000, "main", 41, "medium", 192000},
    // A small preview for a web page: 720p, one pass at a lighter quality.
    {"web", 1280, 720, "16:9", 30, kVideoMp4, false, 23, 0, "main", 31, "medium", 128000},
    // A master to cut or encode from later: every pixel and sample kept.
    {"master", 1920, 1080, "16:9", 60, kVideoMkv, true, 0, 0, nullptr, 0, nullptr, 0},
};

// A whole decimal number (digits only) within 0..max.
bool parseUnsigned(const char* text, unsigned long long max, unsigned long long* out) {
    // Digits are checked by hand because strtoull would also take leading spaces and a sign, and
    // would turn "-1" into a huge value. Null and empty text are refused, and *out is written only
    // on success.
    if (!text || !*text) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    // strtoull reports overflow only through errno and never clears it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno != 0 || v > max) return false;
    *out = v;
    return true;
}

// Applies the comma-separated items from left to right, so a later item overrides an earlier one
// with the same key. On a bad item the ones before it have already been stored, which does no harm
// as parseOptions then gives up.
bool parseCaps(const std::string& list, qx::CapsLimits* caps, std::string* error) {
    size_t at = 0;
    // The bound includes the list's size so that an empty last item is still seen: "vbo=0," gives
    // "vbo=0" and then "", which is refused. An empty list is refused in the same way.
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = list.substr(at, comma - at);
        const size_t eq = item.find('=');
        // Without '=' the key is the whole item, and has_value stays false, so a bare "vbo" is an
        // error and does not mean 1.
        const std::string key = item.substr(0, eq);
        unsigned long long value = 0;
        // 4 is the largest value any key takes; the narrower range of each key is checked below.
        const bool has_value = eq != std::string::npos && parseUnsigned(item.substr(eq + 1).c_str(), 4, &value);
        bool* flag = key == "vbo"        ? &caps->vbo
                    : key == "pbo"      ? &caps->pbo
                    : key == "npot"     ? &caps->npot
                    : key == "dot3"     ? &caps->dot3
                    : key == "cubemap"  ? &caps->cube_map
                    : key == "combine4" ? &caps->nv_combine4
                    : key == "combine3" ? &caps->ati_combine3
                                        : nullptr;
        // A flag takes 0 or 1 only: "vbo=2" parses but fails here, is not units either, and ends
        // in the error.
        if (flag && has_value && value <= 1) {
            *flag = value == 1;
        } else if (key == "units" && has_value && value >= 1) {
            caps->texture_units = static_cast<int>(value);
        } else {
            *error = "bad --caps item \"" + item +
                     "\" (expected vbo, pbo, npot, dot3, cubemap, combine4, combine3 "
                     "as 0 or 1, or units=1..4)";
            return false;
        }
        // After the last item comma equals the list's size, so this steps past it and ends the
        // loop.
        at = comma + 1;
    }
    return true;
}

// Where the pattern's conversion starts and ends ([begin, end)), or begin = npos when it has
// none; false when the pattern holds anything but text, "%%" and one %d.
bool findConversion(const std::string& pattern, size_t* begin, size_t* end) {
    *begin = std::string::npos;
    // For "f%03d.png" the '%' is at 1, '0' is taken as a flag, '3' as the width and 'd' is at 4,
    // giving begin 1 and end 5. A doubled '%' is stepped over as a pair, so its second half cannot
    // start a conversion.
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        // A second conversion would need a second argument, and outPatternFormat passes just the
        // time.
        if (*begin != std::string::npos) return false;
        size_t j = i + 1;
        while (j < pattern.size() && std::strchr("-+ 0#", pattern[j])) ++j;
        size_t digits = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j, ++digits;
        // Three digits keep the width at 999 or less, which the fixed buffer in outPatternFormat
        // relies on. A '%' at the very end of the pattern also fails here.
        if (digits > 3 || j >= pattern.size() || pattern[j] != 'd') return false;
        *begin = i;
        *end = j + 1;
        i = j;
    }
    return true;
}

// --fps 1..240; --from, --to and --warmup as times; --quality 0..51.
bool parseVideoNumber(const std::string& arg, const std::string& value, Options* options, std::string* error) {
    // Parses one number and checks its own range only. How --from and --to relate is left to
    // checkVideoOptions, since they may come in either order.
    unsigned long long v = 0;
    if (arg == "--fps") {
        // Zero needs its own test because parseUnsigned has no lower bound, and the frame grid
        // divides by the rate.
        if (!parseUnsigned(value.c_str(), 240, &v) || v == 0) {
            *error = "bad --fps \"" + value + "\" (expected a whole number 1..240)";
            return false;
        }
        options->fps = static_cast<uint32_t>(v);
    } else if (arg == "--quality") {
        if (!parseUnsigned(value.c_str(), 51, &v)) {
            *error = "bad --quality \"" + value + "\" (expected a whole number 0..51, lower is better)";
            return false;
        }
        options->quality = static_cast<int>(v);
        // Remembered apart from the value, so that a preset or --lossless can tell a given quality
        // from the default.
        options->quality_given = true;
    } else {
        if (!parseUnsigned(value.c_str(), 0xFFFFFFFFull, &v)) {
            *error = "bad " + arg + " \"" + value + "\" (expected a whole number of hundredths 0..4294967295)";
            return false;
        }
        if (arg == "--from")
            options->from = static_cast<uint32_t>(v);
        else if (arg == "--warmup")
            options->warmup = static_cast<uint32_t>(v);
        else {
            options->to = static_cast<uint32_t>(v);
            // The end needs a flag because without --to the capture runs to the end of the demo,
            // which is not known until the package is built.
            options->has_to = true;
        }
    }
    return true;
}

// The combinations a capture accepts; the container follows the output's extension.
bool checkVideoOptions(Options* options, bool explicit_png, std::string* error) {
    // Also reached without --video, when parseOptions has seen an option that only a capture
    // reads; this test then turns it into an error. Past this point a path is certain.
    if (options->video_path.empty()) {
        *error = "--fps, --from, --to, --quality, --warmup, --lossless, --past-end and --preset need --video";
        return false;
    }
    // A capture computes its own times from --from and --fps and draws the demo, so options for
    // the PNG side would be silently ignored.
    if (explicit_png) {
        *error = "--video cannot be combined with --time, --out or --loading";
        return false;
    }
    // Stores the container as well as checking the name; the --lossless test below depends on it.
    if (!videoFormatFromPath(options->video_path, &options->video_format)) {
        *error = "cannot write \"" + options->video_path + "\": the name must end in .mp4 or .mkv";
        return false;
    }
    if (options->lossless && options->video_format != kVideoMkv) {
        *error = "--lossless writes Matroska: the name must end in .mkv";
        return false;
    }
    if (options->lossless && options->quality_given) {
        *error = "--quality sets the H.264 quality; a --lossless capture has none";
        return false;
    }
    // yuv420p keeps one colour sample for each 2x2 block of pixels, so 1921x1080 cannot be
    // encoded. A lossless capture stays in RGB and may have odd sizes.
    if (!options->lossless && (options->width % 2 != 0 || options->height % 2 != 0)) {
        *error = "H.264 (yuv420p) needs an even width and height; --size is " + std::to_string(options->width) + "x" +
                 std::to_string(options->height);
        return false;
    }
    // The end is excluded, so equal times would give no frame at all.
    if (options->has_to && options->to <= options->from) {
        *error = "--to " + std::to_string(options->to) + " must be after --from " + std::to_string(options->from);
        return false;
    }
    return true;
}

// What a preset sets unless the command line gave it, and the combinations it refuses.
bool applyPreset(Options* options, bool size_given, bool aspect_given, bool fps_given, std::string* error) {
    // Runs after all arguments are read, so a preset gives way to --size, --aspect and --fps
    // wherever they stand on the command line. It must come before checkVideoOptions, which judges
    // the merged size and lossless setting.
    const VideoPreset& preset = *options->preset;
    if (!size_given) {
        options->width = preset.width;
        options->height = preset.height;
    }
    // The index is not checked: commandLineAspectIndex returns a negative value for a name it does
    // not know, so each aspect in kPresets must be one it accepts.
    if (!aspect_given) options->aspect = qx::kAspects[qx::commandLineAspectIndex(preset.aspect)];
    if (!fps_given) options->fps = preset.fps;
    // Of the presets only web lets --quality through, as it has neither a bit rate nor lossless
    // coding.
    if (options->quality_given && (preset.lossless || preset.bit_rate > 0)) {
        *error = std::string("--preset ") + preset.name + " sets its own rate: --quality does not apply";
        return false;
    }
    if (options->lossless && !preset.lossless) {
        *error = std::string("--preset ") + preset.name + " is not lossless: use --preset master";
        return false;
    }
    // After the test above this can only turn lossless on or leave it as it was, never drop a
    // --lossless that was given.
    options->lossless = preset.lossless;
    if (!preset.lossless && !options->quality_given) options->quality = preset.crf;
    return true;
}

}   // namespace

// The match is exact and case counts. The pointer refers to the static table, so it can be kept in
// the options.
const VideoPreset* videoPresetFind(const std::string& name) {
    for (const VideoPreset& preset : kPresets)
        if (name == preset.name) return &preset;
    return nullptr;
}

// Judges by the last extension in any case, so "Demo.MP4" is MP4. *format is written only when the
// extension is known.
bool videoFormatFromPath(const std::string& path, VideoFormat* format) {
    const size_t base = qx::pathDirectory(path).size();
    const size_t dot = path.rfind('.');
    // The dot must lie in the file name and not in a directory: in "a.b/c" the last dot is at 1,
    // inside the directory part, so there is no extension.
    if (dot == std::string::npos || dot <= base) return false;   // no extension, or only one
    std::string ext = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char holding a UTF-8 byte may have.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4")
        *format = kVideoMp4;
    else if (ext == "mkv")
        *format = kVideoMkv;
    else
        return false;
    return true;
}

// The defaults, ranges and preset figures are repeated here as text, so a change in kPresets or in
// the parsing must be made here too.
const char* usageText() {
    return "usage: qxrender [options] PACKAGE\n"
           "  --size WxH     window size in pixels (default 1024x768)\n"
           "  --aspect A     4:3, 16:9 or 16:10 (default 4:3)\n"
           "  --time T       demo time in hundredths of a second; may be given several times:\n"
           "                 frames are rendered in the order given, in one process, with state\n"
           "                 carried over as in playback (default: one frame at time 0)\n"
           "  --loading      render the loading scene (\"loading.xmlz\") instead; each --time is\n"
           "                 then the progress 0..100\n"
           "  --out PATTERN  PNG file to write; a printf-style %d (e.g. %06d) is replaced by the\n"
           "                 time; default frame-%06d.png\n"
           "  --caps LIST    lower capabilities, e.g. vbo=0,pbo=0,npot=0,dot3=0,cubemap=0,\n"
           "                 combine4=0,combine3=0,units=2\n"
           "  --renderer R   fixed (OpenGL 1.x fixed function, the default) or shader (OpenGL\n"
           "                 ES 2.0 programs, as in the browser)\n"
           "\n"
           "  --video FILE   capture the demo with its music into FILE instead of PNG files:\n"
           "                 .mp4 is H.264 + AAC, .mkv is H.264 + AAC or, with --lossless,\n"
           "                 FFV1 (RGB, bit-exact) + FLAC\n"
           "  --fps N        frames per second, 1..240 (default 60); frame k shows demo time\n"
           "                 FROM + floor(k * 100 / N)\n"
           "  --from T       first frame's demo time in hundredths (default 0)\n"
           "  --to T         end of the capture, excluded (default: the end of the demo, the\n"
           "                 first time at which nothing is drawn); a capture stops at the\n"
           "                 demo's end, with a warning, unless --past-end is given\n"
           "  --past-end     let --from and --to reach past the demo's end (blank frames, the\n"
           "                 music going on)\n"
           "  --quality Q    H.264 constant rate factor 0..51, lower is better (default 18)\n"
           "  --lossless     FFV1 + FLAC (needs a .mkv FILE)\n"
           "  --warmup T     hundredths of frames drawn unseen before FROM, on the same frame\n"
           "                 grid, so that effects that carry state over from earlier frames\n"
           "                 start as in a whole capture (default 100)\n"
           "  --preset NAME  settings video rules ask for (--size, --aspect and --fps still apply):\n"
           "                 party   1920x1080 16:9, 30 fps, H.264 Main 4.1, two passes at\n"
           "                         8 Mbit/s, AAC 192 kbit/s (.mp4)\n"
           "                 web     1280x720 16:9, 30 fps, H.264 Main 3.1 quality 23,\n"
           "                         AAC 128 kbit/s (.mp4)\n"
           "                 master  1920x1080 16:9, 60 fps, FFV1 + FLAC, lossless (.mkv)\n"
           "  --help         show this text\n"
           "  --version      show the version\n";
}

// A pattern without a conversion is valid and gives the same file name for every time.
bool outPatternValid(const std::string& pattern) {
    size_t begin, end;
    return !pattern.empty() && findConversion(pattern, &begin, &end);
}

// The last time at which a scene is still drawn, over all tracks; callers treat it as inclusive.
// Entries with scene 0 do not count: if a scene ends at 300 and a scene 0 entry at 500, the result
// is 300. A timeline without scenes gives 0.
uint32_t timelineLastTime(const qx::Timeline& timeline) {
    uint32_t last = 0;
    for (int j = 0; j < qx::kTracks; ++j) {
        // The count is held to the array's size, so a larger one cannot lead the loop past the end
        // of the track.
        const uint32_t count = timeline.entry_count[j] < static_cast<uint32_t>(qx::kTrackEntries)
                                   ? timeline.entry_count[j]
                                   : static_cast<uint32_t>(qx::kTrackEntries);
        for (uint32_t i = 0; i < count; ++i)
            if (timeline.scene[j][i] != 0 && timeline.end_time[j][i] > last) last = timeline.end_time[j][i];
    }
    return last;
}

// An empty string means no warning. The last time itself is still drawn, so with a last time of
// 300 the first one warned about is 301.
std::string timePastEndWarning(uint32_t time, uint32_t last_time, bool loading) {
    if (time <= last_time) return std::string();
    return "qxrender: warning: " + std::string(loading ? "progress " : "time ") + std::to_string(time) +
           " lies past the end of the " + (loading ? "loading scene's timeline" : "demo") + " (" +
           std::to_string(last_time) + "): nothing is drawn there" +
           (loading ? "" : ", the player has ended the demo before");
}

// The pattern must have passed outPatternValid, as the result of findConversion is not looked at
// here. Without a conversion begin stays npos, which no index reaches, and the text is copied with
// each "%%" made one '%'.
std::string outPatternFormat(const std::string& pattern, uint32_t time) {
    size_t begin = std::string::npos, end = 0;
    findConversion(pattern, &begin, &end);
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Only the conversion goes through snprintf; the rest is copied by hand. In
        // "frame-%06d.png" begin is 6 and end is 10, so "%06" plus "lld" prints time 150 as
        // 000150.
        if (i == begin) {
            // The conversion was checked: flags, at most three width digits and 'd'.
            const std::string conversion = pattern.substr(begin, end - begin - 1) + "lld";
            char number[1100];
            // The time is widened to long long because times above 2147483647 would not fit the
            // int that %d expects.
            std::snprintf(number, sizeof number, conversion.c_str(), static_cast<long long>(time));
            out += number;
            // Stops on the 'd', so the loop's own step lands on the first character after the
            // conversion.
            i = end - 1;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Checks each value as it is read and the combinations only after the loop, because options may
// come in any order. A repeated option overrides the earlier one, except that --time adds a frame
// and --caps adds to the limits already set. On kExitUsage *error holds the message and the
// options may be half filled.
int parseOptions(int argc, char** argv, Options* options, std::string* error) {
    bool explicit_png = false;      // --time, --out or --loading given
    bool used_video_only = false;   // an option that only a video capture reads
    bool size_given = false, aspect_given = false, fps_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_inline = false;
        // Only the first '=' splits, so "--caps=vbo=0" gives the value "vbo=0". Arguments without
        // the leading "--" are left whole, so a package path may contain '='.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            has_inline = true;
        }
        // An option that takes a value must be listed here as well as in the chain below, or its
        // value would be read as the next argument.
        const bool takes_value = arg == "--size" || arg == "--aspect" || arg == "--time" || arg == "--out" ||
                                 arg == "--caps" || arg == "--video" || arg == "--fps" || arg == "--from" ||
                                 arg == "--to" || arg == "--quality" || arg == "--warmup" || arg == "--renderer" ||
                                 arg == "--preset";
        if (takes_value && !has_inline) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return kExitUsage;
            }
            // The next argument is taken as it stands, even if it looks like an option: "--out
            // --loading" names a file.
            value = argv[++i];
        } else if (!takes_value && has_inline) {
            *error = "option " + arg + " takes no value";
            return kExitUsage;
        }
        if (arg == "--time" || arg == "--out" || arg == "--loading") explicit_png = true;
        if (arg == "--fps" || arg == "--from" || arg == "--to" || arg == "--quality" || arg == "--warmup" ||
            arg == "--lossless" || arg == "--past-end" || arg == "--preset")
            used_video_only = true;
        if (arg == "--size") size_given = true;
        if (arg == "--aspect") aspect_given = true;
        if (arg == "--fps") fps_given = true;
        if (arg == "--help") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--loading") {
            options->loading = true;
        } else if (arg == "--size") {
            if (!qx::commandLineParseSize(value.c_str(), kFrameSizeMin, qx::kCommandSizeMax, &options->width,
                                          &options->height)) {
                *error = "bad --size \"" + value + "\" (expected WxH, each 1..16384)";
                return kExitUsage;
            }
        } else if (arg == "--aspect") {
            const int aspect = qx::commandLineAspectIndex(value.c_str());
            if (aspect < 0) {
                *error = "bad --aspect \"" + value + "\" (expected 4:3, 16:9 or 16:10)";
                return kExitUsage;
            }
            options->aspect = qx::kAspects[aspect];
        } else if (arg == "--time") {
            unsigned long long t = 0;
            if (!parseUnsigned(value.c_str(), 0xFFFFFFFFull, &t)) {
                *error = "bad --time \"" + value + "\" (expected a whole number 0..4294967295)";
                return kExitUsage;
            }
            options->times.push_back(static_cast<uint32_t>(t));
        } else if (arg == "--out") {
            if (!outPatternValid(value)) {
                *error = "bad --out \"" + value + "\" (at most one %d conversion, other % written as %%)";
                return kExitUsage;
            }
            options->out_pattern = value;
        } else if (arg == "--caps") {
            if (!parseCaps(value, &options->caps, error)) return kExitUsage;
        } else if (arg == "--renderer") {
            if (!qx::renderGlKindFromName(value.c_str(), &options->renderer)) {
                *error = "--renderer " + value + ": give fixed or shader";
                return kExitUsage;
            }
        } else if (arg == "--video") {
            // An empty path is how the rest of the program recognises a PNG run, so "--video="
            // must not get through.
            if (value.empty()) {
                *error = "--video needs a file name";
                return kExitUsage;
            }
            options->video_path = value;
        } else if (arg == "--lossless") {
            options->lossless = true;
        } else if (arg == "--past-end") {
            options->past_end = true;
        } else if (arg == "--preset") {
            // Only the choice is stored here; applying it waits until it is known which settings
            // were given.
            options->preset = videoPresetFind(value);
            if (!options->preset) {
                *error = "unknown --preset \"" + value + "\" (expected party, web or master)";
                return kExitUsage;
            }
        } else if (arg == "--fps" || arg == "--from" || arg == "--to" || arg == "--quality" || arg == "--warmup") {
            if (!parseVideoNumber(arg, value, options, error)) return kExitUsage;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg;
            return kExitUsage;
        } else if (options->package.empty()) {
            // A lone "-" also arrives here, since the option test above asks for more than one
            // character.
            options->package = arg;
        } else {
            *error = "only one PACKAGE may be given";
            return kExitUsage;
        }
    }
    // Comes before the package check, so --help works alone. The loop has finished by then, so a
    // bad argument beside --help is still an error.
    if (options->help || options->version) return kExitOk;
    if (options->package.empty()) {
        *error = "no PACKAGE given";
        return kExitUsage;
    }
    if (options->preset && !applyPreset(options, size_given, aspect_given, fps_given, error)) return kExitUsage;
    VideoFormat format = kVideoMp4;
    // Only a recognised extension that disagrees is refused here, such as web with "x.mkv". A
    // missing --video or an unknown extension falls through to checkVideoOptions, which has its
    // own message for each.
    if (options->preset && videoFormatFromPath(options->video_path, &format) && format != options->preset->format) {
        *error = std::string("--preset ") + options->preset->name + " writes " +
                 (options->preset->format == kVideoMp4 ? "MP4: the name must end in .mp4"
                                                       : "Matroska: the name must end in .mkv");
        return kExitUsage;
    }
    // Entered without a path too when a capture-only option was used, so that a forgotten --video
    // is an error and does not quietly produce PNG files.
    if (!options->video_path.empty() || used_video_only) {
        if (!checkVideoOptions(options, explicit_png, error)) return kExitUsage;
        return kExitOk;
    }
    // Only PNG runs get this far, so the default frame at time 0 is never added to a capture.
    if (options->times.empty()) options->times.push_back(0);
    // Checked here because --loading may follow the --time values it gives a new meaning to.
    if (options->loading)
        for (uint32_t t : options->times)
            if (t > 100) {
                *error = "--time " + std::to_string(t) + " is not a loading progress (0..100)";
                return kExitUsage;
            }
    return kExitOk;
}

}   // namespace qxrender
