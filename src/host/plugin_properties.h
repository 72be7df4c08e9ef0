// What the module declares about itself, in one place: the property list a
// host reads from the file before running any of our code, and the version.
// Global setup declares the same flags and version word from this record, so
// the file and the running module can never disagree.
#pragma once

#include "kx_codes.h"
#include "kx_properties.h"
#include "kx_records.h"

namespace autocolor {

// Input is read at other times (temporal smoothing), the cache in sequence
// data holds pointers and must be flattened, and 16-bit frames are rendered.
constexpr uint32_t kGlobalFlags =
    kKxOutFlagReadsOtherTimes | kKxOutFlagSequenceFlatten | kKxOutFlagDeep;

constexpr uint32_t kEffectVersion = 0x80600;  // 524800

constexpr KxPropertyList kPluginProperties = {
    {'K', 'X', 'P', 'L'},
    sizeof(KxPropertyList),
    KX_PROPERTY_FORMAT,
    KX_KIND_VIDEO_EFFECT,
    "$$$/Vantorium/QxFilters/QxAutoColor/Name=Auto Color",
    "$$$/Vantorium/FiltersAndEffects/Category/Adjust=Adjust",
    KX_ENTRY_POINT_NAME,
    2,   // property-list version
    13,  // effect interface version
    kEffectVersion,
    0,  // information flags
    kGlobalFlags,
    "ZORV AutoColor",
    8,  // reserved information word
    {9, 0, 0, 247},
    {9, 0, 0},
    0x0409,  // United States English
    1200,    // Unicode (UTF-16LE) code page
    0,
};

}  // namespace autocolor
