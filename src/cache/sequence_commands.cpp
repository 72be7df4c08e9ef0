#include "cache/sequence_commands.h"

#include <new>

#include "hostlink/owners.h"
#include "kx_suites.h"

namespace autocolor {
namespace {

using HandleSuite = SuiteLease<KxHandleSuite2>;

// Destroys the cache in `handle`'s block (if any) and disposes of the handle.
void DestroyCacheHandle(const KxHandleSuite2* suite, KxHandle handle) {
  if (!handle) return;
  if (SequenceCache* cache = BlockAs<SequenceCache>(handle)) cache->~SequenceCache();
  suite->disposeHandle(handle);
}

}  // namespace

SequenceCache* CacheOf(const InData* in) {
  return in ? BlockAs<SequenceCache>(in->sequenceData) : nullptr;
}

KxErr SequenceSetup(InData* in, OutData* out) {
  if (!in || !out) return kKxErrInternal;
  HandleSuite handles(in, KX_HANDLE_SUITE, KX_HANDLE_SUITE_VERSION);
  if (handles.status() != kKxErrNone) return handles.status();
  if (!handles) return kKxErrNone;

  // An earlier cache goes with its handle, entries included.
  DestroyCacheHandle(handles.get(), in->sequenceData);
  in->sequenceData = out->sequenceData = nullptr;

  KxHandle handle = handles->newHandle(sizeof(SequenceCache));
  if (!handle || !*handle) {
    if (handle) handles->disposeHandle(handle);
    return kKxErrOutOfMemory;
  }
  try {
    new (*handle) SequenceCache();
  } catch (const std::bad_alloc&) {
    handles->disposeHandle(handle);
    return kKxErrOutOfMemory;
  }
  out->sequenceData = in->sequenceData = handle;
  return kKxErrNone;
}

KxErr SequenceSetdown(InData* in, OutData* out) {
  if (!in || !out) return kKxErrInternal;
  if (!in->sequenceData) return kKxErrNone;
  HandleSuite handles(in, KX_HANDLE_SUITE, KX_HANDLE_SUITE_VERSION);
  if (handles.status() != kKxErrNone) return handles.status();
  if (!handles) return kKxErrNone;
  DestroyCacheHandle(handles.get(), in->sequenceData);
  out->sequenceData = in->sequenceData = nullptr;
  return kKxErrNone;
}

}  // namespace autocolor
