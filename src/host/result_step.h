// What every command shares on its way out of the entry point.
#pragma once

#include <new>

#include "kx_records.h"

namespace autocolor {

// Runs a command handler so that nothing but a result code leaves it: an
// allocation failure becomes 4, any other escaped exception 512.
template <typename Handler>
KxErr RunGuarded(Handler&& handler) noexcept {
  try {
    return handler();
  } catch (const std::bad_alloc&) {
    return kKxErrOutOfMemory;
  } catch (...) {
    return kKxErrInternal;
  }
}

// The result step.  After a failed command (anything but success and a user
// cancel) the host is to show the return message and nothing else: the
// flags word becomes exactly the show-message bit, and the message is
// emptied so that a half-written text never reaches the user.  Global
// setup's failure text is the one message written for the user; it stays.
// Returns `result` unchanged.
KxErr FinishCommand(int32_t command, KxErr result, OutData* out);

}  // namespace autocolor
