// The state behind alloc_faults.h, shared by the ways allocations are
// intercepted (the process's operator new on Linux, the module's malloc
// imports on Windows).
#pragma once

#include <cstdint>

namespace autocolor_test::alloc_plan {

// Counts one allocation (while counting is on) and says whether it is the
// one that must fail.
bool CountAndCheckFailure();
// Adds `delta` to the live-byte count.
void AddLiveBytes(int64_t delta);

}  // namespace autocolor_test::alloc_plan
