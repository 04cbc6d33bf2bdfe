// qxpack check [--strict] PACKAGE: runs the description check over the package's
// "loading.xmlz" and "demo.xmlz" without opening a window, printing every problem (errors
// first, then warnings about what the player builds other than the author likely meant), and
// looks for the music "demo.xmlz" names where the player looks: beside the package, then in
// its music/ directory.
//
// Exit status: 0 when both documents can be built (warnings allowed unless --strict), 1 when
// either is refused, "demo.xmlz" is missing (a package without it cannot play) or, with
// --strict, a warning was found; 2 for bad usage. A missing "loading.xmlz" is only a warning:
// the player then shows no loading scene. Notes (facts of the format an author may not expect,
// such as an entry starting where the one before ends) are printed after the problems of their
// document and never fail. A sound package without notes passes in silence.
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include <libmodplug/modplug.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio.h"
#include "commands.h"
#include "description.h"
#include "files.h"
#include "package.h"
#include "qxpack.h"

namespace {

struct Tally {
    int errors;
    int warnings;
};

void printProblem(Tally* tally, bool error, const std::string& message) {
    std::printf("%s: %s\n", error ? "error" : "warning", message.c_str());
    ++(error ? tally->errors : tally->warnings);
}

// Notes are facts of the format worth knowing, not faults: printed, not counted.
void printNote(const std::string& message) { std::printf("note: %s\n", message.c_str()); }

// Whether the decoder the player would choose accepts the music: Ogg Vorbis for a file that
// begins with "Ogg", a tracker module for anything else.
bool musicDecodes(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > 0x7FFFFFFF) return false;
    const int size = static_cast<int>(bytes.size());
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "Ogg", 3) == 0) {
        int error = 0;
        stb_vorbis* vorbis = stb_vorbis_open_memory(bytes.data(), size, &error, nullptr);
        if (!vorbis) return false;
        stb_vorbis_close(vorbis);
        return true;
    }
    ModPlugFile* module = ModPlug_Load(bytes.data(), size);
    if (!module) return false;
    ModPlug_Unload(module);
    return true;
}

// The music element of "demo.xmlz", looked up where the player looks: beside the package, then
// in the music/ directory there.
void checkMusic(const TiXmlDocument& document, const std::string& package_path, Tally* tally) {
    const TiXmlElement* music = qx::findMusicElement(&document);
    const char* file = music ? music->Attribute("file") : nullptr;
    if (!file) return;   // no music named: the demo runs on the system clock, as the format allows
    const std::string where =
        "demo.xmlz: section 13 (line " + std::to_string(music->Row()) + "): music file \"" + file + "\"";
    const std::string path = qx::musicFilePath(qx::pathDirectory(package_path), file);
    std::vector<uint8_t> bytes;
    if (path.empty() || !qx::fileReadWhole(path, &bytes)) {
        printProblem(tally, false,
                     where +
                         " is neither beside the package nor in its music/ directory: the demo "
                         "plays without music, on the system clock");
        return;
    }
    if (!musicDecodes(bytes))
        printProblem(
            tally, false,
            where + " cannot be decoded as " +
                (bytes.size() >= 3 && std::memcmp(bytes.data(), "Ogg", 3) == 0 ? "Ogg Vorbis" : "a tracker module") +
                ": the demo plays without music, on the system clock");
}

// Reads, inflates, gates, parses and checks one document.
void checkDocument(qx::Package* package, const std::string& package_path, const char* name, bool required,
                   Tally* tally) {
    uint32_t entry_size = 0;
    uint8_t* entry = qx::packageReadEntry(package, name, &entry_size);
    if (!entry) {
        printProblem(tally, required,
                     std::string(name) + ": missing from the package" +
                         (required ? ": there is no demo to play" : ": no loading scene is shown"));
        return;
    }
    uint32_t size = 0;
    uint8_t* text = qx::inflateCompressedEntry(entry, entry_size, name, &size);
    std::free(entry);
    if (!text) {
        printProblem(tally, true, std::string(name) + ": the compressed entry does not inflate");
        return;
    }
    std::string problem;
    TiXmlDocument document;
    const bool parsed = qx::descriptionParseText(reinterpret_cast<const char*>(text), size, name, &document, &problem);
    std::free(text);
    if (!parsed) {
        printProblem(tally, true, problem);
        return;
    }
    std::vector<qx::DescriptionProblem> problems;
    qx::checkDescription(&document, name, package, &problems);
    for (bool errors : {true, false})
        for (const qx::DescriptionProblem& found : problems)
            if (found.error == errors && !found.note) printProblem(tally, found.error, found.message);
    for (const qx::DescriptionProblem& found : problems)
        if (found.note) printNote(found.message);
    if (required) checkMusic(document, package_path, tally);
}

}   // namespace

int qxpackCheck(int argc, char** argv) {
    bool strict = false;
    const char* path = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--strict") == 0)
            strict = true;
        else if (!path)
            path = argv[i];
        else
            return qxpackUsageError("check takes one package");
    }
    if (!path) return qxpackUsageError("check takes one package");
    qx::Package* package = qx::packageOpen(path);
    if (!package) {
        std::printf("error: cannot open %s\n", path);
        return 1;
    }
    Tally tally{0, 0};
    checkDocument(package, path, "loading.xmlz", false, &tally);
    checkDocument(package, path, "demo.xmlz", true, &tally);
    qx::packageClose(package);
    // A sound package passes in silence; anything found ends with a count.
    if (tally.errors + tally.warnings > 0)
        std::printf("%s: %d error%s, %d warning%s%s\n", path, tally.errors, tally.errors == 1 ? "" : "s",
                    tally.warnings, tally.warnings == 1 ? "" : "s",
                    strict && tally.errors == 0 ? " (--strict: warnings fail)" : "");
    return tally.errors == 0 && (!strict || tally.warnings == 0) ? 0 : 1;
}
