// qxpack check [--strict] PACKAGE|DIRECTORY: runs the description check over the package's
// "loading.xmlz" and "demo.xmlz" without opening a window, printing every problem (errors
// first, then warnings about what the player builds other than the author likely meant, then
// notes), and looks for the music "demo.xmlz" names where the player looks: beside the
// package, then in its music/ directory. Given a demo source directory, it checks the package
// `qxpack build-dir` would make of it, with the very lines build-dir prints: every problem
// named by its source file and line (source_dir.h).
//
// Exit status: 0 when both documents can be built (warnings allowed unless --strict), 1 when
// either is refused, "demo.xmlz" is missing (a package without it cannot play) or, with
// --strict, a warning was found; 2 for bad usage. A missing "loading.xmlz" is only a warning:
// the player then shows no loading scene. Notes (facts of the format an author may not expect,
// such as an entry starting where the one before ends) are printed after the problems of their
// document and never fail. A sound package without notes passes in silence.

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
#include "source_dir.h"

namespace {

// A finding about the music of "demo.xmlz" (a warning: the demo then plays on the system clock).
void addMusicWarning(std::vector<qx::Problem>* problems, const TiXmlElement* music, const std::string& text) {
    problems->push_back(qx::Problem{qx::kProblemWarning, "demo.xmlz", std::string(), uint32_t(music->Row()),
                                    qx::kDescriptionMusicSection, 0, text});
}


// The music element of "demo.xmlz", looked up where the player looks: beside the package, then
// in the music/ directory there.
void checkMusic(const TiXmlDocument& document, const std::string& package_path, std::vector<qx::Problem>* problems) {
    const TiXmlElement* music = qx::descriptionMusicElement(&document);
    const char* file = music ? music->Attribute("file") : nullptr;
    if (!file) return;   // no music named: the demo runs on the system clock, as the format allows
    const std::string where = std::string("music file \"") + file + "\"";
    const std::string path = qx::musicFilePath(qx::pathDirectory(package_path), file);
    if (path.empty()) {
        addMusicWarning(problems, music,
                        where +
                            " is neither beside the package nor in its music/ directory: the demo "
                            "plays without music, on the system clock");
        return;
    }
    const std::string fault = qx::musicFileFault(path);
    if (!fault.empty()) addMusicWarning(problems, music, where + " " + fault);
}

// Both documents of a package, as every front end checks them, and the music of "demo.xmlz".
bool checkPackage(const std::string& path, std::vector<qx::Problem>* problems) {
    qx::Package* package = qx::packageOpen(path.c_str());
    if (!package) return false;
    TiXmlDocument loading, demo;
    qx::descriptionCheckEntry(package, "loading.xmlz", false, &loading, problems);
    const size_t demo_first = problems->size();
    qx::descriptionCheckEntry(package, "demo.xmlz", true, &demo, problems);
    qx::packageClose(package);
    checkMusic(demo, path, problems);
    qx::problemsOrder(problems, demo_first);   // the music's warning before the document's notes
    return true;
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
            return qxpackUsageError("check takes one package or source directory");
    }
    if (!path) return qxpackUsageError("check takes one package or source directory");
    std::vector<qx::Problem> problems;
    if (qx::fileStat(path).directory) {
        qx::SourceDirBuild build;
        qx::sourceDirBuild(path, &build);
        problems = build.problems;
    } else if (!checkPackage(path, &problems)) {
        std::printf("error: cannot open %s\n", path);
        return 1;
    }
    for (const qx::Problem& problem : problems) std::printf("%s\n", qx::problemLine(problem).c_str());
    // Notes are facts of the format worth knowing, not faults: printed, not counted. A sound
    // package passes in silence; anything found ends with a count.
    const uint32_t errors = qx::problemCount(problems, qx::kProblemError);
    const uint32_t warnings = qx::problemCount(problems, qx::kProblemWarning);
    if (errors + warnings > 0)
        std::printf("%s: %u error%s, %u warning%s%s\n", path, errors, errors == 1 ? "" : "s", warnings,
                    warnings == 1 ? "" : "s", strict && errors == 0 ? " (--strict: warnings fail)" : "");
    return errors == 0 && (!strict || warnings == 0) ? 0 : 1;
}
