// What every command shares on its way out of the entry point.
#pragma once

#include "kx_records.h"

namespace autocolor {

// The result step.  After a failed command (anything but success and a user
// cancel) the host is to show the return message and nothing else: the
// flags word becomes exactly the show-message bit, and the message is
// emptied so that a half-written text never reaches the user.  Global
// setup's failure text is the one message written for the user; it stays.
// Returns `result` unchanged.
KxErr FinishCommand(int32_t command, KxErr result, OutData* out);

}  // namespace autocolor
