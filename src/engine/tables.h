// Object store and animation: fixed-capacity tables of records addressed by handles,
// parameters that are constants or curves, curve evaluation, and the shared cosine table.
//
// Every record a description builds lives in an ObjectTable: up to 4096 records of one size,
// addressed by a Handle (slot 1..4096, 0 = none), kept in insertion order (positions) with a
// reference count per slot. Records refer to each other only through handles.
//
//   ObjectTable* curves = tableCreate(sizeof(Curve));
//   Handle h = tableAppend(curves);                  // 1, 2, 3, ... (0 when full)
//   Curve* c = static_cast<Curve*>(tableGet(h, curves));
//   float v = curveEvaluate(c, time);                 // or paramValue(word, flag, curves, time)
//   tableDestroy(curves);
//
// Tables are used from the main thread only. curveEvaluate writes the curve's one-entry cache.
#pragma once
#include <cstdint>

namespace qx {

// ---------------------------------------------------------------------------------------------
// Object tables
// ---------------------------------------------------------------------------------------------

using Handle = uint32_t;   // slot number 1..4096; 0 = no record

constexpr uint32_t kTableCapacity = 4096;

struct ObjectTable {
    uint32_t element_size;                 // bytes of every record, fixed at creation
    void* records[kTableCapacity];         // record memory of slot s at [s - 1]; null when free
    uint32_t slot_ids[kTableCapacity];     // s while slot s holds a record, 0 when free
    uint32_t ref_counts[kTableCapacity];   // outstanding references to slot s's record
    uint32_t next_free;                    // lowest free slot; 1 when empty, 4097 when full
    uint32_t count;                        // records held, 0..4096
    uint32_t order[kTableCapacity];        // slot at position p at [p - 1] (positions 1..count)
    uint32_t positions[kTableCapacity];    // position of slot s at [s - 1]; 0 when free
};

// A new empty table for records of element_size bytes. Record memory is not cleared on insertion.
ObjectTable* tableCreate(int32_t element_size);
// Appends a record at the last position; returns its slot, or 0 when the table is full.
Handle tableAppend(ObjectTable* table);
// Inserts a record at position (0 counts as 1; past the end appends); slot or 0 when full.
Handle tableInsertAt(uint32_t position, ObjectTable* table);
// Record memory of slot, or null when the slot is outside 1..4096 or free.
void* tableGet(uint32_t slot, const ObjectTable* table);
// Record memory at position, or null when outside 1..4096 or empty.
void* tableGetAt(uint32_t position, const ObjectTable* table);
// Slot stored at position / position of slot; callers pass 1..4096 (anything else gives 0).
uint32_t tableSlotAt(int32_t position, const ObjectTable* table);
uint32_t tablePositionOf(int32_t slot, const ObjectTable* table);
// Exchanges two positions; nothing happens unless both hold records.
void tableSwap(uint32_t a, uint32_t b, ObjectTable* table);
// Guarded removal: 0 removed, 1 refused (referenced), 2 no record at that position.
int tableRemoveAt(uint32_t position, ObjectTable* table);
// Removal whatever the reference count.
void tableForceRemoveAt(uint32_t position, ObjectTable* table);
// True when the position holds a record with reference count 0.
bool tableIsRemovableAt(int32_t position, const ObjectTable* table);
// Reference counts; each change writes "Increase %u" / "Decrease %u" to standard output (never
// to the log file). Releasing at count 0, or a slot outside 1..4096, does nothing and logs nothing.
void tableAddRef(int32_t slot, ObjectTable* table);
void tableReleaseRef(int32_t slot, ObjectTable* table);
// Frees every record (last inserted first) and the table. Buffers records point to are untouched.
void tableDestroy(ObjectTable* table);

// Typed lookup: the record of slot h as T, or null.
template <typename T>
inline T* tableRecord(const ObjectTable* table, uint32_t h) {
    return table ? static_cast<T*>(tableGet(h, table)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Parameters and curves
// ---------------------------------------------------------------------------------------------

// A Param is a 32-bit word: a float constant, or (flag set) the handle of a curve in the same
// scene set's curves table. The flag lives in the owning record.
using Param = uint32_t;

// Flag n of a packed flag array: bit 0x80 >> (n % 8) of byte n / 8.
inline bool paramFlag(const uint8_t* bits, uint32_t n) { return (bits[n / 8] & (0x80u >> (n % 8))) != 0; }
inline void paramSetFlag(uint8_t* bits, uint32_t n) { bits[n / 8] |= static_cast<uint8_t>(0x80u >> (n % 8)); }

// The float whose bits are the word / the word holding a float's bits.
float paramBits(Param word);
Param paramFromFloat(float value);

enum SegmentKind : int32_t {
    kSegmentConstant = 0,    // "Constant": f(x) = a
    kSegmentLinear = 1,      // "Linear": f(x) = a * x + b
    kSegmentQuadratic = 2,   // "Quadratic": f(x) = a * (x - b)^2 + c
    kSegmentSinus = 3,       // "Sinus": f(x) = a * sin(x * b - c) + d
    kSegmentSpline = 4,      // "Catmull-Rom Spline" through (x1, y1) .. (x12, y12)
    kSegmentSinusX = 5,      // "Sinus * x": f(x) = (a * x + e) * sin(x * b - c) + d
};

enum LoopMode : uint8_t { kLoopOff = 0, kLoopRepeat = 1, kLoopPingPong = 2 };

constexpr int kCurveSegments = 16;   // segments per curve
constexpr int kSegmentValues = 24;   // numbers per segment

struct Curve {
    uint8_t kind;                                           // the element's "type"; not used by evaluation
    uint8_t segment_count;                                  // 0..16
    int32_t segment_kinds[kCurveSegments];                  // SegmentKind of each segment
    int32_t segment_lengths[kCurveSegments];                // duration in time units (compared unsigned)
    float segment_values[kCurveSegments][kSegmentValues];   // a, b, c, d, e or x1, y1, .., x12, y12
    uint8_t loop_mode;                                      // LoopMode; other values do not loop
    float loop_begin;                                       // loop start time (truncated when used)
    float loop_end;                                         // loop end time (truncated when used)
    float cached_value;                                     // value of the last evaluation, 0 initially
    uint32_t cached_time;                                   // time of the last evaluation, 0xFFFFFFFF initially
};

// Whether a curve with these loop fields loops: mode Loop or Ping-pong, loop points (truncated
// toward zero) with begin below end, and a span end - begin that is not 0 in 32-bit arithmetic.
// Times are then mapped in unsigned 32-bit arithmetic, also when a loop point is below 0. The
// one rule for the loader, its check and the evaluation.
bool curveLoopRuns(uint8_t loop_mode, float loop_begin, float loop_end);

// Value of the curve at time t (in the caller's unit). 1.0 for a curve without segments
// (cache untouched), NaN for an unknown segment kind (the cache takes the time but keeps its
// value). Uses and updates the one-entry cache; main thread only.
float curveEvaluate(Curve* curve, uint32_t time);
// A Param's value at time: the constant, or its curve evaluated (0 when it names no curve).
float paramValue(Param word, bool animated, const ObjectTable* curves, uint32_t time);

// ---------------------------------------------------------------------------------------------
// Cosine table
// ---------------------------------------------------------------------------------------------

constexpr int kCosTableSize = 8192;               // two periods; one period is 4096 steps
constexpr double kRadiansToSteps = 651.8986469;   // 4096 / 2pi, as the format writes it

// Builds the shared table once (entry k = (float)cos(k * 3.14159265 / 2048), entry 0 = 1).
// Safe to call again: later calls do nothing.
void buildCosTable();
// The table (8192 floats); buildCosTable must have run.
const float* cosTable();
// CosTable[4096 + (k rem 4096)], rem truncating toward zero.
inline float cosLookup(int32_t k) { return cosTable()[4096 + (k % 4096)]; }

}   // namespace qx
