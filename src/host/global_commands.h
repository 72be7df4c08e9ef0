// The commands that concern the module as a whole: about, global setup and
// global setdown.
#pragma once

#include "kx_records.h"

namespace autocolor {

// Writes the localised about text into the return message.
KxErr About(InData* in, OutData* out);

// Declares the effect (flags, version and, in the editing host, its one
// pixel format), registers the string table and keeps the host's table
// reference in a new global-data handle.  On failure the message "Auto Color
// could not be initialized." is left in the return message.
KxErr GlobalSetup(InData* in, OutData* out);

// Releases the string table and the global-data handle.
KxErr GlobalSetdown(InData* in, OutData* out);

// The message global setup leaves for the user when it fails.
extern const char kInitFailedMessage[];

}  // namespace autocolor
