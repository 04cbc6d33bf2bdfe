// qxpack web DEMO.dpk OUTDIR [--aspect 4:3|16:9|16:10] [--player DIR]: a folder to put on any
// static web server: index.html (web_page.h), the player built for the web (qxplayer.js and
// qxplayer.wasm from DIR, by default the build-web/ directory scripts/build-web.sh writes), the
// package and its music, found where the player finds it (musicFilePath).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "commands.h"
#include "description.h"
#include "files.h"
#include "package.h"
#include "qxpack.h"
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

// The music file the player would play for the package: the music of "demo.xmlz", else of
// "loading.xmlz"; "" when neither names one. *named is the name the document gives.
std::string webMusicPath(const std::string& package_path, std::string* named) {
    qx::Package* package = qx::packageOpen(package_path.c_str());
    if (!package) return std::string();
    std::vector<qx::Problem> problems;
    TiXmlDocument demo, loading;
    qx::descriptionCheckEntry(package, "demo.xmlz", true, &demo, &problems);
    qx::descriptionCheckEntry(package, "loading.xmlz", false, &loading, &problems);
    qx::packageClose(package);
    const TiXmlElement* music = qx::descriptionMusicElement(&demo);
    if (!music || !music->Attribute("file")) music = qx::descriptionMusicElement(&loading);
    const char* file = music ? music->Attribute("file") : nullptr;
    if (!file) return std::string();
    *named = file;
    return qx::musicFilePath(qx::pathDirectory(package_path), file);
}

bool webCopy(const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qx::fileReadWhole(from, &bytes, &error) || !qx::fileReplaceWhole(to, bytes.data(), bytes.size(), &error)) {
        std::fprintf(stderr, "qxpack web: %s\n", error.c_str());
        return false;
    }
    return true;
}

}   // namespace

int qxpackWeb(int argc, char** argv) {
    const char* package_path = nullptr;
    const char* out_dir = nullptr;
    const char* aspect = "16:9";
    std::string player_dir = QX_WEB_PLAYER_DIR;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--aspect") == 0 && i + 1 < argc) {
            aspect = argv[++i];
            if (qx::commandLineAspectIndex(aspect) < 0) return qxpackUsageError("web: --aspect is 4:3, 16:9 or 16:10");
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

    qx::Package* package = qx::packageOpen(package_path);
    if (!package) {
        std::fprintf(stderr, "qxpack web: cannot open %s\n", package_path);
        return 1;
    }
    qx::packageClose(package);
    std::string music_named;
    const std::string music = webMusicPath(package_path, &music_named);
    if (!music_named.empty() && music.empty()) {
        std::fprintf(stderr, "qxpack web: the music \"%s\" of %s is neither beside it nor in its music/ directory\n",
                     music_named.c_str(), package_path);
        return 1;
    }
    for (const char* name : kPlayerFiles) {
        if (!qx::fileStat(qx::pathJoin(player_dir, name)).exists) {
            std::fprintf(stderr, "qxpack web: no %s in %s (bash scripts/build-web.sh builds it)\n", name,
                         player_dir.c_str());
            return 1;
        }
    }
    if (!qx::fileStat(out_dir).directory && !qx::fileMakeDirectory(out_dir)) {
        std::fprintf(stderr, "qxpack web: cannot create %s\n", out_dir);
        return 1;
    }

    const std::string package_name = qx::pathBaseName(package_path);
    const std::string music_name = music.empty() ? std::string() : qx::pathBaseName(music);
    std::string page(reinterpret_cast<const char*>(qx::kWebPageHtml), qx::kWebPageHtmlSize);
    const std::string config = std::string("{\"package\": ") + webJsonString(package_name) +
                               ", \"music\": " + webJsonString(music_name) + ", \"aspect\": " +
                               webJsonString(aspect) + "}";
    page.replace(page.find(kConfigToken), std::strlen(kConfigToken), config);

    std::string error;
    if (!qx::fileReplaceWhole(qx::pathJoin(out_dir, "index.html"), page.data(), page.size(), &error)) {
        std::fprintf(stderr, "qxpack web: %s\n", error.c_str());
        return 1;
    }
    for (const char* name : kPlayerFiles)
        if (!webCopy(qx::pathJoin(player_dir, name), qx::pathJoin(out_dir, name))) return 1;
    if (!webCopy(package_path, qx::pathJoin(out_dir, package_name))) return 1;
    if (!music.empty() && !webCopy(music, qx::pathJoin(out_dir, music_name))) return 1;
    return 0;
}
