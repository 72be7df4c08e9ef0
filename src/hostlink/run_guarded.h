// Exceptions turned into result codes at the edge of the module.
//
// The host is C: nothing but a result code may leave a command.  The entry
// point guards every command with this, and the render pipeline its own
// work, so that running out of memory anywhere is reported as out of memory
// and any other escaped failure as an internal one.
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

}  // namespace autocolor
