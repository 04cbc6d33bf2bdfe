// Scene and timeline sections of a description (sections 11 and 12).
#include "description_local.h"

namespace qx {
namespace {

// A manipulator element: its optional leading "manipulator" child names the placed model, the
// children after it are its parameters. Unread parameters and references stay 0.
void readManipulator(Manipulator* manipulator, const TiXmlElement* element) {
    manipulator->type = static_cast<uint32_t>(attributeInteger(element, "type"));
    const TiXmlElement* child = element->FirstChildElement();
    // Without this child the walk stays on the first element, so parameters are numbered from 0 in
    // both forms.
    if (child && elementNamed(child, "manipulator")) {
        // Read as a real and then truncated, so "3" and "3.0" both give 3. The cast to uint8_t
        // keeps the low 8 bits.
        manipulator->reference_kind = static_cast<uint8_t>(truncateReal(attributeReal(child, "type")));
        manipulator->reference = truncateReal(attributeReal(child, "model"));
        child = child->NextSiblingElement();
    }
    // Parameters go by position, not by name; children past kManipulatorParams are ignored.
    for (uint32_t n = 0; child && n < kManipulatorParams; ++n, child = child->NextSiblingElement()) {
        bool animated = paramAnimated(child, kMarkDynamic);
        manipulator->params[n] = paramWord(child, animated);
        // The flag is the only record of whether params[n] holds an integer or float bits, so it
        // must be set along with the word.
        if (animated) paramSetFlag(manipulator->dynamic, n);
    }
}

// Fills slot i of the scene's parallel arrays. Children are read strictly by position:
// kItemTransforms transforms, visibility, time offset, then manipulators. The element must hold
// all but the manipulators, as the walk steps through them without testing for the end.
void readItem(Scene* scene, uint32_t i, const TiXmlElement* element) {
    scene->kind[i] = static_cast<uint8_t>(attributeInteger(element, "type"));
    scene->object[i] = static_cast<uint32_t>(attributeInteger(element, "object"));
    scene->material[i] = static_cast<uint32_t>(attributeInteger(element, "material"));
    const TiXmlElement* child = element->FirstChildElement();
    for (int t = 0; t < kItemTransforms; ++t, child = child->NextSiblingElement()) {
        bool animated = paramAnimated(child, kMarkDynamic);
        scene->transform[t].words[i] = paramWord(child, animated);
        // Each transform component has its own flag set, indexed by item.
        if (animated) paramSetFlag(scene->transform[t].dynamic, i);
    }
    scene->visibility[i] = static_cast<uint32_t>(attributeInteger(child, "value"));
    child = child->NextSiblingElement();
    scene->time_offset[i] = static_cast<float>(attributeReal(child, "value"));
    uint8_t count = 0;
    // Every remaining child is taken as a manipulator, whatever its name, until kItemManipulators
    // are read.
    for (child = child->NextSiblingElement(); child && count < kItemManipulators; child = child->NextSiblingElement())
        readManipulator(&scene->manipulators[i][count++], child);
    scene->manipulator_count[i] = count;
}

// One entry of track j; returns its end time.
uint32_t readEntry(Timeline* timeline, uint32_t j, uint32_t i, uint32_t start, const TiXmlElement* element) {
    timeline->scene[j][i] = static_cast<uint32_t>(attributeInteger(element, "id"));
    timeline->space_before[j][i] = static_cast<uint32_t>(attributeInteger(element, "space_before"));
    timeline->length[j][i] = static_cast<uint32_t>(attributeInteger(element, "length"));
    timeline->offset[j][i] = static_cast<int32_t>(attributeInteger(element, "offset"));
    uint32_t pass = static_cast<uint32_t>(attributeInteger(element, "type"));
    timeline->pass_type[j][i] = pass;
    // "rtex" is read only for passes that use a render texture; for the others the field is set to
    // 0.
    timeline->render_texture[j][i] =
        passReadsRenderTexture(pass) ? static_cast<float>(attributeInteger(element, "rtex")) : 0.0f;
    // readTimelineTrack takes its next index and its limit from this count, so without this step
    // each entry would overwrite the one before.
    timeline->entry_count[j] = i + 1;

    const TiXmlElement* child = element->FirstChildElement();
    // Six camera children come first, then the field of view, then fog; the order is fixed and all
    // must be present.
    for (int k = 0; k < 6; ++k, child = child->NextSiblingElement()) {
        bool animated = paramAnimated(child, kMarkDynamic);
        timeline->camera[j][i][k] = paramWord(child, animated);
        timeline->camera_dynamic[j][i][k] = animated ? 1 : 0;
    }
    // The mode decides how fov is read: an integer for kFovCurve, float bits for kFovConstant, and
    // 0 for kFovOrthographic.
    if (attributeIs(child, "type", "dynamic")) {
        timeline->fov_mode[j][i] = kFovCurve;
        timeline->fov[j][i] = static_cast<Param>(attributeInteger(child, "value"));
    } else if (attributeIs(child, "type", "ortographic")) {
        // The match is exact, so the document must use this very spelling. Any other type, or
        // none, falls through to a constant.
        timeline->fov_mode[j][i] = kFovOrthographic;
        timeline->fov[j][i] = 0;
    } else {
        timeline->fov_mode[j][i] = kFovConstant;
        timeline->fov[j][i] = paramFromFloat(static_cast<float>(attributeReal(child, "value")));
    }
    child = child->NextSiblingElement();
    int8_t fog_mode = fogModeOf(child);
    timeline->fog_mode[j][i] = fog_mode;
    // Cleared first so that an entry whose fog mode reads no children holds zeros, not what the
    // slot held before.
    for (int k = 0; k < 3; ++k) {
        timeline->fog[j][i][k] = 0;
        timeline->fog_dynamic[j][i][k] = 0;
    }
    timeline->fog_colour[j][i] = 0;
    if (fogReadsChildren(fog_mode)) {
        const TiXmlElement* fog = child->FirstChildElement();
        for (int k = 0; k < 3; ++k, fog = fog->NextSiblingElement()) {
            bool animated = paramAnimated(fog, kMarkDynamic);
            timeline->fog[j][i][k] = paramWord(fog, animated);
            timeline->fog_dynamic[j][i][k] = animated ? 1 : 0;
        }
        // After three steps fog stands on the fourth child, the colour, which is read as an
        // integer and has no animated form.
        timeline->fog_colour[j][i] = static_cast<uint32_t>(attributeInteger(fog, "value"));
    }
    // The end is worked out from the stored unsigned values, then used both to index the entry and
    // as the start of the next one.
    uint32_t end = timelineEntryEnd(start, timeline->space_before[j][i], timeline->length[j][i]);
    timelineIndexEntry(start, end, i, static_cast<uint8_t>(j), timeline);
    return end;
}

}   // namespace

void readScene(Scene* scene, const TiXmlElement* element) {
    // item_count serves as the next free slot, so items are appended after those already in the
    // scene. Elements beyond kSceneItems are dropped.
    for (const TiXmlElement* item = element->FirstChildElement(); item && scene->item_count < kSceneItems;
         item = item->NextSiblingElement())
        readItem(scene, scene->item_count++, item);
}

// Entries must be read in document order, because each one starts where the previous one ended.
void readTimelineTrack(Timeline* timeline, uint32_t j, const TiXmlElement* track) {
    // Every call starts again from time 0, so tracks do not shift one another.
    uint32_t start = 0;
    for (const TiXmlElement* entry = track->FirstChildElement(); entry && timeline->entry_count[j] < kTrackEntries;
         entry = entry->NextSiblingElement())
        start = readEntry(timeline, j, timeline->entry_count[j], start, entry);
}

}   // namespace qx
