// Problems: what a check found in a demo's files, as records. The description check, the text
// gate and the parser, the package reading around them and the source compiler produce them;
// every front end — `qxpack check`, `build-dir` and `xmlz`, the preview, `qxrender`, and the
// player's own refusal line — prints them with problemLine or problemText, so one finding reads
// the same everywhere. Counting by level, never by the printed text.
//
//   std::vector<Problem> problems;
//   descriptionCheckEntry(package, "demo.xmlz", true, &document, &problems);   // description.h
//   for (const Problem& p : problems) puts(problemLine(p).c_str());
//   // "error: demo.xmlz: section 9, record 3 (line 40): missing attribute "type""
//
// A document compiled from a source (a demo source directory, `qxpack xmlz`) names the source
// instead: problemMapToSource turns the document's lines into the source's, and the line reads
// "error: demo.xml:43: section 9, record 3: missing attribute "type"".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

enum ProblemLevel {
    kProblemNote = 0,      // no fault: a fact of the format worth knowing
    kProblemWarning = 1,   // built as the format says, most likely not what the author meant
    kProblemError = 2,     // the player cannot build it: the document is refused
};

struct Problem {
    ProblemLevel level;
    std::string document;   // the document or file it is in: "demo.xmlz", a package or a path; may be empty
    std::string source;     // the source file the document was compiled from ("demo.xml"); empty: none at hand
    uint32_t line;          // line in source when there is one, else in document, from 1; 0: no line
    int section;            // description section 0 to 13; -1: not about one section
    uint32_t record;        // 1-based record of the section; 0: the section itself
    std::string text;       // what is wrong: "item 5, child 3, missing attribute "type""
};

// The problem as one line without its level:
//   "demo.xmlz: section 9, record 3 (line 40): TEXT"   in a document
//   "demo.xmlz: line 12: TEXT", "demo.xmlz: TEXT"      in a document, not in a record
//   "demo.xml:43: section 9, record 3: TEXT"           in a source ("demo.xml:12: TEXT" outside records)
//   "TEXT"                                             with neither
std::string problemText(const Problem& problem);
// The same behind its level: "error: ...", "warning: ...", "note: ...".
std::string problemLine(const Problem& problem);
// "error", "warning" or "note".
const char* problemLevelName(ProblemLevel level);

// How many of the problems have the level.
uint32_t problemCount(const std::vector<Problem>& problems, ProblemLevel level);
// Orders problems[from ..] errors first, then warnings, then notes, each level in the order found.
void problemsOrder(std::vector<Problem>* problems, size_t from);

// Names the source the document was compiled from: the problem's line and every "line N" its
// text mentions ("<s0> opened on line 3 ...") become lines of the source. source_lines[k - 1]
// is the source line of line k of the document; lines it does not hold stay as they are.
void problemMapToSource(Problem* problem, const std::string& source, const std::vector<uint32_t>& source_lines);

}   // namespace qx
