#include "pipeline.h"

#include <oneapi/tbb/parallel_pipeline.h>

#include <climits>
#include <new>

#include "cli_errors.h"
#include "first_failure.h"
#include "pixel_convert.h"

namespace autocolor::cli {
namespace {

// One frame on its way through the pipeline.
struct Item {
  int32_t index = 0;                         // frame index in the clip; INT32_MAX after the last
  std::unique_ptr<PendingFrame> pending;     // decoded, not converted yet
  hostkit::SharedFramePtr frame;             // converted
  std::shared_ptr<const FileExtras> extras;  // what its file held beside the pixels
  PacketList audio;                          // met before the frame
};

}  // namespace

hostkit::SharedFramePtr ConvertShared(PendingFrame& pending, const ClipInfo& clip) {
  hostkit::HostFrame frame(clip.width, clip.height, clip.hostBits, hostkit::PixelOrder::kArgb);
  pending.ConvertInto(HostPixels::Of(frame));
  return std::make_shared<hostkit::SharedFrame>(std::move(frame));
}

FrameSupply::FrameSupply(FrameReader& reader, FrameWindow& window, int32_t lastNeeded, bool toEnd,
                         size_t tokens)
    : window_(window) {
  thread_ = std::thread([=, &reader] { Run(reader, lastNeeded, toEnd, tokens); });
}

FrameSupply::~FrameSupply() {
  if (!thread_.joinable()) return;
  window_.Cancel();
  thread_.join();
}

void FrameSupply::Run(FrameReader& reader, int32_t lastNeeded, bool toEnd, size_t tokens) {
  try {
    const int32_t first = window_.FirstDecoded();
    reader.SkipTo(first);
    int32_t next = first;
    bool ended = false, cancelled = false;
    const ClipInfo& clip = reader.info();
    FirstFailure failure;
    using tbb::filter_mode;
    tbb::parallel_pipeline(
        tokens,
        tbb::make_filter<void, Item>(filter_mode::serial_in_order, [&](tbb::flow_control& control) {
          Item item;
          if (ended || cancelled || failure.Failed() || (!toEnd && next > lastNeeded)) {
            control.stop();
            return item;
          }
          item.index = next++;
          const bool read = failure.Run([&] {
            if (!reader.NextPending(&item.pending, &item.audio)) {
              item.index = INT32_MAX;
              ended = true;
            }
          });
          if (!read) {
            control.stop();
            return Item();
          }
          // Past the frames needed only the audio matters.
          if (item.index > lastNeeded) item.pending.reset();
          return item;
        }) & tbb::make_filter<Item, Item>(filter_mode::parallel, [&](Item item) {
          if (item.pending) {
            failure.Run([&] {
              item.frame = ConvertShared(*item.pending, clip);
              item.extras = item.pending->Extras();
            });
            item.pending.reset();
          }
          return item;
        }) & tbb::make_filter<Item, void>(filter_mode::serial_in_order, [&](Item item) {
          // Nothing after a failed frame reaches the window: the frames
          // arrive here in order, and its failure was kept before it did.
          failure.Run([&] {
            KeepAudio(item.index, std::move(item.audio));
            // Before the frame is published: its writer takes them once it
            // is rendered.
            if (item.extras) {
              std::lock_guard<std::mutex> lock(mutex_);
              extras_[item.index] = std::move(item.extras);
            }
            if (item.frame && !window_.Publish(std::move(item.frame))) cancelled = true;
          });
        }));
    failure.RethrowIfFailed();
    window_.End();
  } catch (const std::bad_alloc&) {
    failure_ =
        std::make_exception_ptr(RunError(reader.info().path + ": out of memory while decoding"));
    window_.Fail(failure_);
  } catch (...) {
    failure_ = std::current_exception();
    window_.Fail(failure_);
  }
}

void FrameSupply::KeepAudio(int32_t frame, PacketList audio) {
  if (audio.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  PacketList& kept = audio_[frame];
  for (PacketPtr& p : audio) kept.push_back(std::move(p));
}

PacketList FrameSupply::TakeAudioThrough(int32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  PacketList taken;
  auto end = audio_.upper_bound(frame);
  for (auto it = audio_.begin(); it != end; ++it)
    for (PacketPtr& p : it->second) taken.push_back(std::move(p));
  audio_.erase(audio_.begin(), end);
  return taken;
}

std::shared_ptr<const FileExtras> FrameSupply::TakeExtras(int32_t frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = extras_.find(frame);
  if (found == extras_.end()) return nullptr;
  std::shared_ptr<const FileExtras> taken = std::move(found->second);
  extras_.erase(found);
  return taken;
}

PacketList FrameSupply::Finish() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  return TakeAudioThrough(INT32_MAX);
}

}  // namespace autocolor::cli
