// Problems: the one way a finding is written, counted, ordered and moved to its source.
#include "problems.h"

#include <algorithm>

namespace qx {
namespace {

// "section 9, record 3" or "section 9"; empty when the problem is not about a section.
std::string sectionPart(const Problem& p) {
    if (p.section < 0) return std::string();
    std::string out = "section " + std::to_string(p.section);
    if (p.record) out += ", record " + std::to_string(p.record);
    return out;
}

// The text with every "line N" standing as a word made a line of the source.
std::string mapLinesInText(const std::string& text, const std::vector<uint32_t>& source_lines) {
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
        if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '(') continue;
        size_t p = at + 5;
        uint32_t line = 0;
        const size_t first_digit = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && p - first_digit < 9)
            line = line * 10 + static_cast<uint32_t>(text[p++] - '0');
        if (p == first_digit || (p < text.size() && text[p] >= '0' && text[p] <= '9')) continue;
        if (line == 0 || line > source_lines.size()) continue;
        out += text.substr(copied, at - copied) + "line " + std::to_string(source_lines[line - 1]);
        copied = p;
    }
    return out + text.substr(copied);
}

}   // namespace

std::string problemText(const Problem& p) {
    const std::string section = sectionPart(p);
    std::string head;
    if (!p.source.empty()) {
        // A file the author edits: "FILE:LINE: " as compilers write it.
        head = p.source + (p.line ? ":" + std::to_string(p.line) : std::string()) + ": ";
        if (!section.empty()) head += section + ": ";
    } else if (!p.document.empty()) {
        head = p.document + ": ";
        if (!section.empty())
            head += section + (p.line ? " (line " + std::to_string(p.line) + ")" : std::string()) + ": ";
        else if (p.line)
            head += "line " + std::to_string(p.line) + ": ";
    }
    return head + p.text;
}

const char* problemLevelName(ProblemLevel level) {
    switch (level) {
        case kProblemNote: return "note";
        case kProblemWarning: return "warning";
        case kProblemError: return "error";
    }
    return "error";   // no other level is made
}

std::string problemLine(const Problem& problem) {
    return std::string(problemLevelName(problem.level)) + ": " + problemText(problem);
}

uint32_t problemCount(const std::vector<Problem>& problems, ProblemLevel level) {
    return static_cast<uint32_t>(
        std::count_if(problems.begin(), problems.end(), [&](const Problem& p) { return p.level == level; }));
}

void problemsOrder(std::vector<Problem>* problems, size_t from) {
    if (from >= problems->size()) return;
    std::stable_sort(problems->begin() + static_cast<std::ptrdiff_t>(from), problems->end(),
                     [](const Problem& a, const Problem& b) { return a.level > b.level; });
}

void problemMapToSource(Problem* problem, const std::string& source, const std::vector<uint32_t>& source_lines) {
    problem->source = source;
    if (problem->line > 0 && problem->line <= source_lines.size()) problem->line = source_lines[problem->line - 1];
    problem->text = mapLinesInText(problem->text, source_lines);
}

}   // namespace qx
