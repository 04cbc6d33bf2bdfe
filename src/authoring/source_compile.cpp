// Description sources: comments removed, named records resolved, and a map from the lines of
// the result back to the lines of the source.
//
// Two passes over bytes, never through an XML tree, so that everything the author wrote apart
// from comments, qx:name attributes and "@NAME" references reaches the player byte for byte:
// the first removes comments, the second finds sections, records, names and references and
// applies its edits. Every byte carries the source line it came from until the end, when the
// per-line map is made.
#include "source_compile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "description.h"

namespace qx {

namespace {

// A text with the source line of each of its bytes.
struct LinedText {
    std::string text;
    std::vector<uint32_t> line;   // line[i]: source line of text[i]
};

struct Problems {
    const std::string* file;
    std::vector<qx::Problem> list;
    void add(uint32_t line, const std::string& what) {
        list.push_back(qx::Problem{qx::kProblemError, std::string(), *file, line, -1, 0, what});
    }
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLineEnd(const std::string& text, size_t i) {
    return text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
}
bool startsWith(const std::string& text, size_t position, const char* prefix) {
    return text.compare(position, std::strlen(prefix), prefix) == 0;
}

// Source line of every byte of the source.
std::vector<uint32_t> sourceLines(const std::string& source) {
    std::vector<uint32_t> lines(source.size());
    uint32_t line = 1;
    for (size_t i = 0; i < source.size(); ++i) {
        lines[i] = line;
        if (isLineEnd(source, i)) ++line;
    }
    return lines;
}

// Index just past the terminator that closes the construct starting at position, or npos.
size_t skipPast(const std::string& text, size_t position, const char* terminator) {
    size_t found = text.find(terminator, position);
    return found == std::string::npos ? found : found + std::strlen(terminator);
}

// Index just past the '>' that ends a tag or declaration starting at position; quoted values
// and (for the document type) a bracketed internal subset are stepped over.
size_t skipTag(const std::string& text, size_t position) {
    char quote = 0;
    int brackets = 0;
    for (size_t i = position + 1; i < text.size(); i++) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            brackets++;
        } else if (c == ']' && brackets > 0) {
            brackets--;
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

// Pass 1: the source without its comments. The places where "<!--" starts no comment (CDATA
// sections, processing instructions, quoted attribute values, the document type) are copied
// through unchanged. False after an unterminated construct.
bool stripComments(const std::string& in, const std::vector<uint32_t>& lines, LinedText* out, Problems* problems) {
    out->text.reserve(in.size());
    out->line.reserve(in.size());
    auto keep = [&](size_t from, size_t to) {
        out->text.append(in, from, to - from);
        out->line.insert(out->line.end(), lines.begin() + from, lines.begin() + to);
    };
    size_t i = 0;
    while (i < in.size()) {
        size_t lt = in.find('<', i);
        if (lt == std::string::npos) {
            keep(i, in.size());
            break;
        }
        keep(i, lt);
        size_t end;
        const char* what;
        bool comment = false;
        if (startsWith(in, lt, "<!--")) {
            end = skipPast(in, lt + 4, "-->");
            what = "comment";
            comment = true;
        } else if (startsWith(in, lt, "<![CDATA[")) {
            end = skipPast(in, lt + 9, "]]>");
            what = "CDATA section";
        } else if (startsWith(in, lt, "<?")) {
            end = skipPast(in, lt + 2, "?>");
            what = "processing instruction";
        } else {
            end = skipTag(in, lt);
            what = "tag";
        }
        if (end == std::string::npos) {
            problems->add(lines[lt], std::string("unterminated ") + what);
            return false;
        }
        if (!comment) keep(lt, end);
        i = end;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pass 2: sections, records, names and references
// ---------------------------------------------------------------------------------------------

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

bool validName(const std::string& name) {
    if (name.empty() || !isNameStart(name[0])) return false;
    for (char c : name)
        if (!isNameChar(c)) return false;
    return true;
}

struct Edit {
    size_t begin;              // first byte replaced
    size_t end;                // one past the last
    std::string replacement;   // new bytes (they take the line of the first replaced byte)
};

// A use of "@NAME" waiting for every name to be known.
struct Reference {
    size_t edit;        // index of its edit
    std::string name;   // without the "@"
    uint32_t line;      // source line
};

// A value or text without "@" that may be a name written without it.
struct BareValue {
    std::string value;
    uint32_t line;   // source line
};

struct Scan {
    const LinedText* in;
    CompiledSource* out;
    Problems* problems;
    std::vector<Edit> edits;
    std::vector<Reference> references;
    std::vector<BareValue> bare;           // checked against the names once all are known
    std::map<std::string, size_t> names;   // name -> index in out->records
};

// Attributes whose values are words the player reads as they are (entry names, kinds of
// Params), never handles: a name there is no slip.
bool attributeTakesWords(const std::string& attribute) {
    static const char* const kWords[] = {"name", "filename", "file", "type", "xp", "xn", "yp", "yn", "zp", "zn"};
    for (const char* word : kWords)
        if (attribute == word) return true;
    return false;
}

// Edits needed to turn a into b: inserting, deleting or replacing a character, or swapping two
// neighbours, each 1.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known name closest to an unknown one, when it is close enough to be a slip (at most two
// edits, and fewer than half the name); empty otherwise.
std::string nameClosest(const std::map<std::string, size_t>& names, const std::string& unknown) {
    std::string best;
    size_t best_distance = 3;
    for (const auto& known : names) {
        const size_t distance = editDistance(unknown, known.first);
        if (distance < best_distance && 2 * distance < std::max(unknown.size(), known.first.size())) {
            best = known.first;
            best_distance = distance;
        }
    }
    return best;
}

// What an element is to the player: where it stands decides whether it may carry a name.
struct OpenElement {
    int section;         // the section this element is, or lies in; -1 outside every section
    bool record;         // a child of sections 0 to 12
    uint32_t children;   // element children so far (records of a section)
};

// A value or text that begins with "@": a reference to resolve, or "@@" standing for "@".
void takeReference(Scan* s, size_t begin, size_t end) {
    const std::string& text = s->in->text;
    const std::string value = text.substr(begin, end - begin);
    const uint32_t line = s->in->line[begin];
    if (startsWith(value, 0, "@@")) {
        s->edits.push_back(Edit{begin, begin + 1, std::string()});
        return;
    }
    const std::string name = value.substr(1);
    if (!validName(name)) {
        s->problems->add(line, "\"" + value + "\" is not a name (write \"@@\" for a text that begins with \"@\")");
        return;
    }
    s->references.push_back(Reference{s->edits.size(), name, line});
    s->edits.push_back(Edit{begin, end, std::string()});
}

// A text between tags: "@NAME" with blanks around it names a record.
void scanText(Scan* s, size_t begin, size_t end) {
    const std::string& text = s->in->text;
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    if (begin < end && text[begin] == '@')
        takeReference(s, begin, end);
    else if (begin < end && isNameStart(text[begin]))
        s->bare.push_back(BareValue{text.substr(begin, end - begin), s->in->line[begin]});
}

void defineName(Scan* s, const std::string& name, uint32_t line, size_t record) {
    if (!validName(name)) {
        s->problems->add(line, "qx:name \"" + name +
                                   "\" is not a name (letters, digits, '_', '.', '-', "
                                   "beginning with a letter or '_')");
        return;
    }
    auto found = s->names.find(name);
    if (found != s->names.end()) {
        const SourceRecord& first = s->out->records[found->second];
        s->problems->add(line, "name \"" + name + "\" is already used by section " + std::to_string(first.section) +
                                   ", handle " + std::to_string(first.handle) + " (line " +
                                   std::to_string(first.source_line) + ")");
        return;
    }
    s->names[name] = record;
    s->out->records[record].name = name;
}

// A start tag at position: its name, its attributes (names defined, references taken) and
// whether it closes itself. Returns the index past its '>'.
size_t scanStartTag(Scan* s, size_t position, std::vector<OpenElement>* open, bool* first_node_seen) {
    const std::string& text = s->in->text;
    const size_t end = skipTag(text, position);   // pass 1 has made sure it ends
    size_t p = position + 1;
    size_t name_begin = p;
    while (p < end && !isBlank(text[p]) && text[p] != '/' && text[p] != '>') ++p;
    const std::string element = text.substr(name_begin, p - name_begin);
    const bool closes = end >= 2 && text[end - 2] == '/';

    // Where it stands.
    OpenElement self{-1, false, 0};
    if (open->empty()) {
        if (!*first_node_seen) {
            *first_node_seen = true;   // the skipped first node: nothing in it counts
        } else {
            self.section = static_cast<int>(s->out->sections.size());
            s->out->sections.push_back(element);
        }
    } else {
        OpenElement& parent = open->back();
        self.section = parent.section;
        if (parent.section >= 0 && parent.section <= 12 && open->size() == 1) {
            self.record = true;
            uint32_t handle = parent.section == 0 ? parent.children : parent.children + 1;
            s->out->records.push_back(
                SourceRecord{parent.section, handle, std::string(), element, s->in->line[position]});
        }
        ++parent.children;
    }

    // Attributes: name, blanks, '=', blanks, a quoted or bare value.
    while (p < end) {
        size_t blanks = p;
        while (p < end && isBlank(text[p])) ++p;
        if (p >= end || text[p] == '>' || text[p] == '/') break;
        size_t attribute = p;
        while (p < end && !isBlank(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/') ++p;
        const std::string name = text.substr(attribute, p - attribute);
        while (p < end && isBlank(text[p])) ++p;
        if (p >= end || text[p] != '=') continue;   // malformed: the check says so after parsing
        ++p;
        while (p < end && isBlank(text[p])) ++p;
        size_t value_begin, value_end;
        if (p < end && (text[p] == '"' || text[p] == '\'')) {
            const char quote = text[p];
            value_begin = p + 1;
            value_end = text.find(quote, value_begin);
            if (value_end == std::string::npos || value_end >= end) break;
            p = value_end + 1;
        } else {
            value_begin = p;
            while (p < end && !isBlank(text[p]) && text[p] != '>' && !(text[p] == '/' && text[p + 1] == '>')) ++p;
            value_end = p;
        }
        if (name == "qx:name") {
            const uint32_t line = s->in->line[attribute];
            if (!self.record) {
                s->problems->add(line, "qx:name on <" + element +
                                           ">, which is not a record (only the children of "
                                           "sections 0 to 12 have handles)");
                continue;
            }
            // Removed with the blanks before it on its own line.
            size_t cut = attribute;
            while (cut > blanks && (text[cut - 1] == ' ' || text[cut - 1] == '\t')) --cut;
            s->edits.push_back(Edit{cut, p, std::string()});
            defineName(s, text.substr(value_begin, value_end - value_begin), line, s->out->records.size() - 1);
        } else if (value_begin < value_end && text[value_begin] == '@') {
            takeReference(s, value_begin, value_end);
        } else if (value_begin < value_end && isNameStart(text[value_begin]) && !attributeTakesWords(name)) {
            s->bare.push_back(BareValue{text.substr(value_begin, value_end - value_begin), s->in->line[value_begin]});
        }
    }
    if (!closes) open->push_back(self);
    return end;
}

void scanNames(Scan* s) {
    const std::string& text = s->in->text;
    std::vector<OpenElement> open;
    bool first_node_seen = false;
    size_t p = 0;
    while (p < text.size()) {
        if (text[p] != '<') {
            size_t lt = text.find('<', p);
            if (lt == std::string::npos) lt = text.size();
            if (!open.empty()) {
                scanText(s, p, lt);
            } else {
                for (size_t i = p; i < lt; ++i)
                    if (!isBlank(text[i])) first_node_seen = true;
            }
            p = lt;
            continue;
        }
        if (startsWith(text, p, "<![CDATA[")) {
            p = skipPast(text, p + 9, "]]>");
        } else if (startsWith(text, p, "<?")) {
            p = skipPast(text, p + 2, "?>");
            if (open.empty()) first_node_seen = true;
        } else if (startsWith(text, p, "</")) {
            p = skipTag(text, p);
            if (!open.empty()) open.pop_back();
        } else if (startsWith(text, p, "<!")) {
            p = skipTag(text, p);
            if (open.empty()) first_node_seen = true;
        } else {
            p = scanStartTag(s, p, &open, &first_node_seen);
        }
    }
}

// Applies the edits (in order of position, none overlapping) to the text and its lines.
LinedText applyEdits(const LinedText& in, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    LinedText out;
    out.text.reserve(in.text.size());
    out.line.reserve(in.line.size());
    size_t p = 0;
    for (const Edit& edit : edits) {
        out.text.append(in.text, p, edit.begin - p);
        out.line.insert(out.line.end(), in.line.begin() + p, in.line.begin() + edit.begin);
        out.text += edit.replacement;
        out.line.insert(out.line.end(), edit.replacement.size(), in.line[edit.begin]);
        p = edit.end;
    }
    out.text.append(in.text, p, std::string::npos);
    out.line.insert(out.line.end(), in.line.begin() + p, in.line.end());
    return out;
}

// The source line of each line of the result: that of its first byte that is not blank, or of
// its first byte when it is all blanks.
std::vector<uint32_t> lineMap(const LinedText& text, uint32_t last_source_line) {
    std::vector<uint32_t> map;
    uint32_t first = 0, marked = 0;
    for (size_t i = 0; i < text.text.size(); ++i) {
        if (first == 0) first = text.line[i];
        if (marked == 0 && !isBlank(text.text[i])) marked = text.line[i];
        if (isLineEnd(text.text, i)) {
            map.push_back(marked ? marked : first);
            first = marked = 0;
        }
    }
    map.push_back(marked ? marked : first ? first : last_source_line);
    return map;
}

std::string digits(uint32_t value) { return std::to_string(value); }

}   // namespace

bool sourceCompile(const std::string& source, const std::string& file_name, CompiledSource* out,
                   std::vector<qx::Problem>* problems) {
    *out = CompiledSource();
    Problems found{&file_name, {}};
    const std::vector<uint32_t> lines = sourceLines(source);
    const uint32_t last_line = lines.empty() ? 1 : lines.back() + (isLineEnd(source, source.size() - 1) ? 1 : 0);
    LinedText stripped;
    bool ok = stripComments(source, lines, &stripped, &found);
    if (ok) {
        Scan scan{&stripped, out, &found, {}, {}, {}, {}};
        scanNames(&scan);
        for (const Reference& reference : scan.references) {
            auto named = scan.names.find(reference.name);
            if (named == scan.names.end()) {
                const std::string closest = nameClosest(scan.names, reference.name);
                found.add(reference.line, "unknown name \"" + reference.name + "\"" +
                                              (closest.empty() ? "" : ": did you mean \"@" + closest + "\"?"));
                continue;
            }
            scan.edits[reference.edit].replacement = digits(out->records[named->second].handle);
        }
        for (const BareValue& bare : scan.bare)
            if (scan.names.count(bare.value))
                found.add(bare.line, "\"" + bare.value + "\" is a name: write \"@" + bare.value +
                                         "\" to give its record's handle (the player reads \"" + bare.value +
                                         "\" as 0)");
        // Names that do not add up in a text whose elements do not nest: the element left open
        // is the cause, named as the player's parser finds it.
        if (!found.list.empty()) {
            TiXmlDocument parsed;
            Problem refused;
            if (!descriptionParseText(source.data(), uint32_t(std::min<size_t>(source.size(), ~0u)), file_name.c_str(),
                                      &parsed, &refused)) {
                refused.document.clear();
                refused.source = file_name;
                found.list.assign(1, refused);
            }
        }
        ok = found.list.empty();
        stripped = applyEdits(stripped, scan.edits);
    }
    out->text = stripped.text;
    out->source_line = lineMap(stripped, last_line);
    std::stable_sort(found.list.begin(), found.list.end(),
                     [](const qx::Problem& a, const qx::Problem& b) { return a.line < b.line; });
    problems->insert(problems->end(), found.list.begin(), found.list.end());
    return ok;
}

std::string sourceRecordListing(const CompiledSource& compiled) {
    size_t element_width = std::strlen("element");
    size_t name_width = std::strlen("name");
    for (const SourceRecord& record : compiled.records) {
        element_width = std::min<size_t>(64, std::max(element_width, compiled.sections[record.section].size()));
        name_width = std::min<size_t>(64, std::max(name_width, record.name.size()));
    }
    std::string out;
    char line[512];
    auto row = [&](const char* section, const std::string& element, const char* handle, const std::string& name,
                   const char* source_line) {
        std::snprintf(line, sizeof(line), "%7s  %-*s  %6s  %-*s  %s\n", section, static_cast<int>(element_width),
                      element.substr(0, 200).c_str(), handle, static_cast<int>(name_width), name.substr(0, 200).c_str(),
                      source_line);
        out += line;
    };
    row("section", "element", "handle", "name", "line");
    for (const SourceRecord& record : compiled.records)
        row(std::to_string(record.section).c_str(), compiled.sections[record.section],
            std::to_string(record.handle).c_str(), record.name.empty() ? "-" : record.name,
            std::to_string(record.source_line).c_str());
    return out;
}

}   // namespace qx
