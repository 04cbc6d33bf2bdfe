// qxpack check PACKAGE: runs the description check over the package's "loading.xmlz" and
// "demo.xmlz" without opening a window, printing every problem (errors, then warnings about
// references that name nothing and records the player will leave empty).
//
// Exit status: 0 when both documents can be built (warnings allowed), 1 when either is
// refused or "demo.xmlz" is missing (a package without it cannot play), 2 for bad usage.
// A missing "loading.xmlz" is only a warning: the player then shows no loading scene.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "description.h"
#include "package.h"
#include "commands.h"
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

// Reads, inflates, gates, parses and checks one document.
void checkDocument(qx::Package* package, const char* name, bool required, Tally* tally) {
    uint32_t entry_size = 0;
    uint8_t* entry = qx::packageReadEntry(package, name, &entry_size);
    if (!entry) {
        printProblem(tally, required, std::string(name) + ": missing from the package" +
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
    bool acceptable = qx::descriptionTextAcceptable(reinterpret_cast<const char*>(text), size, name, &problem);
    TiXmlDocument document;
    if (acceptable) qx::documentLoadFromString(&document, reinterpret_cast<const char*>(text), static_cast<int>(size));
    std::free(text);
    if (!acceptable) {
        printProblem(tally, true, problem);
        return;
    }
    std::vector<qx::DescriptionProblem> problems;
    qx::checkDescription(&document, name, package, &problems);
    for (bool errors : {true, false})
        for (const qx::DescriptionProblem& found : problems)
            if (found.error == errors) printProblem(tally, found.error, found.message);
}

}  // namespace

int qxpackCheck(int argc, char** argv) {
    if (argc != 1) return qxpackUsageError("check takes one package");
    qx::Package* package = qx::packageOpen(argv[0]);
    if (!package) {
        std::printf("error: cannot open %s\n", argv[0]);
        return 1;
    }
    Tally tally{0, 0};
    checkDocument(package, "loading.xmlz", false, &tally);
    checkDocument(package, "demo.xmlz", true, &tally);
    qx::packageClose(package);
    // A sound package passes in silence; anything found ends with a count.
    if (tally.errors + tally.warnings > 0)
        std::printf("%s: %d error%s, %d warning%s\n", argv[0], tally.errors, tally.errors == 1 ? "" : "s",
                    tally.warnings, tally.warnings == 1 ? "" : "s");
    return tally.errors == 0 ? 0 : 1;
}
