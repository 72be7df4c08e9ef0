// The localised texts the module registers with the host's string service.
// Each entry is "key=default"; the host answers with the text for the user's
// language, or the default.
#pragma once

#include "kx_records.h"
#include "kx_strings.h"

namespace autocolor {

// Index of each text in the table, as passed when fetching it.
enum StringId : int32_t {
  kStrAbout = 0,
  kStrAutoColor,
  kStrTemporalSmoothing,
  kStrSceneDetect,
  kStrBlackClip,
  kStrWhiteClip,
  kStrSnapNeutralMidtones,
  kStrBlendWithOriginal,
  kStrCount
};

// The descriptor announced at registration: "FX", 9 entries (terminator
// included) and the table.
const KxStringTableDesc& StringTableDescriptor();

// The host's reference to our registered table, kept in the global-data
// handle's block; null when there is none.
void* RegisteredTableRef(const InData* in);

// Text `id` in the user's language, or null when the host has none.
const char* FetchString(const InData* in, StringId id);

}  // namespace autocolor
