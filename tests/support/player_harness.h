// Runs the real qxplayer on an X server of its own and drives it like a user: the run script
// (tests/harness/player_run.sh) starts both, then the test's driver lines click the launcher with
// xdotool and read the windows with the qxwindow helper, calling the functions of
// tests/harness/driver.sh.
//
//   PlayerRun run = playerRun(dir, {.driver = "switch_off 0; start_demo"});
//   EXPECT_EQ(run.status, 0);
//
// Every run gets its own Xvfb (the display number chosen by Xvfb itself), stopped by its
// process id afterwards, so runs never share a display. The player is killed after 120 s unless
// the options say otherwise.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "test_media.h"
#include "test_support.h"

struct PlayerOptions {
    std::string driver;                    // bash lines run once the launcher window is up ($W is its id)
    std::string env;                       // extra environment of the player, "NAME=value ..."
    std::string args;                      // player arguments
    std::string xvfb_env;                  // extra environment of the X server
    std::string screen = "1920x1080x24";   // the X server's screen
    int seconds = 120;                     // the player is killed after this; waited for half of it after the driver
};

inline PlayerOptions withDriver(const std::string& driver) {
    PlayerOptions options;
    options.driver = driver;
    return options;
}

struct PlayerRun {
    int status = -1;          // the player's exit status (137 when killed)
    std::string out;          // its standard output: the log
    std::string err;          // its standard error
    std::string driver_log;   // what the driver reported (failed waits)
    std::string seen;         // what the driver noted with `seen NAME VALUE`, one line each
};

// A file a run left, as text; empty when it is missing.
inline std::string runFileText(const std::string& path) {
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The exit status a run's script wrote to the file; -1 when it wrote none.
inline int runFileStatus(const std::string& path) {
    const std::string status = runFileText(path);
    return status.empty() ? -1 : std::atoi(status.c_str());
}

inline PlayerRun playerRun(const TempDir& dir, const PlayerOptions& options) {
    TempDir control;   // the harness's own files, kept out of the player's directory
    writeFileBytes(control.file("driver"), bytesOf(options.driver + "\n"));
    PlayerRun run;
    std::string driver_output;
    runCommand("bash " + shellQuoted(harnessScript("player_run.sh")) + " " + shellQuoted(QX_BINARY_DIR) + " " +
                   shellQuoted(control.path) + " " + shellQuoted(dir.path) + " " + shellQuoted(options.screen) + " " +
                   shellQuoted(options.xvfb_env) + " " + shellQuoted(options.env) + " " + shellQuoted(options.args) +
                   " " + std::to_string(options.seconds) + " 2>" + shellQuoted(control.file("driver.log")),
               &driver_output);
    run.status = runFileStatus(control.file("status"));
    run.out = runFileText(control.file("out"));
    run.err = runFileText(control.file("err"));
    run.driver_log = runFileText(control.file("driver.log"));
    run.seen = runFileText(control.file("seen"));
    return run;
}

// A description document: the inner XML of sections 0 to 12 (missing ones empty), then a music
// element when music is given.
inline std::string descriptionXml(const std::vector<std::string>& sections, const std::string& music = std::string()) {
    std::string xml = "<?xml version=\"1.0\"?>\n";
    for (size_t i = 0; i <= 12; ++i) {
        const std::string tag = "s" + std::to_string(i);
        xml += "<" + tag + ">" + (i < sections.size() ? sections[i] : std::string()) + "</" + tag + ">\n";
    }
    if (!music.empty()) xml += "<music file=\"" + music + "\"/>\n";
    return xml;
}

// n Param elements of constant value.
inline std::string constantParams(const std::vector<float>& values) {
    std::string xml;
    for (float v : values) xml += "<p type=\"static\" value=\"" + std::to_string(v) + "\"/>";
    return xml;
}

// One timeline track of one entry showing scene 1 for `length` time units, camera at the
// origin, field of view 60 degrees, no fog.
inline std::string singleEntryTimeline(unsigned length) {
    return "<track><entry id=\"1\" space_before=\"0\" length=\"" + std::to_string(length) +
           "\" offset=\"0\" type=\"0\">" + constantParams({0, 0, 0, 0, 0, 0}) +
           "<fov type=\"static\" value=\"60\"/><fog type=\"0\"/></entry></track>";
}

// A description whose timeline shows one empty scene for `length` hundredths of a second.
inline std::string shortDemoXml(unsigned length, const std::string& music = std::string()) {
    std::vector<std::string> sections(13);
    sections[11] = "<scene/>";
    sections[12] = singleEntryTimeline(length);
    return descriptionXml(sections, music);
}

// A mesh entry: the square -1..1 in x and y at z = 0, one texture coordinate set.
inline Bytes squareMesh() {
    const Bytes content = meshContent({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, {{0, 0, 1, 0, 1, 1, 0, 1}},
                                      {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 2, 0, 2, 3});
    return compressText(std::string(content.begin(), content.end()));
}

// A description showing a red square ("square.mesh") 5 units in front of the camera with a
// 60 degree field of view, for `length` time units.
inline std::string squareDemoXml(unsigned length) {
    std::vector<std::string> sections(13);
    sections[2] = "<mesh filename=\"square.mesh\"/>";
    sections[9] = "<m type=\"14\">" + constantParams({1, 0, 0, 1}) + "</m>";   // "Color, no depth test"
    sections[11] = "<scene><item type=\"0\" object=\"1\" material=\"1\">" +
                   constantParams({0, 0, -5, 0, 0, 0, 1, 1, 1}) + "<v value=\"0\"/><t value=\"0\"/></item></scene>";
    sections[12] = singleEntryTimeline(length);
    return descriptionXml(sections);
}

// A package in dir holding demo.xmlz made of the text.
inline void writeDemoPackage(const TempDir& dir, const std::string& xml, const std::string& name = "demo.dpk") {
    writeTestPackage(dir.file(name), {{"demo.xmlz", compressText(xml)}});
}

// The lines of a text whose lines end in line_end, without it; a last line without one counts.
inline std::vector<std::string> linesEndingIn(const std::string& text, const std::string& line_end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(line_end, start)) != std::string::npos; start = end + line_end.size())
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The log's lines.
inline std::vector<std::string> logLines(const std::string& out) { return linesEndingIn(out, "\n"); }

inline bool hasLine(const std::string& out, const std::string& line) {
    for (const std::string& l : logLines(out))
        if (l == line) return true;
    return false;
}
