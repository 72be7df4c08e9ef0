// Sequence setup, re-setup, flatten and setdown: the life of the cache.
//
// The SequenceCache is a C++ object living in the block of a host handle:
// setup allocates a handle of sizeof(SequenceCache) bytes and constructs the
// cache in the block with placement new (hosts align blocks for any scalar,
// which is all the cache's members need); flatten and setdown run its
// destructor in place and dispose of the handle.  Nothing is ever flattened:
// after flatten the host holds no sequence data, so a saved project carries
// no cache and a restored sequence starts empty.
#pragma once

#include "cache/sequence_cache.h"
#include "kx_records.h"

namespace autocolor {

// Commands 5 and 6: a new, empty cache in a new sequence-data handle.
KxErr SequenceSetup(InData* in, OutData* out);

// Commands 7 and 8: the cache destroyed and its handle gone.
KxErr SequenceSetdown(InData* in, OutData* out);

// The cache in the sequence-data handle, or null.
SequenceCache* CacheOf(const InData* in);

}  // namespace autocolor
