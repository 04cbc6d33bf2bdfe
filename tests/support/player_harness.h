// Runs the real qxplayer on an X server of its own and drives it like a user: a bash driver
// script clicks the launcher with xdotool and reads the windows with the qxwindow helper.
//
//   PlayerRun run = playerRun(dir, {.driver = "switch_off 0; start_demo"});
//   EXPECT_EQ(run.status, 0);
//
// Every run gets its own Xvfb (the display number chosen by Xvfb itself), stopped by its
// process id afterwards, so runs never share a display. The player is killed after 120 s.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

struct PlayerOptions {
    std::string driver;                    // bash lines run once the launcher window is up ($W is its id)
    std::string env;                       // extra environment of the player, "NAME=value ..."
    std::string args;                      // player arguments
    std::string xvfb_env;                  // extra environment of the X server
    std::string screen = "1920x1080x24";   // the X server's screen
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

// Functions the driver may call. Launcher coordinates: switches 0..3 are fullscreen,
// antialiasing, music and VBO; ticks are 11 x 12 at (157, 293 / 315 / 337 / 360).
inline const char* kDriverFunctions = R"SH(
fail() { echo "driver: $*" >&2; }
seen() { echo "$1 $2" >> "$C/seen"; }
press() { xdotool mousemove --window "$W" "$1" "$2" mousedown 1; }
move() { xdotool mousemove --window "$W" "$1" "$2"; }
# The launcher reads the button state, not its events, every 30 ms: a release shows nothing,
# so it is held for a while to let a poll see it before the next press.
release() { xdotool mouseup 1; sleep 0.3; }
pixel() { "$B/qxwindow" pixel "$W" "$1" "$2"; }
waitpx() { "$B/qxwindow" wait-pixel "$W" "$@" || fail "pixel $*"; }
tick_y() { case "$1" in 0) echo 298;; 1) echo 320;; 2) echo 342;; 3) echo 365;; esac; }
# Clicks a check box and waits until its tick is gone.
switch_off() { local y; y=$(tick_y "$1"); press 162 "$y"; waitpx 162 "$y" 00ff00 not; release; }
# Selects a resolution or aspect row by clicking it and waiting for its frame.
pick_resolution() { press 60 "$1"; waitpx 70 "$2" 00ff00; release; }
pick_aspect() { press 224 "$1"; waitpx 224 "$2" 00ff00; release; }
# Presses Start, waits for the pressed image, releases on the button.
start_demo() { press 230 185; waitpx 230 170 00fa00; release; }
# Waits until the log holds the text.
wait_out() { local i; for i in $(seq 1200); do grep -qF -- "$1" "$C/out" && return 0; sleep 0.05; done; fail "no '$1' in the log"; }
# Waits for the OpenGL window (a new window with the caption) and makes it $W.
gl_window() {
  local i w; for i in $(seq 400); do
    w=$("$B/qxwindow" find "Quendrix Engine v0.256" 100) && [ "$w" != "$W" ] && { W=$w; return 0; }
    sleep 0.05; done; fail "no OpenGL window"; }
close_window() { "$B/qxwindow" close "$W"; }
)SH";

// The start of a run's bash script: B is this build's directory, C the run's control
// directory, and the driver functions are defined.
inline std::string driverScriptHead(const TempDir& control) {
    return "set -u\nB='" + std::string(QX_BINARY_DIR) + "'\nC='" + control.path + "'\n" + kDriverFunctions;
}

// The bash lines that start an X server of the run's own, its display number chosen by Xvfb
// and written to $C/display, and export DISPLAY; XP holds the server's process id.
inline std::string xvfbStartLines(const std::string& screen, const std::string& xvfb_env = std::string()) {
    return "exec 3>\"$C/display\"\n"
           "env " +
           xvfb_env + " Xvfb -displayfd 3 -screen 0 " + screen +
           " -nolisten tcp >/dev/null 2>&1 &\n"
           "XP=$!\n"
           "exec 3>&-\n"
           "for i in $(seq 1200); do [ -s \"$C/display\" ] && break; sleep 0.05; done\n"
           "[ -s \"$C/display\" ] || fail 'the X server did not start'\n"
           "export DISPLAY=:$(cat \"$C/display\")\n";
}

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
    const std::string script =
        driverScriptHead(control) + xvfbStartLines(options.screen, options.xvfb_env) + "cd '" + dir.path +
        "'\n"
        "env " +
        options.env + " timeout -s KILL 120 \"$B/qxplayer\" " + options.args +
        " >\"$C/out\" 2>\"$C/err\" &\n"
        "P=$!\n"
        // The launcher, or the OpenGL window when no launcher is shown (the
        // preview's caption goes on past the program's name).
        "W=$(\"$B/qxwindow\" find-prefix \"Quendrix Engine v0.256\" 30000) || fail 'no window'\n" +
        options.driver +
        "\n"
        // A driver that could not finish leaves the player waiting: end it.
        "for i in $(seq 1200); do kill -0 $P 2>/dev/null || break; sleep 0.05; done\n"
        "kill -9 $P 2>/dev/null && fail 'player still running 60 s after the driver'\n"
        "wait $P; echo $? >\"$C/status\"\n"
        "kill $XP; wait $XP 2>/dev/null\n"
        "exit 0\n";
    writeFileBytes(control.file("run.sh"), bytesOf(script));
    PlayerRun run;
    std::string driver_output;
    runCommand("bash '" + control.file("run.sh") + "' 2>'" + control.file("driver") + "'", &driver_output);
    run.status = runFileStatus(control.file("status"));
    run.out = runFileText(control.file("out"));
    run.err = runFileText(control.file("err"));
    run.driver_log = runFileText(control.file("driver"));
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
    const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float texcoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::string content;
    const uint32_t vertices = 4;
    content.append(reinterpret_cast<const char*>(&vertices), 4);
    content.push_back(1);
    content.append(reinterpret_cast<const char*>(positions), sizeof positions);
    content.append(reinterpret_cast<const char*>(texcoords), sizeof texcoords);
    content.append(reinterpret_cast<const char*>(normals), sizeof normals);
    content.append(reinterpret_cast<const char*>(indices), sizeof indices);
    return compressText(content);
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
