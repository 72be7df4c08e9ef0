#include "cache/sequence_cache.h"

#include <unordered_map>

namespace autocolor {

FrameEntry* SequenceCache::Find(int32_t frame) {
  auto it = entries.find(frame);
  return it == entries.end() ? nullptr : it->second.get();
}

KxErr SequenceCache::Insert(int32_t frame, std::unique_ptr<FrameEntry> entry) {
  // Reserve the queue slot first: if that allocation fails, the cache is as
  // it was and the caller still owns the entry's contents through `entry`.
  insertionOrder.push_back(frame);
  try {
    entries[frame] = std::move(entry);
  } catch (...) {
    insertionOrder.pop_back();
    throw;
  }
  return kKxErrNone;
}

KxErr SequenceCache::MarkStale(int32_t fromFrame, int32_t toFrame) {
  if (entries.empty()) return kKxErrNone;
  auto first = entries.find(fromFrame);
  if (first == entries.end()) first = entries.begin();
  auto last = toFrame == 0 ? entries.end() : entries.find(toFrame);
  for (auto it = first; it != last && it != entries.end(); ++it) it->second->stale = 1;
  return kKxErrNone;
}

void SequenceCache::Clear() {
  entries.clear();
  insertionOrder.clear();
}

void SequenceCache::Trim() {
  if (entries.size() <= kTrimThreshold) return;
  const size_t keep = entries.size() / 2;
  if (insertionOrder.size() <= keep) return;
  const size_t drop = insertionOrder.size() - keep;
  // How often each frame occurs among the kept (newest) positions.
  std::unordered_map<int32_t, int> kept;
  for (size_t i = drop; i < insertionOrder.size(); ++i) ++kept[insertionOrder[i]];
  for (size_t i = 0; i < drop; ++i)
    if (!kept.count(insertionOrder[i])) entries.erase(insertionOrder[i]);
  insertionOrder.erase(insertionOrder.begin(), insertionOrder.begin() + ptrdiff_t(drop));
}

}  // namespace autocolor
