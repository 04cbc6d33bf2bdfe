// The sample demo as the build packs it (build/demo/sample.dpk and sample.xm): its
// description passes the check, its pictures are drawn, its scenes sit on the music's
// pattern boundaries and the module lasts as long as the timeline.
#include <gtest/gtest.h>
#include <libmodplug/modplug.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "player_harness.h"
#include "test_media.h"
#include "test_support.h"

namespace {

// The module's tempo: 150 BPM, 6 ticks per row, 64-row patterns. A tick lasts 2.5 / BPM s.
constexpr double kRowSeconds = 2.5 / 150.0 * 6.0;
constexpr int kPatternUnits = static_cast<int>(64 * kRowSeconds * 100.0 + 0.5);   // 640

std::string samplePackage() { return binaryPath("demo/sample.dpk"); }

std::string bytesToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Share of pixels that differ from the picture's most common colour (compared at 4 bits per
// channel): what was drawn besides the clear colour or fog.
double drawnShare(const Picture& p) {
    std::vector<uint32_t> counts(4096, 0);
    auto key = [&](size_t i) { return (p.rgb[i] >> 4) << 8 | (p.rgb[i + 1] >> 4) << 4 | p.rgb[i + 2] >> 4; };
    for (size_t i = 0; i < p.rgb.size(); i += 3) counts[key(i)]++;
    const uint32_t background = *std::max_element(counts.begin(), counts.end());
    return 1.0 - double(background) / (p.rgb.size() / 3);
}

TEST(SampleDemo, PassesTheStrictDescriptionCheckWithOneNote) {
    std::string out;
    EXPECT_EQ(runCommand(binaryPath("qxpack") + " check --strict " + samplePackage(), &out, true), 0) << out;
    // Scenes follow one another on track 0: the note that an entry includes its end time.
    EXPECT_EQ(out.rfind("note: demo.xmlz: section 12, record 1 (line ", 0), 0u) << out;
    EXPECT_NE(
        out.find("): entry 2, starts at time 1280, where entry 1 ends: an entry includes its end time (unless it is "
                 "a multiple of 100), so this one is drawn from 1281, at its local time 1 ("),
        std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// The sample's names resolved another way: through TinyXML's tree, counting each record's
// position in its section. Every qx:name attribute goes, every "@NAME" becomes a handle.
bool resolveNamesByTree(const std::string& source, std::string* plain) {
    TiXmlDocument document;
    document.Parse(source.c_str());
    if (document.Error()) return false;
    std::map<std::string, int> handles;
    TiXmlNode* first = document.FirstChild();
    int section = 0;
    for (TiXmlNode* node = first ? first->NextSibling() : nullptr; node; node = node->NextSibling()) {
        TiXmlElement* element = node->ToElement();
        if (!element) continue;
        int position = section == 0 ? 0 : 1;
        for (TiXmlElement* record = element->FirstChildElement(); record;
             record = record->NextSiblingElement(), ++position) {
            if (const char* name = record->Attribute("qx:name")) handles[name] = position;
            record->RemoveAttribute("qx:name");
        }
        ++section;
    }
    bool known = true;
    std::vector<TiXmlNode*> pending = {&document};
    while (!pending.empty()) {
        TiXmlNode* node = pending.back();
        pending.pop_back();
        for (TiXmlNode* child = node->FirstChild(); child;) {
            TiXmlNode* next = child->NextSibling();
            if (child->ToComment())
                node->RemoveChild(child);   // the comments talk about names too
            else
                pending.push_back(child);
            child = next;
        }
        auto resolved = [&](const std::string& value) {
            if (value.empty() || value[0] != '@') return value;
            auto found = handles.find(value.substr(1));
            known = known && found != handles.end();
            return found == handles.end() ? value : std::to_string(found->second);
        };
        if (TiXmlElement* element = node->ToElement()) {
            for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) a->SetValue(resolved(a->ValueStr()));
        } else if (TiXmlText* text = node->ToText()) {
            text->SetValue(resolved(text->ValueStr()));
        }
    }
    TiXmlPrinter printer;
    document.Accept(&printer);
    *plain = printer.Str();
    return known;
}

TEST(SampleDemo, ItsNamedRecordsDrawTheFramesOfTheirHandNumberedTwin) {
    const Bytes source = readFileBytes(std::string(QX_SOURCE_DIR) + "/demo/demo.xml");
    std::string plain;
    ASSERT_TRUE(resolveNamesByTree(bytesToText(source), &plain));
    EXPECT_EQ(plain.find("qx:name"), std::string::npos);
    EXPECT_EQ(plain.find("\"@"), std::string::npos);

    // The twin replaces demo.xmlz in a copy of the sample package.
    TempDir dir;
    writeFileBytes(dir.file("twin.xml"), bytesOf(plain));
    writeFileBytes(dir.file("twin.dpk"), readFileBytes(samplePackage()));
    std::string out;
    ASSERT_EQ(
        runCommand(binaryPath("qxpack") + " xmlz " + dir.file("twin.xml") + " " + dir.file("twin.xmlz"), &out, true), 0)
        << out;
    ASSERT_EQ(runCommand(binaryPath("qxpack") + " add " + dir.file("twin.dpk") + " demo.xmlz=" + dir.file("twin.xmlz"),
                         &out, true),
              0)
        << out;
    ASSERT_NE(readFileBytes(dir.file("twin.dpk")), readFileBytes(samplePackage()));

    // Moments in every scene, scene changes included; state carries over from one to the next.
    const int times[] = {0,    150,  700,  1280, 1281, 1500, 2300, 3000, 3600,
                         3900, 4100, 4700, 5400, 6300, 7300, 8100, 8960};
    std::string moments;
    for (int t : times) moments += " --time " + std::to_string(t);
    for (const char* which : {"sample", "twin"}) {
        const std::string package = std::string(which) == "twin" ? dir.file("twin.dpk") : samplePackage();
        ASSERT_EQ(runCommand(binaryPath("qxrender") + " --size 320x240" + moments + " --out " +
                                 dir.file(std::string(which) + "-%d.png") + " " + package,
                             &out, true),
                  0)
            << out;
    }
    for (int t : times) {
        const std::string name = std::to_string(t) + ".png";
        const Bytes sample = readFileBytes(dir.file("sample-" + name));
        ASSERT_FALSE(sample.empty()) << name;
        EXPECT_EQ(sample, readFileBytes(dir.file("twin-" + name))) << "time " << t;
    }
}

TEST(SampleDemo, EveryChosenMomentIsDrawnAndNoneIsEmpty) {
    // Two moments in every scene, on and between beats.
    const int times[] = {150, 700, 1500, 2300, 3000, 3600, 4100, 4700, 5400, 6300, 7300, 8100};
    TempDir dir;
    std::string command = binaryPath("qxrender") + " --size 320x240 --out " + dir.file("frame-%06d.png");
    for (int t : times) command += " --time " + std::to_string(t);
    std::string out;
    ASSERT_EQ(runCommand(command + " " + samplePackage(), &out, true), 0) << out;
    for (int t : times) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", t);
        const Picture picture = pngRead(dir.file(name));
        ASSERT_FALSE(picture.rgb.empty()) << name;
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.height, 240);
        EXPECT_GT(drawnShare(picture), 0.1) << "time " << t << " shows (nearly) nothing";
    }
}

TEST(SampleDemo, TheLoadingBarGrowsWithProgress) {
    TempDir dir;
    std::string out;
    ASSERT_EQ(runCommand(binaryPath("qxrender") + " --loading --size 400x300 --out " + dir.file("load-%03d.png") +
                             " --time 0 --time 50 --time 100 " + samplePackage(),
                         &out, true),
              0)
        << out;
    const Picture empty = pngRead(dir.file("load-000.png"));
    const Picture half = pngRead(dir.file("load-050.png"));
    const Picture full = pngRead(dir.file("load-100.png"));
    ASSERT_FALSE(empty.rgb.empty() || half.rgb.empty() || full.rgb.empty());
    // loading.xml: the bar starts at x = 0.1 and is 0.008 x progress wide, rows 0.85 to 0.88.
    const int row = int(0.865 * 300);
    auto brighter = [&](const Picture& p, double x) {
        const std::vector<int> a = p.at(int(x * 400), row);
        const std::vector<int> b = empty.at(int(x * 400), row);
        return a[0] + a[1] + a[2] > b[0] + b[1] + b[2] + 60;
    };
    EXPECT_TRUE(brighter(half, 0.15));
    EXPECT_TRUE(brighter(half, 0.45));
    EXPECT_FALSE(brighter(half, 0.55));
    EXPECT_TRUE(brighter(full, 0.55));
    EXPECT_TRUE(brighter(full, 0.85));
    EXPECT_FALSE(brighter(full, 0.95));
}

// The player, run headless on an X server of its own: the launcher gets four clicks (windowed,
// no antialiasing, 320 x 240, Start), the music goes to SDL's disk driver as fast as it can be
// made, so the demo clock races through the 90 seconds.
TEST(SampleDemo, ThePlayerPlaysItToTheEnd) {
    TempDir dir;
    for (const char* name : {"sample.dpk", "sample.xm"})
        writeFileBytes(dir.file(name), readFileBytes(binaryPath(std::string("demo/") + name)));
    PlayerOptions options = withDriver("switch_off 0; switch_off 1; pick_resolution 29 17; start_demo");
    options.env =
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + shellQuoted(dir.file("audio.raw")) + " SDL_DISKAUDIODELAY=0";
    options.screen = "1024x768x24";
    options.seconds = 300;
    const PlayerRun run = playerRun(dir, options);
    EXPECT_EQ(run.driver_log, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Found sample.dpk."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Benchmark result: "), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() >= 5 ? run.out.size() - 5 : 0), "Bye!\n") << run.out;
}

// The start and end times of every timeline entry, by track, read from demo.xml.
std::vector<std::vector<std::pair<long, long>>> timelineOf(const std::string& path) {
    TiXmlDocument document;
    std::vector<std::vector<std::pair<long, long>>> tracks;
    if (!document.LoadFile(path.c_str())) return tracks;
    // Sections by position: the first element is section 0, the timeline is section 12.
    const TiXmlElement* section = document.FirstChildElement();
    for (int i = 0; i < 12 && section; i++) section = section->NextSiblingElement();
    if (!section) return tracks;
    for (const TiXmlElement* track = section->FirstChildElement(); track; track = track->NextSiblingElement()) {
        tracks.emplace_back();
        long start = 0;
        for (const TiXmlElement* entry = track->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
            long shown = start + std::stol(entry->Attribute("space_before"));
            long end = shown + std::stol(entry->Attribute("length"));
            tracks.back().emplace_back(shown, end);
            start = end;
        }
    }
    return tracks;
}

TEST(SampleDemo, ScenesChangeOnPatternBoundariesAndTheMusicLastsAsLong) {
    auto tracks = timelineOf(std::string(QX_SOURCE_DIR) + "/demo/demo.xml");
    ASSERT_FALSE(tracks.empty());
    long last = 0;
    for (size_t j = 0; j < tracks.size(); j++)
        for (auto [shown, end] : tracks[j]) {
            EXPECT_EQ(shown % kPatternUnits, 0) << "track " << j << " entry at " << shown;
            EXPECT_EQ(end % kPatternUnits, 0) << "track " << j << " entry ending " << end;
            last = std::max(last, end);
        }
    // Track 0 shows a scene from 0 to the end without a gap.
    long covered = 0;
    for (auto [shown, end] : tracks[0]) {
        EXPECT_EQ(shown, covered);
        covered = end;
    }
    EXPECT_EQ(covered, last);

    Bytes module = readFileBytes(binaryPath("demo/sample.xm"));
    ASSERT_GT(module.size(), 80u);
    EXPECT_EQ(std::string(module.begin(), module.begin() + 17), "Extended Module: ");
    const int orders = module[64] | module[65] << 8;
    const int speed = module[76] | module[77] << 8;
    const int bpm = module[78] | module[79] << 8;
    EXPECT_EQ(speed, 6);
    EXPECT_EQ(bpm, 150);
    EXPECT_EQ(long(orders) * kPatternUnits, last);

    ModPlugFile* file = ModPlug_Load(module.data(), int(module.size()));
    ASSERT_NE(file, nullptr);
    EXPECT_NEAR(ModPlug_GetLength(file), last * 10, 500);
    ModPlug_Unload(file);
}

}   // namespace
