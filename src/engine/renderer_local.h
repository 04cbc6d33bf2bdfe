// Helpers shared by the renderer's source files (not part of the renderer's contract).
#pragma once
#include <cmath>
#include <cstdint>

#include "renderer.h"

namespace qx {

// A float truncated toward zero, as a 32-bit unsigned number (negative values wrap, as an
// integer conversion through a signed value would). NaN gives 0; values beyond the 64-bit
// range are held at its ends before wrapping.
inline uint32_t rendererTruncU32(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18f) return 0xFFFFFFFFu;
    if (value <= -9.2e18f) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// A cosine-table index from a float by truncation toward zero. Above 2^31 every float is a
// whole number, so reducing modulo one period first keeps cosLookup's result exact. NaN and the
// infinities (a vertex a mesh file or a ripple drives out of range) give 0.
inline int32_t rendererCosIndex(float value) {
    if (!std::isfinite(value)) return 0;
    if (!(std::fabs(value) < 2147483648.0f)) value = std::fmod(value, 4096.0f);
    return static_cast<int32_t>(value);
}

// A count read from a parameter: truncated toward zero, negative and NaN give 0, held at
// kMaxItemInstances.
inline uint32_t rendererCount(float value) {
    if (!(value >= 1.0f)) return 0;
    if (value >= static_cast<float>(kMaxItemInstances)) return kMaxItemInstances;
    return static_cast<uint32_t>(value);
}

}   // namespace qx
