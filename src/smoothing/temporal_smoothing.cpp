// The smoothing window and the smoother base; see temporal_smoothing.h.
#include "smoothing/temporal_smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hostlink/host_time.h"
#include "hostlink/param_checkout.h"
#include "params/param_units.h"

namespace autocolor {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

// timeScale * seconds / step + offset, in this order.
double FramesOf(const InData& in, double seconds, double offset) {
  return static_cast<double>(in.timeScale) * seconds / static_cast<double>(FrameStep(in)) + offset;
}

// FramesOf truncated toward zero into 32 bits, clamping the duration to its
// valid range first when the frame count would not fit.
int32_t TruncatedFrames(const InData& in, double seconds, double offset) {
  double frames = FramesOf(in, seconds, offset);
  if (!FitsInt32(frames)) {
    const double clamped = std::clamp(seconds, kSmoothingUnits.min, kSmoothingUnits.max);
    frames = FramesOf(in, clamped, offset);
  }
  if (std::isnan(frames)) return 0;  // a NaN duration: no frames
  if (!FitsInt32(frames))
    return frames < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(frames);
}

}  // namespace

int32_t SmoothingLength(const InData& in, double seconds) {
  return TruncatedFrames(in, seconds, 0.5);
}

SmoothingWindow ComputeSmoothingWindow(const InData& in, double seconds) {
  // Everything is worked out in 64 bits, so that no sum of a frame index and
  // a half window can overflow, and stored saturated.
  const int64_t n = SmoothingLength(in, seconds);
  const int64_t half = (n + 1) / 2;
  const int64_t cur = FrameIndexAt(in, in.currentTime);
  const int64_t total = FrameIndexAt(in, in.totalTime);

  int64_t forwardCount = half;
  int64_t backCount = cur - half < 0 ? cur : half;
  if (cur + half > total - 1) forwardCount = total - cur - 1;
  const int64_t backStart = cur - backCount;
  const int64_t forwardEnd = cur + forwardCount;
  // Edge case: the current frame lies beyond the last one.  The backward
  // side then ends at the last frame, its start unchanged.
  if (cur > total) backCount = backCount + total - cur;

  SmoothingWindow w;
  w.current = Saturated(cur);
  w.total = Saturated(total);
  w.backStart = Saturated(backStart);
  w.forwardEnd = Saturated(forwardEnd);
  w.backCount = Saturated(backCount);
  w.forwardCount = Saturated(forwardCount);
  return w;
}

uint32_t LookBackFrames(const InData& in, double seconds) {
  const int32_t frames = TruncatedFrames(in, seconds, 0.0);
  return static_cast<uint32_t>(static_cast<uint32_t>(frames) + 1u) / 2u;
}

CTemporalSmoothingBase::~CTemporalSmoothingBase() = default;

void CTemporalSmoothingBase::Initialize(const InData* inData_, ParamDef** params_, double seconds_,
                                        int32_t sceneDetect_, SequenceCache* cache_) {
  inData = inData_;
  params = params_;
  seconds = seconds_;
  sceneDetect = sceneDetect_;
  cache = cache_;
}

void CTemporalSmoothingBase::SetCurrentEntry(FrameEntry* entry) {
  currentEntry = entry;
}

void CTemporalSmoothingBase::AdoptCurrentEntry(std::unique_ptr<FrameEntry> entry) {
  adoptedEntry = std::move(entry);
  SetCurrentEntry(adoptedEntry.get());
}

KxErr CTemporalSmoothingBase::InsertAdoptedEntry() {
  if (!adoptedEntry) return kKxErrNone;
  const int32_t cur = FrameIndexAt(*inData, inData->currentTime);
  if (cache->Find(cur)) return kKxErrNone;
  return cache->Insert(cur, std::move(adoptedEntry));
}

KxErr CTemporalSmoothingBase::ValidateCache() {
  if (!cache) return kKxErrNone;
  int32_t stillValid = 0;
  CheckNearestCachedFrame(&stillValid);  // its failures only decide validity
  if (stillValid) return kKxErrNone;
  cache->Clear();
  return kKxErrNone;
}

KxErr CTemporalSmoothingBase::CheckNearestCachedFrame(int32_t* stillValid) {
  *stillValid = 1;
  if (!inData || !cache) return kKxErrNone;
  const int64_t lookBack = LookBackFrames(*inData, seconds);
  const int64_t n = int64_t{FrameIndexAt(*inData, inData->currentTime)} - 1;
  if (n < 0 || lookBack == 0) return kKxErrNone;

  // The nearest entry among frames n, n - 1, ..., n - lookBack + 1, none
  // below 0: the last key at or before n, if it is not below that range.
  const auto& entries = cache->Entries();
  auto after = entries.upper_bound(Saturated(n));
  if (after == entries.begin()) return kKxErrNone;
  const auto nearest = std::prev(after);
  if (nearest->first < std::max<int64_t>(0, n - lookBack + 1)) return kKxErrNone;

  ParamCheckout input(inData);
  if (KxErr err = input.CheckOut(0, TimeOfFrame(*inData, nearest->first))) {
    *stillValid = 0;
    return err;
  }
  const KxErr compared =
      FrameMatchesEntry(&input.def().u.layer.world, nearest->second.get(), stillValid);
  const KxErr checkedIn = input.CheckIn();
  return compared ? compared : checkedIn;
}

}  // namespace autocolor
