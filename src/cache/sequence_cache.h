// The per-sequence cache of frame analyses.
//
// Temporal smoothing needs the analyses of neighbouring frames again and
// again while a sequence renders, so every analysed frame keeps its
// histograms and levels here, keyed by frame index, for as long as the host
// keeps our sequence data.  User edits of an analysis parameter mark the
// frames of the edited keyframe interval stale rather than dropping them;
// smoothing re-analyses a stale frame when it next meets it.  The cache is
// bounded: once it holds more than 6000 frames, Trim drops the oldest
// insertions until half remain.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "shared/records.h"
#include "kx_codes.h"

namespace autocolor {

// What the cache keeps of one analysed frame.
struct FrameEntry {
  std::unique_ptr<HistogramSet> channelHistograms;  // the frame's histograms, or null
  std::unique_ptr<LevelsBlock> levels;              // the frame's levels, or null
  int32_t stale = 0;  // 1: an analysis parameter changed; analyse again
};

class SequenceCache {
 public:
  // Entries above this count make Trim halve the cache.
  static constexpr size_t kTrimThreshold = 6000;

  // The entry stored under exactly `frame`, or null.
  FrameEntry* Find(int32_t frame);

  // Stores `entry` under `frame`, replacing (and destroying) any entry there.
  // Returns 0.
  KxErr Insert(int32_t frame, std::unique_ptr<FrameEntry> entry);

  // Marks stale the entries from the one under exactly `fromFrame` (or the
  // first entry when there is none) up to, not including, the one under
  // exactly `toFrame` (to the last entry when `toFrame` is 0 or has no entry).
  // Returns 0.
  KxErr MarkStale(int32_t fromFrame, int32_t toFrame);

  // Destroys every entry.  The insertion record is emptied as well: every
  // position in it would name no entry, and a cache cleared again and again
  // must not grow it without bound.
  void Clear();

  // Bounds the cache: above kTrimThreshold entries, keeps the entries named
  // by the newest (entries / 2) insertions and drops the rest.
  void Trim();

  size_t size() const { return entries.size(); }
  const std::map<int32_t, std::unique_ptr<FrameEntry>>& Entries() const { return entries; }
  const std::deque<int32_t>& InsertionOrder() const { return insertionOrder; }

 private:
  std::map<int32_t, std::unique_ptr<FrameEntry>> entries;  // frame index -> its analysis
  std::deque<int32_t> insertionOrder;  // one frame index per insertion, oldest first
};

}  // namespace autocolor
