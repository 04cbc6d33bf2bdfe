// Description sources: the text an author writes, turned into the positional document the
// player reads ("loading.xmlz" and "demo.xmlz" before compression).
//
// A source is a description with two conveniences the player never sees:
//   - comments ("<!-- ... -->") are removed, and nothing else: every other byte stays as
//     written, so a source without names compiles to itself minus its comments;
//   - named records: a record (a child element of sections 0 to 12) may carry qx:name="NAME",
//     and an attribute value or element text that is exactly "@NAME" (blanks around a text
//     allowed) becomes that record's handle — its position in its section, from 1, texture
//     layers from 0. The qx:name attributes are removed with the blanks before them on their
//     line. "@@..." stands for a text that begins with one "@".
// Names are letters, digits, '_', '.' and '-', beginning with a letter or '_', and are unique
// in a document; a name may be used before the record that carries it. Sections are found the
// way the player finds them: the first top-level node is skipped, the top-level elements after
// it are sections 0, 1, 2, ...
//
//   CompiledSource compiled;
//   std::vector<Problem> problems;
//   if (!sourceCompile(text, "demo.xml", &compiled, &problems))
//       for (const Problem& p : problems) puts(problemLine(p).c_str());
//       // "error: demo.xml:12: unknown name \"ring\""
//   ... compress compiled.text, or check it (descriptionCheckText) and name the source in each
//   problem found: problemMapToSource(&problem, "demo.xml", compiled.source_line).
//
// Lines are counted the way the player's parser counts them: LF, CR LF and a lone CR each end
// a line. The compiled text never has more lines than the source.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "problems.h"

namespace qx {

// One record of the compiled document.
struct SourceRecord {
    int section;            // 0 to 12
    uint32_t handle;        // position in its section: from 1, texture layers (section 0) from 0
    std::string name;       // its qx:name, empty when it has none
    std::string element;    // the record's element name ("curve", "node", ...)
    uint32_t source_line;   // line of its start tag in the source, from 1
};

struct CompiledSource {
    std::string text;                    // the positional document the player reads
    std::vector<uint32_t> source_line;   // source_line[k - 1]: line in the source of line k of text
    std::vector<SourceRecord> records;   // every record of sections 0 to 12, in document order
    std::vector<std::string> sections;   // element name of each section found (0, 1, 2, ...)
};

// Compiles a source. False with problems (errors naming the file and line, "FILE:LINE: what",
// in source order) when it cannot be compiled: an unterminated comment, CDATA section, processing instruction
// or tag; an unknown name (with the closest known one when it is a slip: "unknown name "rnig":
// did you mean "@ring"?"), a duplicate or malformed name; a name written without its "@" as a
// value or text the player reads as a number ("horse" is a name: write "@horse" ...); qx:name on
// an element that is not a record. When names do not add up because the elements do not nest,
// the one error is the player's parser's, naming the element left open.
// out is filled as far as it could be either way.
bool sourceCompile(const std::string& source, const std::string& file_name, CompiledSource* out,
                   std::vector<Problem>* problems);

// Every record as a table for authors: section, section element, handle, name, source line.
// One header line, then one line per record in document order.
std::string sourceRecordListing(const CompiledSource& compiled);

}   // namespace qx
