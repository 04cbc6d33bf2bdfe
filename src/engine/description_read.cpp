// Description documents by position: the sections of a parsed document, and the numbers,
// texts and Params of its elements as the format reads them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description_local.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Walking the document
// ---------------------------------------------------------------------------------------------

DocumentSections descriptionSections(const TiXmlDocument* document) {
    DocumentSections sections{};
    // The first top-level node is skipped whatever its type, and an empty document leaves each
    // section null.
    const TiXmlNode* skipped = document->FirstChild();
    if (!skipped) return sections;
    int index = 0;
    // Only elements take a place in the array, so a comment between two sections does not shift
    // the later ones. The bound makes kSectionMusic the last index written.
    for (const TiXmlNode* node = skipped->NextSibling(); node && index <= kSectionMusic; node = node->NextSibling()) {
        if (const TiXmlElement* element = node->ToElement()) sections.section[index++] = element;
    }
    return sections;
}

// Null when the document holds too few elements to reach the music section.
const TiXmlElement* descriptionMusicElement(const TiXmlDocument* document) {
    return descriptionSections(document).section[kSectionMusic];
}

// Base 10 is fixed, so "010" reads as 10. Reading stops at the first character that does not fit:
// "12.7" gives 12.
long readInteger(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

double readReal(const char* text) { return text ? std::strtod(text, nullptr) : 0.0; }

long attributeInteger(const TiXmlElement* element, const char* name) { return readInteger(element->Attribute(name)); }

double attributeReal(const TiXmlElement* element, const char* name) { return readReal(element->Attribute(name)); }

bool attributeIs(const TiXmlElement* element, const char* name, const char* value) {
    const char* text = element->Attribute(name);
    return text && std::strcmp(text, value) == 0;
}

// Only the first child counts: when it is a comment or an element the result is empty, never null.
const char* elementText(const TiXmlElement* element) {
    const TiXmlNode* first = element->FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? text->Value() : "";
}

bool elementNamed(const TiXmlElement* element, const char* name) { return std::strcmp(element->Value(), name) == 0; }

uint32_t truncateReal(double value) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    if (!(value > -9.0e18 && value < 9.0e18)) return 0;
    // Going through int64_t lets negatives wrap: -1.0 becomes 0xFFFFFFFF and 2.9 becomes 2.
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// The markings differ on a missing "type": kMarkDynamic takes it as constant, the other marking as
// animated.
bool paramAnimated(const TiXmlElement* element, ParamMarking marking) {
    if (marking == kMarkDynamic) return attributeIs(element, "type", "dynamic");
    return !attributeIs(element, "type", "static");
}

// The word holds an integer when animated and the bits of a float otherwise: "1" gives 1 or
// 0x3F800000. Readers need the animated flag to tell them apart.
Param paramWord(const TiXmlElement* element, bool animated) {
    if (animated) return static_cast<Param>(attributeInteger(element, "value"));
    float value = static_cast<float>(attributeReal(element, "value"));
    Param word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

// Returns null on success. A message may live in buffer, and layout is written only on success.
const char* meshFileLayout(const uint8_t* content, uint32_t size, MeshLayout* layout, char* buffer,
                           size_t buffer_size) {
    if (size < 5) return "mesh file shorter than its 5-byte header";
    const uint32_t vertices =
        content[0] | (content[1] << 8) | (content[2] << 16) | (static_cast<uint32_t>(content[3]) << 24);
    const uint32_t sets = content[4];
    if (sets < 1 || sets > 4) {
        std::snprintf(buffer, buffer_size, "mesh file has %u texture coordinate sets (1 to 4 allowed)", sets);
        return buffer;
    }
    // Computed in 64 bits so a huge vertex count cannot wrap: 100 vertices with 2 sets give 5 + 40
    // * 100 = 4005.
    const uint64_t arrays = 5 + (24 + 8 * static_cast<uint64_t>(sets)) * vertices;
    if (arrays > size) {
        std::snprintf(buffer, buffer_size, "mesh file of %u bytes is too short for %u vertices", size, vertices);
        return buffer;
    }
    layout->vertex_count = vertices;
    layout->texcoord_sets = sets;
    layout->arrays = arrays;
    // What follows the arrays is counted in 4-byte indices: 4029 bytes with arrays ending at 4005
    // give 6. A remainder of 1 to 3 bytes is ignored.
    layout->index_count = static_cast<uint32_t>((size - arrays) / 4);
    return nullptr;
}

}   // namespace qx
