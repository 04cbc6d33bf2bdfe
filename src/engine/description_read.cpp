// Description documents by position: the sections of a parsed document, and the numbers,
// texts and Params of its elements as the format reads them.
#include <cstdlib>
#include <cstring>

#include "description_local.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Walking the document
// ---------------------------------------------------------------------------------------------

DocumentSections descriptionSections(const TiXmlDocument* document) {
    DocumentSections sections{};
    const TiXmlNode* skipped = document->FirstChild();
    if (!skipped) return sections;
    int index = 0;
    for (const TiXmlNode* node = skipped->NextSibling(); node && index <= kSectionMusic; node = node->NextSibling()) {
        if (const TiXmlElement* element = node->ToElement()) sections.section[index++] = element;
    }
    return sections;
}

const TiXmlElement* findMusicElement(const TiXmlDocument* document) {
    return descriptionSections(document).section[kSectionMusic];
}

long readInteger(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

double readReal(const char* text) { return text ? std::strtod(text, nullptr) : 0.0; }

long attributeInteger(const TiXmlElement* element, const char* name) { return readInteger(element->Attribute(name)); }

double attributeReal(const TiXmlElement* element, const char* name) { return readReal(element->Attribute(name)); }

bool attributeIs(const TiXmlElement* element, const char* name, const char* value) {
    const char* text = element->Attribute(name);
    return text && std::strcmp(text, value) == 0;
}

const char* elementText(const TiXmlElement* element) {
    const TiXmlNode* first = element->FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? text->Value() : "";
}

bool elementNamed(const TiXmlElement* element, const char* name) { return std::strcmp(element->Value(), name) == 0; }

uint32_t truncateReal(double value) {
    if (!(value > -9.0e18 && value < 9.0e18)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

bool paramAnimated(const TiXmlElement* element, ParamMarking marking) {
    if (marking == kMarkDynamic) return attributeIs(element, "type", "dynamic");
    return !attributeIs(element, "type", "static");
}

Param paramWord(const TiXmlElement* element, bool animated) {
    if (animated) return static_cast<Param>(attributeInteger(element, "value"));
    float value = static_cast<float>(attributeReal(element, "value"));
    Param word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

bool curveLoopUsable(uint8_t loop_mode, float loop_begin, float loop_end) {
    if (loop_mode != kLoopRepeat && loop_mode != kLoopPingPong) return true;
    if (!(loop_begin > -1.0f && loop_begin < 4294967296.0f && loop_end > -1.0f && loop_end < 4294967296.0f)) return false;
    uint32_t span = static_cast<uint32_t>(loop_end) - static_cast<uint32_t>(loop_begin);
    if (span == 0) return false;
    return loop_mode != kLoopPingPong || static_cast<uint32_t>(2u * span) != 0;
}

}  // namespace qx
