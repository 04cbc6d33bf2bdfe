// qxpack web DEMO.dpk OUTDIR [--aspect 4:3|16:9|16:10] [--music FILE] [--player DIR]: a folder to put on any
// static web server: index.html (web_page.h), the player built for the web (qxplayer.js and
// qxplayer.wasm from DIR, by default the build-web/ directory scripts/build-web.sh writes), the
// package and its music (FILE, or where the player finds it), collected and written by the release writer (release.h) as every
// shippable folder is.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "files.h"
#include "qxpack.h"
#include "release.h"
#include "shell_command.h"
#include "web_page.h"

#ifndef QX_WEB_PLAYER_DIR
#define QX_WEB_PLAYER_DIR "build-web"
#endif

namespace {

constexpr const char* kPlayerFiles[] = {"qxplayer.js", "qxplayer.wasm"};
constexpr const char* kConfigToken = "QX_DEMO_CONFIG";

// A JSON string that is also safe inside a script element.
std::string webJsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}   // namespace

int qxpackWeb(int argc, char** argv) {
    const char* package_path = nullptr;
    const char* out_dir = nullptr;
    const char* aspect = "16:9";
    std::string player_dir = QX_WEB_PLAYER_DIR;
    std::string music;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--aspect") == 0 && i + 1 < argc) {
            aspect = argv[++i];
            if (qx::commandLineAspectIndex(aspect) < 0) return qxpackUsageError("web: --aspect is 4:3, 16:9 or 16:10");
        } else if (std::strcmp(argv[i], "--music") == 0 && i + 1 < argc) {
            music = argv[++i];
        } else if (std::strcmp(argv[i], "--player") == 0 && i + 1 < argc) {
            player_dir = argv[++i];
        } else if (!package_path) {
            package_path = argv[i];
        } else if (!out_dir) {
            out_dir = argv[i];
        } else {
            return qxpackUsageError("web takes a package and an output directory");
        }
    }
    if (!package_path || !out_dir) return qxpackUsageError("web takes a package and an output directory");

    // The folder is the release's top folder, written in its parent directory.
    std::string out = out_dir;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    const std::string top = qx::pathBaseName(out);
    if (top.empty() || top == "." || top == "..") return qxpackUsageError("web: name the output directory itself");
    qx::Release release;
    release.top = top;
    std::string error;
    if (!qx::releaseAddDemo(&release, package_path, music, &error)) {
        std::fprintf(stderr, "qxpack web: %s\n", error.c_str());
        return 1;
    }
    // The demo's files come first: the package, then its music when it names one.
    const std::string package_name = release.files[0].name;
    const std::string music_name = release.files.size() > 1 ? release.files[1].name : std::string();
    for (const char* name : kPlayerFiles) {
        const std::string source = qx::pathJoin(player_dir, name);
        if (!qx::fileStat(source).exists) {
            std::fprintf(stderr, "qxpack web: no %s in %s (bash scripts/build-web.sh builds it)\n", name,
                         player_dir.c_str());
            return 1;
        }
        qx::releaseAddFile(&release, name, source, false);
    }
    std::string page(reinterpret_cast<const char*>(qx::kWebPageHtml), qx::kWebPageHtmlSize);
    const std::string config = std::string("{\"package\": ") + webJsonString(package_name) +
                               ", \"music\": " + webJsonString(music_name) + ", \"aspect\": " +
                               webJsonString(aspect) + "}";
    page.replace(page.find(kConfigToken), std::strlen(kConfigToken), config);
    qx::releaseAddText(&release, "index.html", page, false);
    const std::string parent = qx::pathDirectory(out);
    if (!qx::releaseWrite(release, qx::kReleaseFolder, parent.empty() ? "." : parent, &error)) {
        std::fprintf(stderr, "qxpack web: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
