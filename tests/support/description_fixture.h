// Small description documents written by the tests: thirteen sections given by position, and
// helpers for the records whose shape is long (Params, scene items, timeline entries, mesh files).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "test_support.h"

struct DescriptionText {
    std::string sections[13];   // inner XML of sections 0..12
    std::string names[13] = {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12"};
    std::string after;   // top-level markup after section 12 (the music element)

    // The document: a declaration line, then one line per section ("<s3>...</s3>"), so that
    // section s starts on line s + 2.
    std::string text() const {
        std::string out = "<?xml version=\"1.0\" ?>\n";
        for (int s = 0; s < 13; ++s) out += "<" + names[s] + ">" + sections[s] + "</" + names[s] + ">\n";
        return out + after;
    }
};

inline std::string quoted(const std::string& value) { return "\"" + value + "\""; }

// A Param element with the given "type" and "value".
inline std::string param(const std::string& type, const std::string& value) {
    return "<p type=" + quoted(type) + " value=" + quoted(value) + "/>";
}
inline std::string constant(const std::string& value) { return param("float", value); }

// A scene item: nine transforms (constants 0 unless given), visibility and time offset children,
// then manipulator elements.
inline std::string item(int kind, int object, int material, std::vector<std::string> transforms = {},
                        const std::string& visibility = "0", const std::string& offset = "0",
                        const std::string& manipulators = "") {
    transforms.resize(9, constant("0"));
    std::string out = "<item type=" + quoted(std::to_string(kind)) + " object=" + quoted(std::to_string(object)) +
                      " material=" + quoted(std::to_string(material)) + ">";
    for (const std::string& t : transforms) out += t;
    return out + "<vis value=" + quoted(visibility) + "/><off value=" + quoted(offset) + "/>" + manipulators +
           "</item>";
}

// A timeline entry: camera constants 0, constant field of view 60, and the fog child given.
inline std::string entry(int scene, int space_before, int length, int pass = 0, const std::string& extra = "",
                         const std::string& fov = constant("60"), const std::string& fog = "<fog type=\"0\"/>") {
    std::string out = "<e id=" + quoted(std::to_string(scene)) +
                      " space_before=" + quoted(std::to_string(space_before)) +
                      " length=" + quoted(std::to_string(length)) +
                      " offset=\"0\" type=" + quoted(std::to_string(pass)) + extra + ">";
    for (int k = 0; k < 6; ++k) out += constant("0");
    return out + fov + fog + "</e>";
}

inline void appendWord(Bytes* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void appendFloat(Bytes* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    appendWord(out, bits);
}

// Mesh file content: V, T, then every float array filled with first_value, first_value + 1, ...
// (positions, T coordinate sets, normals), then the indices.
inline Bytes meshFile(uint32_t vertices, uint8_t sets, const std::vector<uint32_t>& indices, float first_value = 0) {
    Bytes out;
    appendWord(&out, vertices);
    out.push_back(sets);
    uint32_t floats = (3 + 2 * sets + 3) * vertices;
    for (uint32_t i = 0; i < floats; ++i) appendFloat(&out, first_value + static_cast<float>(i));
    for (uint32_t index : indices) appendWord(&out, index);
    return out;
}

inline Bytes compressedBytes(const Bytes& content) { return compressText(std::string(content.begin(), content.end())); }
