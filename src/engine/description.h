// Demo description: compressed XML documents and the positional schema that builds a scene
// set — the eleven object tables and the timeline — from "loading.xmlz" or "demo.xmlz".
//
//   TiXmlDocument doc;
//   if (loadDescriptionDocument(package, "demo.xmlz", &doc)) {      // inflate + parse
//       SceneSet set{}; set.timeline = timeline;
//       if (buildSceneSet(&doc, "demo.xmlz", package, &set, kBuildDemo, &caps, step, user)) ...
//   }
//
// Sections and records are found by position, never by name (the first top-level node is
// skipped). A description is outside input: before building, the document is checked once for
// everything the readers rely on (sections, attributes, texts, capacities, mesh files); a
// document that fails is refused with one line naming the document, section, record and what
// is wrong, and nothing of it is built. What the player can build is built as the format says,
// even where the author most likely meant something else: the check reports those as warnings
// (references that name no record are skipped by the renderer, for one).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "package.h"
#include "problems.h"
#include "renderer.h"
#include "scene_set.h"
#include "tables.h"

namespace qx {

// ---------------------------------------------------------------------------------------------
// Compressed entries and documents
// ---------------------------------------------------------------------------------------------

// Inflates a compressed entry (4-byte little-endian size N, then a zlib stream) into a new
// buffer of N bytes (malloc'ed, the caller frees). Null when the entry is missing, does not
// inflate to exactly N bytes, or N is more than its stream could hold; one line names it.
uint8_t* readCompressedEntry(Package* package, const char* name, uint32_t* out_size);
// The same from bytes already in memory (entry_name only names it in messages).
uint8_t* inflateCompressedEntry(const uint8_t* entry, uint32_t entry_size, const char* entry_name, uint32_t* out_size);
// The same with the content placed offset bytes into the returned buffer (offset + N bytes), so
// that a caller can align what lies at a given place in the content without copying it.
uint8_t* inflateCompressedEntryAt(const uint8_t* entry, uint32_t entry_size, const char* entry_name, uint32_t offset,
                                  uint32_t* out_size);

// Clears the document, then parses length bytes of text with CR LF and lone CR turned into LF.
// The parser is given the text followed by zero bytes, so that a lead byte of a UTF-8 sequence
// at the very end cannot make it read past the text. False (with TinyXML's error set) for a null
// text, length 0, or a parse error.
bool descriptionDocumentFromText(TiXmlDocument* document, const char* text, int length);
// Reads, inflates and parses the entry into the document; false when it is missing or refused
// (it does not inflate or does not parse: one line names it), the document then left empty.
bool loadDescriptionDocument(Package* package, const char* name, TiXmlDocument* document);

constexpr uint32_t kMaxDescriptionBytes = 8u << 20;   // text of one description document
// Element nesting TinyXML is allowed to reach: its parser recurses once per level (a few
// hundred bytes of stack each); a description needs 6.
constexpr uint32_t kMaxDescriptionDepth = 256;

// The gate before TinyXML sees a text: true when the text is at most kMaxDescriptionBytes and
// nests at most kMaxDescriptionDepth elements as TinyXML will read it. Any 8-bit text passes
// (UTF-8, or a legacy encoding its declaration names); markup the gate cannot follow exactly
// the way TinyXML reads it is refused. Otherwise one line names the document, the line and the
// fault, and the text must not be parsed. size counts the bytes of text (a NUL ends it early,
// as it ends TinyXML's reading). With problem set, the error is stored there instead of being
// logged.
bool descriptionTextAcceptable(const char* text, uint32_t size, const char* name, Problem* problem = nullptr);
// Gate and parse in one: true with the document parsed; false with the error in problem — the
// gate's, or "demo.xmlz: line 12: the XML does not parse: Error reading end tag.: <scene> opened
// on line 9 is never closed" naming the element left open.
bool descriptionParseText(const char* text, uint32_t size, const char* name, TiXmlDocument* document,
                          Problem* problem);
// For a text that passes the gate but does not parse: the element TinyXML was still inside,
// "<scene> opened on line 12 is never closed" or "<item> opened on line 12 is closed by
// </scene> on line 15"; empty when no element is left open.
std::string descriptionUnclosedElement(const char* text, uint32_t size);
// The first line of a text TinyXML reads as UTF-8 (after a byte order mark, or a declaration
// that names no other encoding) that is not UTF-8 — a Latin-1 accent there takes the bytes after
// it along, quotes and "<" included; 0 when there is none.
uint32_t descriptionMisreadUtf8Line(const char* text, uint32_t size);

// ---------------------------------------------------------------------------------------------
// Scene sets
// ---------------------------------------------------------------------------------------------

enum BuildMode { kBuildLoading = 0, kBuildDemo = 1 };

// Called in demo mode after each texture layer, each record of sections 1 to 11 and each
// timeline track, with the items built so far and the total.
using LoadingStep = void (*)(uint32_t built, uint32_t total, void* user);

// Checks everything the section readers rely on; true when the document can be built.
// Problems are appended (all of them, not only the first, in the order found), each naming the
// document, section, record and XML line (problems.h).
// Errors (the player cannot build it): fewer than 13 sections; a section missing or one too
// many where the top-level elements carry the names authors give sections (<layers>, <graph>,
// <meshes>, ... <timeline>, <music>): "after <images> comes <textures> on line 9: <cubemaps>
// (section 7, the cube maps) is missing", the one error reported then; attributes or texts the
// readers read; an item with fewer than nine transform values ("item 2, 8 transform values, 9
// needed"); more records than a table or record holds; mesh files that do not inflate (no mesh
// entry: convert model files with qxpack mesh) or do not add up (T outside 1..4, arrays longer
// than the file, indices naming missing vertices); mesh and image entries a damaged package
// cannot give (its table cut short before them, their bytes outside the file: packageReadFault
// names which). When the first top-level node is an element
// (no declaration) and errors follow, that is the one error reported, with the number of the
// others.
// Warnings (built as the format says): references that name no record; missing mesh entries
// and missing or undecodable images, or images over the 4096-pixel limit (left empty; the
// limit is stated); a lit material (materialTypeLit) with fewer references than its light and
// textures (its texture is read as the light); names that are cut; loops that cannot run;
// layers and generated textures with fewer numbers than their kind reads, or of no kind;
// texture graph links that do not match both ways; Output nodes no texture reference names and
// references of type 0 to nodes that are not Outputs; a fog colour from a material not of type
// 0; entries that end before they start; a first top-level node that is an element;
// top-level elements after section 13.
// Notes (no fault; most demos that chain entries have one): entries that start where the entry
// before ends at a time that is not a multiple of 100 — that time belongs to the entry before,
// so they are drawn from one unit later (one line per document).
// Accepted as the readers take them: comments and other nodes that are not elements anywhere
// in records; bytes of a mesh file past its last whole triangle; times in 32-bit arithmetic
// (beyond the bucket index too); loop points below 0. With a null package, entries are not
// looked at.
bool descriptionCheck(const TiXmlDocument* document, const char* document_name, Package* package,
                      std::vector<Problem>* problems);

// The one check of a document every front end runs: gate, parse (descriptionParseText) and
// check (descriptionCheck) the text of document name against package (null: entries are not
// looked at). Its problems are appended errors first, then warnings, then notes; document
// receives the parse. The engine's own messages while it runs (the package reader's, an
// entry's inflation) are kept from the log: what they say is in the problems. True when the
// document can be built. A caller that compiled the text from a source maps the problems
// appended here with problemMapToSource.
bool descriptionCheckText(const char* text, uint32_t size, const char* name, Package* package,
                          TiXmlDocument* document, std::vector<Problem>* problems);
// The same for an entry of the package, read and inflated first. A missing entry is an error
// when it is required ("demo.xmlz: missing from the package: there is no demo to play"), else a
// warning ("loading.xmlz: missing from the package: no loading scene is shown"); an entry a
// damaged package cannot give is an error either way ("cannot be read: ...").
bool descriptionCheckEntry(Package* package, const char* name, bool required, TiXmlDocument* document,
                           std::vector<Problem>* problems);

// Checks, then builds sections 0 to 12 into set (tables created) and its timeline. In demo mode
// the timeline is reset before section 12 and step (may be null) runs after every item. Needs
// the GL context, buildCosTable and buildMazeTiles. False when the document was refused (its
// first error printed); nothing is built then.
//
// Records as built, where the format leaves room:
// - Mesh::data is the allocation that holds the inflated mesh file 3 bytes in, so that the
//   arrays (at content + 5 + 4k) are 4-byte aligned; free(data) releases it. A missing mesh
//   entry gives an empty mesh.
// - Light::dynamic: ambient and diffuse r, g, b at bits 0x80 .. 0x04 of byte 0, position x, y,
//   z at bits 0x80, 0x40, 0x20 of byte 1.
// - Images of one or two channels are loaded as RGB or RGBA (channels 3 or 4). A missing or
//   undecodable image, or cube-map faces that differ, leave the texture without an image.
// - Curves are loaded with their loop fields as written; one whose loop cannot run
//   (curveLoopRuns) does not loop.
// - Unread manipulator parameters, references and fog fields are 0.
bool buildSceneSet(const TiXmlDocument* document, const char* document_name, Package* package, SceneSet* set,
                   BuildMode mode, RenderCaps* caps, LoadingStep step, void* user);

// The same build one item at a time, for a host that must give control back while a demo is
// built (the browser): begin, step until it says there is nothing left, finish. buildSceneSet
// is exactly these calls in a row, so both build in the same order and say the same things.
//
//   SceneSetBuild* build = sceneSetBuildBegin(&doc, "demo.xmlz", package, &set, kBuildDemo,
//                                             &caps, step, user);   // null: refused
//   while (sceneSetBuildStep(build)) { ... give control back now and then ... }
//   sceneSetBuildFinish(build);
struct SceneSetBuild;   // how far a build has got (description_local.h)
// Checks the document (the first error printed when it is refused: null, nothing built) and
// starts the build; nothing else is built yet. The arguments are buildSceneSet's; document,
// package, set, caps and user must stay until the build is finished.
SceneSetBuild* sceneSetBuildBegin(const TiXmlDocument* document, const char* document_name, Package* package,
                                  SceneSet* set, BuildMode mode, RenderCaps* caps, LoadingStep step, void* user);
// Builds the next item — a texture layer, a record of sections 1 to 11 or a timeline track —
// with whatever comes before it in the building order (a section's table, the texture graph
// after the last node, the timeline reset in demo mode), then runs step. False, with nothing
// done, once everything is built.
bool sceneSetBuildStep(SceneSetBuild* build);
// Items built so far and the document's total, as step is told them.
void sceneSetBuildProgress(const SceneSetBuild* build, uint32_t* built, uint32_t* total);
// Frees the build's own memory (also of a build stopped early: what it built stays in the set,
// for releaseSceneSet). Null is allowed.
void sceneSetBuildFinish(SceneSetBuild* build);

// Releases everything the set's records own — images, mesh files and their buffer objects, model
// arrays and states, generator states, GL textures and pixel buffers — and destroys its tables,
// leaving them null. The timeline is the caller's: it is kept, not cleared. Tables that are
// null (never built, or released already) are skipped. Needs the GL context the set was built
// in. The player keeps its sets until the process ends; a set that is replaced is released.
void releaseSceneSet(SceneSet* set);

// The music element: the top-level element after the timeline section, or null.
constexpr int kDescriptionMusicSection = 13;   // its place: sections 0 to 12, then the music
const TiXmlElement* descriptionMusicElement(const TiXmlDocument* document);

}   // namespace qx
