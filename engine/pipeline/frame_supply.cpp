#include "engine/pipeline/frame_supply.h"

#include <oneapi/tbb/parallel_pipeline.h>

#include <climits>
#include <new>
#include <string>

#include "engine/errors.h"
#include "engine/first_failure.h"

namespace autocolor::engine {
namespace {

// One frame on its way through the pipeline.
struct Item {
  int32_t index = 0;                      // frame index in the clip; INT32_MAX after the last
  std::unique_ptr<PendingFrame> pending;  // decoded, not converted yet
  hostkit::SharedFramePtr frame;          // converted
};

}  // namespace

std::vector<uint8_t> FrameMemory::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return {};
  std::vector<uint8_t> bytes = std::move(free_.back());
  free_.pop_back();
  return bytes;
}

void FrameMemory::Give(std::vector<uint8_t> bytes) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(bytes));
  } catch (...) {
    // No room to keep it: it is freed.
  }
}

void FrameDecoder::MoveTo(int32_t start) {
  throw RunError(name() + ": internal: cannot decode from frame " + std::to_string(start) +
                 " again");
}

hostkit::SharedFramePtr ConvertShared(PendingFrame& pending, const FrameShape& shape,
                                      const std::shared_ptr<FrameMemory>& memory) {
  hostkit::HostFrame frame(shape.width, shape.height, shape.bits, hostkit::PixelOrder::kArgb,
                           shape.spareBytes, memory ? memory->Take() : std::vector<uint8_t>());
  pending.ConvertInto(hostkit::HostPixels::Of(frame));
  if (!memory) return std::make_shared<hostkit::SharedFrame>(std::move(frame));
  auto shared = std::make_unique<hostkit::SharedFrame>(std::move(frame));
  return hostkit::SharedFramePtr(shared.release(), [memory](hostkit::SharedFrame* f) {
    memory->Give(std::move(*f).TakeFull().TakeStorage());
    delete f;
  });
}

FrameSupply::FrameSupply(FrameDecoder& decoder, FrameWindow& window, int32_t lastNeeded, bool toEnd,
                         size_t tokens, StageClock* clock)
    : window_(window) {
  thread_ = std::thread([=, &decoder] { Run(decoder, lastNeeded, toEnd, tokens, clock); });
}

FrameSupply::~FrameSupply() {
  if (!thread_.joinable()) return;
  window_.Cancel();
  thread_.join();
}

void FrameSupply::Run(FrameDecoder& decoder, int32_t lastNeeded, bool toEnd, size_t tokens,
                      StageClock* clock) {
  try {
    const int32_t first = window_.FirstDecoded();
    decoder.SkipTo(first);
    int32_t next = first;
    bool ended = false, cancelled = false;
    const FrameShape shape = decoder.shape();
    const auto memory = std::make_shared<FrameMemory>();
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
          // A frame is decoded once the window wants it, so that no frame
          // waits converted outside the window (past the last frame needed,
          // only its audio is kept, at once).
          if (next <= lastNeeded &&
              !Waited(clock, Wait::kDecoderForRoom, [&] { return window_.AwaitRoom(next); })) {
            cancelled = true;
            control.stop();
            return item;
          }
          item.index = next++;
          const bool read = failure.Run([&] {
            if (!Timed(clock, Stage::kDecode,
                       [&] { return decoder.Next(item.index, &item.pending); })) {
              item.index = INT32_MAX;
              ended = true;
            }
          });
          if (!read) {
            control.stop();
            return Item();
          }
          // Past the frames needed only what the decoder meets beside the
          // pixels matters (a video's audio after its last frame).
          if (item.index > lastNeeded) item.pending.reset();
          return item;
        }) & tbb::make_filter<Item, Item>(filter_mode::parallel, [&](Item item) {
          if (item.pending) {
            failure.Run([&] {
              item.frame = Timed(clock, Stage::kConvertIn,
                                 [&] { return ConvertShared(*item.pending, shape, memory); });
            });
            item.pending.reset();
          }
          return item;
        }) & tbb::make_filter<Item, void>(filter_mode::serial_in_order, [&](Item item) {
          // Nothing after a failed frame reaches the window: the frames
          // arrive here in order, and its failure was kept before it did.
          failure.Run([&] {
            if (item.frame && !Waited(clock, Wait::kDecoderForRoom,
                                      [&] { return window_.Publish(std::move(item.frame)); }))
              cancelled = true;
          });
        }));
    failure.RethrowIfFailed();
    window_.End();
  } catch (const std::bad_alloc&) {
    failure_ = std::make_exception_ptr(RunError(decoder.name() + ": out of memory while decoding"));
    window_.Fail(failure_);
  } catch (...) {
    failure_ = std::current_exception();
    window_.Fail(failure_);
  }
}

void FrameSupply::Finish() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace autocolor::engine
