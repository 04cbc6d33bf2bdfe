// qxpack timing, run as the real binary: the order positions and rows of a module with tempo
// and speed changes, a pattern break and a position jump, against the times worked out from
// its rows, speeds and tempos; the sample demo's scene changes against the times printed for
// its music; onsets and beats of Ogg Vorbis click tracks; bad files and bad usage.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_media.h"
#include "test_support.h"

namespace {

using Table = std::vector<std::vector<std::string>>;   // lines of cells, header first

// Splits printed tables into lines of cells (blank-separated, or comma-separated with csv);
// an empty line starts the next table.
std::vector<Table> parseTables(const std::string& text, bool csv) {
    std::vector<Table> tables(1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            tables.emplace_back();
            continue;
        }
        std::vector<std::string> cells;
        if (csv) {
            std::string cell;
            std::istringstream parts(line);
            while (std::getline(parts, cell, ',')) cells.push_back(cell);
            if (!line.empty() && line.back() == ',') cells.push_back("");
        } else {
            std::istringstream words(line);
            std::string word;
            while (words >> word) cells.push_back(word);
        }
        tables.back().push_back(cells);
    }
    return tables;
}

// ----------------------------------------------------------------------------------------
// A four-channel ProTracker module written by the test, and when its rows must be played.

struct Effect {
    int order_pattern;   // pattern it sits in
    int row;
    int channel;   // 1 to 3 (channel 0 plays a note on every row)
    int command;   // 0xB position jump, 0xD pattern break, 0xF speed (< 32) or tempo
    int param;     // as stored (pattern break rows are written as two decimal digits)
};

// Pattern 0: tempo 140 from row 16, speed 4 from row 32, a break at row 48 to row 8 of the
// next position. Pattern 1: speed 3 and tempo 125 together at row 20, a jump at row 40 over
// position 2 to position 3. Pattern 2 is never reached. Pattern 3: speed 6 at row 10.
const Effect kEffects[] = {
    {0, 16, 1, 0xF, 0x8C}, {0, 32, 1, 0xF, 0x04}, {0, 48, 2, 0xD, 0x08}, {1, 20, 1, 0xF, 0x03},
    {1, 20, 2, 0xF, 0x7D}, {1, 40, 3, 0xB, 0x03}, {2, 0, 1, 0xF, 0x01},  {3, 10, 1, 0xF, 0x06},
};
const int kOrder[] = {0, 1, 2, 3};
constexpr int kPatterns = 4;

Bytes makeModule() {
    const size_t patterns_at = 1084, sample_at = patterns_at + kPatterns * 1024;
    Bytes m(sample_at + 64, 0);
    std::memcpy(&m[0], "timing test", 11);
    std::memcpy(&m[20], "square", 6);
    putBe16(m, 20 + 22, 32);   // sample length in words
    m[20 + 25] = 64;           // volume
    putBe16(m, 20 + 28, 32);   // loop length in words: the whole sample
    m[950] = sizeof kOrder / sizeof kOrder[0];
    m[951] = 127;
    for (size_t i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i) m[952 + i] = static_cast<uint8_t>(kOrder[i]);
    std::memcpy(&m[1080], "M.K.", 4);
    for (int p = 0; p < kPatterns; ++p)
        for (int row = 0; row < 64; ++row) {
            const size_t at = patterns_at + size_t(p) * 1024 + size_t(row) * 16;
            putBe16(m, at, 428 - 4 * (row % 8));   // sample 1 (high nibble 0), a little tune
            m[at + 2] = 0x10;
        }
    for (const Effect& e : kEffects) {
        const size_t at = patterns_at + size_t(e.order_pattern) * 1024 + size_t(e.row) * 16 + size_t(e.channel) * 4;
        m[at + 2] = static_cast<uint8_t>(e.command);
        m[at + 3] = static_cast<uint8_t>(e.param);
    }
    for (int i = 0; i < 64; ++i) m[sample_at + size_t(i)] = static_cast<uint8_t>(i < 32 ? 64 : -64);
    return m;
}

struct ExpectedRow {
    int order, pattern, row;
    double seconds;   // when the row starts
    int speed, tempo;
};

// Plays the module's effects the way a tracker does: speed and tempo take effect on their own
// row, a row lasts speed ticks, breaks and jumps act after their row. A tick lasts 2.5 / tempo
// seconds, which a mixer at 44100 Hz plays as whole frames: at tempo 140 a tick is 787 frames
// instead of 787.5, and the music runs ahead of the musical time by 0.5 frames a tick.
std::vector<ExpectedRow> expectedRows(double* end_seconds) {
    std::vector<ExpectedRow> rows;
    int order = 0, row = 0, speed = 6, tempo = 125;
    double t = 0;
    const int orders = sizeof kOrder / sizeof kOrder[0];
    while (order < orders) {
        const int pattern = kOrder[order];
        int next_order = -1, next_row = 0;
        for (const Effect& e : kEffects) {
            if (e.order_pattern != pattern || e.row != row) continue;
            if (e.command == 0xF && e.param < 32) speed = e.param;
            if (e.command == 0xF && e.param >= 32) tempo = e.param;
            if (e.command == 0xD) next_order = order + 1, next_row = (e.param >> 4) * 10 + (e.param & 15);
            if (e.command == 0xB) next_order = e.param, next_row = 0;
        }
        rows.push_back(ExpectedRow{order, pattern, row, t, speed, tempo});
        t += speed * std::floor(44100 * 2.5 / tempo) / 44100;
        if (next_order >= 0) {
            order = next_order;
            row = next_row;
        } else if (++row == 64) {
            ++order;
            row = 0;
        }
    }
    *end_seconds = t;
    return rows;
}

class QxpackTimingTest : public ::testing::Test {
protected:
    TempDir dir;

    // Runs qxpack timing; *out gets standard output, *err standard error.
    int timing(const std::string& arguments, std::string* out, std::string* err = nullptr) {
        const std::string err_file = dir.file("stderr.txt");
        const int status = runCommand(
            "cd '" + dir.path + "' && '" + binaryPath("qxpack") + "' timing " + arguments + " 2>'" + err_file + "'",
            out);
        if (err) {
            const Bytes bytes = readFileBytes(err_file);
            err->assign(bytes.begin(), bytes.end());
        }
        return status;
    }
};

void expectRowsMatch(const Table& table, const std::vector<ExpectedRow>& expected, double end_seconds) {
    ASSERT_EQ(table.size(), expected.size() + 2);   // header, rows, end line
    EXPECT_EQ(table[0], (std::vector<std::string>{"order", "pattern", "row", "time", "speed", "tempo"}));
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedRow& e = expected[i];
        const std::vector<std::string>& line = table[i + 1];
        SCOPED_TRACE("position " + std::to_string(e.order) + " row " + std::to_string(e.row));
        ASSERT_EQ(line.size(), 6u);
        EXPECT_EQ(std::stoi(line[0]), e.order);
        EXPECT_EQ(std::stoi(line[1]), e.pattern);
        EXPECT_EQ(std::stoi(line[2]), e.row);
        EXPECT_NEAR(std::stol(line[3]), e.seconds * 100, 1.0);
        EXPECT_EQ(std::stoi(line[4]), e.speed);
        EXPECT_EQ(std::stoi(line[5]), e.tempo);
    }
    const std::vector<std::string>& end = table.back();
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(end[0], "end");
    EXPECT_NEAR(std::stol(end[end.size() == 2 ? 1 : 3]), end_seconds * 100, 1.0);
}

TEST_F(QxpackTimingTest, OrderPositionsStartWhenTheirRowsSpeedsAndTemposSay) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    double end_seconds = 0;
    const std::vector<ExpectedRow> rows = expectedRows(&end_seconds);
    std::vector<ExpectedRow> starts;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i].order != rows[i - 1].order) starts.push_back(rows[i]);
    // The fixture does what it says: the break enters position 1 at row 8, position 2 is
    // jumped over, and both tempos and three speeds are heard.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1].row, 8);
    EXPECT_EQ(starts[2].order, 3);

    for (bool csv : {false, true}) {
        SCOPED_TRACE(csv ? "csv" : "aligned");
        std::string out;
        ASSERT_EQ(timing(std::string("song.mod") + (csv ? " --csv" : ""), &out), 0) << out;
        const std::vector<Table> tables = parseTables(out, csv);
        ASSERT_EQ(tables.size(), 1u) << out;
        expectRowsMatch(tables[0], starts, end_seconds);
    }
}

TEST_F(QxpackTimingTest, RowsAgreeOneByOne) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    double end_seconds = 0;
    const std::vector<ExpectedRow> rows = expectedRows(&end_seconds);
    for (bool csv : {false, true}) {
        SCOPED_TRACE(csv ? "csv" : "aligned");
        std::string out;
        ASSERT_EQ(timing(std::string("song.mod --rows") + (csv ? " --csv" : ""), &out), 0);
        const std::vector<Table> tables = parseTables(out, csv);
        ASSERT_EQ(tables.size(), 1u) << out;
        expectRowsMatch(tables[0], rows, end_seconds);
    }
}

// ----------------------------------------------------------------------------------------
// The sample demo.

// The start and end of every timeline entry of demo.xml (section 12, by position).
std::vector<long> timelineBoundaries(const std::string& path, std::string* music) {
    TiXmlDocument document;
    std::vector<long> times;
    if (!document.LoadFile(path.c_str())) return times;
    const TiXmlElement* section = document.FirstChildElement();
    for (int i = 0; i < 12 && section; i++) section = section->NextSiblingElement();
    if (!section) return times;
    if (const TiXmlElement* element = section->NextSiblingElement())
        if (const char* file = element->Attribute("file")) *music = file;
    for (const TiXmlElement* track = section->FirstChildElement(); track; track = track->NextSiblingElement()) {
        long start = 0;
        for (const TiXmlElement* entry = track->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
            const long shown = start + std::atol(entry->Attribute("space_before"));
            start = shown + std::atol(entry->Attribute("length"));
            times.push_back(shown);
            times.push_back(start);
        }
    }
    return times;
}

TEST_F(QxpackTimingTest, TheSampleDemoChangesScenesOnPrintedTimes) {
    std::string music;
    const std::vector<long> boundaries = timelineBoundaries(std::string(QX_SOURCE_DIR) + "/demo/demo.xml", &music);
    ASSERT_FALSE(boundaries.empty());
    ASSERT_EQ(music, "sample.xm");

    std::string out;
    ASSERT_EQ(timing("'" + binaryPath("demo/" + music) + "' --csv", &out), 0) << out;
    const std::vector<Table> tables = parseTables(out, true);
    ASSERT_EQ(tables.size(), 1u);
    std::set<long> printed;
    for (size_t i = 1; i < tables[0].size(); ++i) printed.insert(std::stol(tables[0][i][3]));
    EXPECT_EQ(tables[0].back()[0], "end");
    for (long t : boundaries) EXPECT_EQ(printed.count(t), 1u) << "a scene changes at " << t;
    // The song ends where the timeline does.
    EXPECT_EQ(std::stol(tables[0].back()[3]), *std::max_element(boundaries.begin(), boundaries.end()));
}

// ----------------------------------------------------------------------------------------
// Ogg Vorbis click tracks.

// A stereo WAV of short 1.5 kHz clicks at the given seconds, encoded by oggenc.
bool writeClicks(const TempDir& dir, const std::string& name, const std::vector<double>& clicks, double seconds) {
    const int frames = static_cast<int>(seconds * 44100);
    std::vector<int16_t> mono(static_cast<size_t>(frames), 0);
    for (double at : clicks) {
        const int start = static_cast<int>(std::lround(at * 44100));
        for (int i = 0; i < 441 && start + i < frames; ++i) {
            const double v = 0.8 * std::sin(2 * M_PI * 1500 * i / 44100.0) * std::exp(-i / 88.2);
            mono[static_cast<size_t>(start + i)] = static_cast<int16_t>(std::lround(v * 32767));
        }
    }
    const Bytes wav = wavStereo(frames, [&](int i) { return std::make_pair(mono[size_t(i)], mono[size_t(i)]); });
    return oggEncode(wav, dir.file(name + ".wav"), dir.file(name + ".ogg"), 2);
}

TEST_F(QxpackTimingTest, OnsetsAreTheClicksAndNothingElse) {
    const std::vector<double> clicks = {0.5, 1.23, 2.0, 2.11, 3.317, 4.5, 5.05};
    ASSERT_TRUE(writeClicks(dir, "clicks", clicks, 6.0)) << "oggenc (vorbis-tools) is needed";
    std::string out;
    ASSERT_EQ(timing("clicks.ogg --onsets", &out), 0) << out;
    const std::vector<Table> tables = parseTables(out, false);
    ASSERT_EQ(tables.size(), 1u) << out;
    ASSERT_EQ(tables[0].size(), clicks.size() + 1) << out;
    EXPECT_EQ(tables[0][0], (std::vector<std::string>{"onset", "time"}));
    for (size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(tables[0][i + 1][0], std::to_string(i + 1));
        EXPECT_NEAR(std::stol(tables[0][i + 1][1]), clicks[i] * 100, 2.0) << "click " << i;
    }
}

TEST_F(QxpackTimingTest, BeatsOfASteadyClickTrackGiveItsTempo) {
    for (double bpm : {96.0, 132.0}) {
        SCOPED_TRACE(bpm);
        std::vector<double> clicks;
        for (double t = 0.3; t < 19.5; t += 60.0 / bpm) clicks.push_back(t);
        ASSERT_TRUE(writeClicks(dir, "steady", clicks, 20.0));
        // --beats is the default for Ogg Vorbis.
        for (const char* options : {" --beats --csv", " --csv"}) {
            std::string out;
            ASSERT_EQ(timing(std::string("steady.ogg") + options, &out), 0) << out;
            const std::vector<Table> tables = parseTables(out, true);
            ASSERT_EQ(tables.size(), 1u) << out;
            const Table& beats = tables[0];
            ASSERT_GE(beats.size(), 12u) << out;
            EXPECT_EQ(beats[0], (std::vector<std::string>{"beat", "time"}));
            EXPECT_EQ(beats.back()[0], "tempo");
            EXPECT_NEAR(std::stod(beats.back()[1]), bpm, bpm * 0.01) << out;
            // Every beat falls on a click, none after the last one.
            for (size_t i = 1; i + 1 < beats.size(); ++i) {
                const double t = std::stol(beats[i][1]) / 100.0;
                double nearest = 1e9;
                for (double c : clicks) nearest = std::min(nearest, std::fabs(c - t));
                EXPECT_LT(nearest, 60.0 / bpm / 8) << "beat at " << t;
            }
        }
    }
}

TEST_F(QxpackTimingTest, SeveralTablesComeInAFixedOrder) {
    writeFileBytes(dir.file("song.mod"), makeModule());
    std::string out;
    ASSERT_EQ(timing("--csv --beats song.mod --onsets --rows", &out), 0);
    const std::vector<Table> tables = parseTables(out, true);
    ASSERT_EQ(tables.size(), 3u) << out;
    EXPECT_EQ(tables[0][0][0], "order");
    EXPECT_EQ(tables[1][0], (std::vector<std::string>{"onset", "time"}));
    EXPECT_EQ(tables[2][0], (std::vector<std::string>{"beat", "time"}));
    EXPECT_GT(tables[0].size(), 64u);
    EXPECT_GT(tables[1].size(), 1u);   // channel 0 plays a note on every row
}

// ----------------------------------------------------------------------------------------
// Failures.

TEST_F(QxpackTimingTest, BadFilesAndBadUsageFailWithOneLine) {
    writeFileBytes(dir.file("noise.xm"), Bytes(3000, 0x5A));
    writeFileBytes(dir.file("fake.ogg"), bytesOf("OggS and nothing of a stream"));
    writeFileBytes(dir.file("empty.mod"), Bytes());
    writeFileBytes(dir.file("song.mod"), makeModule());
    ASSERT_TRUE(writeClicks(dir, "clicks", {0.5}, 1.0));
    const struct {
        const char* arguments;
        int status;
        const char* message;   // the start of standard error
    } cases[] = {
        {"missing.xm", 1, "qxpack timing: missing.xm: cannot open: No such file or directory\n"},
        {"noise.xm", 1, "qxpack timing: noise.xm: not a module libmodplug can play\n"},
        {"fake.ogg --beats", 1, "qxpack timing: fake.ogg: not an Ogg Vorbis stream stb_vorbis can decode"},
        {"empty.mod", 1, "qxpack timing: empty.mod: empty file\n"},
        {"clicks.ogg --rows", 1, "qxpack timing: clicks.ogg: Ogg Vorbis has no rows"},
        {"", 2, "qxpack timing: no music file given\nusage: qxpack timing MUSIC"},
        {"song.mod --bars", 2, "qxpack timing: unknown option \"--bars\"\nusage: "},
        {"song.mod noise.xm", 2, "qxpack timing: one music file at a time\nusage: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string out, err;
        EXPECT_EQ(timing(c.arguments, &out, &err), c.status);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.status == 1 ? 1 : 2) << err;
    }
}

}   // namespace
