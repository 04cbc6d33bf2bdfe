// Object tables: fixed-capacity record stores with two numberings. A record's slot (its handle)
// is stable for its life; its position follows insertion order and shifts when earlier records
// are removed or a record is inserted before it. Arrays are indexed by slot - 1 or position - 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "tables.h"

namespace qx {

namespace {

bool inRange(uint32_t index) { return index >= 1 && index <= kTableCapacity; }

// Record memory is not cleared: whoever inserts a record sets every field it relies on.
void* allocateRecord(uint32_t element_size) {
    void* memory = std::malloc(element_size ? element_size : 1);
    if (!memory) {
        logLineTo(kLogToStderr, "Out of memory for a table record of %u bytes", element_size);
        std::abort();
    }
    return memory;
}

// The table keeps every slot below next_free in use, so the scan always finds a free slot
// before the end when the table is not full.
void advanceNextFree(ObjectTable* table, uint32_t used_slot) {
    if (table->count == kTableCapacity) {
        table->next_free = kTableCapacity + 1;
        return;
    }
    uint32_t s = used_slot + 1;
    while (table->slot_ids[s - 1] != 0) ++s;
    table->next_free = s;
}

// Takes the lowest free slot for a new record at position; the order list must already have
// room at that position.
Handle occupySlot(ObjectTable* table, uint32_t position) {
    const uint32_t s = table->next_free;
    table->records[s - 1] = allocateRecord(table->element_size);
    table->slot_ids[s - 1] = s;
    table->ref_counts[s - 1] = 0;
    table->positions[s - 1] = position;
    table->order[position - 1] = s;
    ++table->count;
    advanceNextFree(table, s);
    return s;
}

// The slot at a position when the position is in range and holds a record, else 0.
uint32_t occupiedSlotAt(uint32_t position, const ObjectTable* table) {
    if (!inRange(position)) return 0;
    const uint32_t s = table->order[position - 1];
    if (s == 0 || table->records[s - 1] == nullptr) return 0;
    return s;
}

void removeSlotAt(uint32_t position, uint32_t s, ObjectTable* table) {
    std::free(table->records[s - 1]);
    table->records[s - 1] = nullptr;
    table->slot_ids[s - 1] = 0;
    table->positions[s - 1] = 0;
    if (s < table->next_free) table->next_free = s;
    for (uint32_t p = position; p < table->count; ++p) {
        const uint32_t moved = table->order[p];
        table->order[p - 1] = moved;
        table->positions[moved - 1] = p;
    }
    table->order[table->count - 1] = 0;
    --table->count;
}

}   // namespace

ObjectTable* tableCreate(int32_t element_size) {
    ObjectTable* table = static_cast<ObjectTable*>(std::calloc(1, sizeof(ObjectTable)));
    if (!table) {
        logLineTo(kLogToStderr, "Out of memory for an object table");
        std::abort();
    }
    table->element_size = static_cast<uint32_t>(element_size);
    table->next_free = 1;
    table->count = 0;
    return table;
}

Handle tableAppend(ObjectTable* table) {
    if (table->count == kTableCapacity) return 0;
    return occupySlot(table, table->count + 1);
}

Handle tableInsertAt(uint32_t position, ObjectTable* table) {
    if (table->count == kTableCapacity) return 0;
    if (position == 0) position = 1;
    if (position > table->count) return tableAppend(table);
    for (uint32_t p = table->count; p >= position; --p) {
        const uint32_t moved = table->order[p - 1];
        table->order[p] = moved;
        table->positions[moved - 1] = p + 1;
    }
    return occupySlot(table, position);
}

void* tableGet(uint32_t slot, const ObjectTable* table) {
    if (!inRange(slot)) return nullptr;
    return table->records[slot - 1];
}

void* tableGetAt(uint32_t position, const ObjectTable* table) {
    const uint32_t s = occupiedSlotAt(position, table);
    return s ? table->records[s - 1] : nullptr;
}

// Callers pass 1..4096; anything else reads as an empty entry rather than outside the arrays.
uint32_t tableSlotAt(int32_t position, const ObjectTable* table) {
    const uint32_t p = static_cast<uint32_t>(position);
    return inRange(p) ? table->order[p - 1] : 0;
}

uint32_t tablePositionOf(int32_t slot, const ObjectTable* table) {
    const uint32_t s = static_cast<uint32_t>(slot);
    return inRange(s) ? table->positions[s - 1] : 0;
}

void tableSwap(uint32_t a, uint32_t b, ObjectTable* table) {
    const uint32_t sa = occupiedSlotAt(a, table);
    const uint32_t sb = occupiedSlotAt(b, table);
    if (sa == 0 || sb == 0) return;
    table->order[a - 1] = sb;
    table->order[b - 1] = sa;
    const uint32_t pa = table->positions[sa - 1];
    table->positions[sa - 1] = table->positions[sb - 1];
    table->positions[sb - 1] = pa;
}

int tableRemoveAt(uint32_t position, ObjectTable* table) {
    const uint32_t s = occupiedSlotAt(position, table);
    if (s == 0) return 2;
    if (table->ref_counts[s - 1] != 0) return 1;
    removeSlotAt(position, s, table);
    return 0;
}

// The reference count stays as it was; the next insertion that reuses the slot resets it.
void tableForceRemoveAt(uint32_t position, ObjectTable* table) {
    const uint32_t s = occupiedSlotAt(position, table);
    if (s != 0) removeSlotAt(position, s, table);
}

bool tableIsRemovableAt(int32_t position, const ObjectTable* table) {
    const uint32_t s = occupiedSlotAt(static_cast<uint32_t>(position), table);
    return s != 0 && table->ref_counts[s - 1] == 0;
}

// These two lines go to standard output in every build, never to the log file.
void tableAddRef(int32_t slot, ObjectTable* table) {
    const uint32_t s = static_cast<uint32_t>(slot);
    if (!inRange(s)) return;
    logLineTo(kLogToStdout, "Increase %u", s);
    ++table->ref_counts[s - 1];
}

void tableReleaseRef(int32_t slot, ObjectTable* table) {
    const uint32_t s = static_cast<uint32_t>(slot);
    if (!inRange(s) || table->ref_counts[s - 1] == 0) return;
    logLineTo(kLogToStdout, "Decrease %u", s);
    --table->ref_counts[s - 1];
}

void tableDestroy(ObjectTable* table) {
    if (!table) return;
    for (uint32_t p = table->count; p >= 1; --p) {
        const uint32_t s = table->order[p - 1];
        if (s != 0) std::free(table->records[s - 1]);
    }
    std::free(table);
}

}   // namespace qx
