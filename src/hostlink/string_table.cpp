#include "hostlink/string_table.h"

#include "hostlink/owners.h"

namespace autocolor {
namespace {

#define AUTOCOLOR_KEY "$$$/Vantorium/QxFilters/QxAutoColor/"

constexpr KxStringEntry kEntries[kStrCount + 1] = {
    {AUTOCOLOR_KEY
     "kStrAbout=Auto Color^nAutomatically adjust color by searching for shadows, midtones and "
     "highlights.^n",
     {0, 0, 0}},
    {AUTOCOLOR_KEY "kStrAutoColor=Auto Color", {0, 0, 0}},
    {AUTOCOLOR_KEY "kStrTemporalSmoothing=Temporal Smoothing (seconds)", {0, 0, 0}},
    {AUTOCOLOR_KEY "kStrSceneDetect=Scene Detect", {0, 0, 0}},
    {AUTOCOLOR_KEY "kStrBlackClip=Black Clip", {0, 0, 0}},
    {AUTOCOLOR_KEY "kStrWhiteClip=White Clip", {0, 0, 0}},
    {AUTOCOLOR_KEY "kStrSnapNeutralMidtones=Snap Neutral Midtones", {0, 0, 0}},
    {AUTOCOLOR_KEY "kStrBlendWithOriginal=Blend With Original", {0, 0, 0}},
    // The string service stops at this entry.
    {nullptr, {~uint64_t{0}, ~uint64_t{0}, 0}},
};

#undef AUTOCOLOR_KEY

constexpr KxStringTableDesc kDescriptor = {"FX", kStrCount + 1, kEntries};

}  // namespace

const KxStringTableDesc& StringTableDescriptor() {
  return kDescriptor;
}

void* RegisteredTableRef(const InData* in) {
  void** block = in ? BlockAs<void*>(in->globalData) : nullptr;
  return block ? *block : nullptr;
}

const char* FetchString(const InData* in, StringId id) {
  if (!in || !in->strings || !in->strings->getString) return nullptr;
  return in->strings->getString(RegisteredTableRef(in), id, 0, 0);
}

}  // namespace autocolor
