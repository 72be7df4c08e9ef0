#include "pipeline.h"

#include <algorithm>
#include <new>

#include "cli_errors.h"

namespace autocolor::cli {
namespace {

// Frames decoded ahead of what the renderer asked for, and rendered frames
// waiting for the encoder: enough to keep both threads busy.
constexpr size_t kQueueFrames = 3;

}  // namespace

FrameFeed::FrameFeed(FrameReader& reader, int32_t first, const std::atomic<bool>& stop)
    : queue_(kQueueFrames), windowStart_(first), stop_(stop) {
  thread_ = std::thread([this, &reader, first] {
    DecodedItem item;
    try {
      reader.SkipTo(first);
      // The item that finds the end keeps the audio after the last frame.
      for (int32_t i = first; !stop_.load(); ++i) {
        item = DecodedItem{};
        item.index = i;
        if (!reader.Next(&item.frame)) break;
        if (!queue_.Push(std::move(item))) return;
      }
    } catch (const RunError& e) {
      item = DecodedItem{};
      item.error = e.what();
    } catch (const std::bad_alloc&) {
      item = DecodedItem{};
      item.error = reader.info().path + ": out of memory while decoding";
    }
    item.end = true;
    queue_.Push(std::move(item));
  });
}

FrameFeed::~FrameFeed() {
  queue_.Close();
  thread_.join();
}

bool FrameFeed::Receive() {
  if (ended_) return false;
  std::optional<DecodedItem> item = queue_.Pop();
  if (stop_.load()) throw Interrupted();
  if (!item || item->end) {
    ended_ = true;
    if (item) {
      for (PacketPtr& p : item->frame.audio) audio_.push_back(std::move(p));
      if (!item->error.empty()) throw RunError(item->error);
    }
    return false;
  }
  for (PacketPtr& p : item->frame.audio) audio_.push_back(std::move(p));
  item->frame.audio.clear();
  window_.push_back(std::move(item->frame));
  peak_ = std::max(peak_, window_.size());
  return true;
}

const SourceFrame* FrameFeed::Get(int32_t index) {
  if (index < windowStart_) return nullptr;
  while (int64_t(index) >= int64_t(windowStart_) + int64_t(window_.size()))
    if (!Receive()) return nullptr;
  return &window_[size_t(index - windowStart_)];
}

void FrameFeed::Forget(int32_t index) {
  while (windowStart_ < index) {
    if (window_.empty()) {
      // Nothing decoded that far yet: receive the frame only to drop it.
      if (!Receive()) return;
    }
    window_.pop_front();
    ++windowStart_;
  }
}

void FrameFeed::DrainToEnd() {
  while (Receive()) {
    window_.pop_back();
  }
}

PacketList FrameFeed::TakeAudio() {
  PacketList taken = std::move(audio_);
  audio_.clear();
  return taken;
}

FrameSink::FrameSink(FrameWriter& writer) : writer_(writer), queue_(kQueueFrames) {
  thread_ = std::thread([this] { Run(); });
}

FrameSink::~FrameSink() {
  Join();
}

void FrameSink::Run() {
  try {
    while (std::optional<Item> item = queue_.Pop())
      writer_.WriteWithExtras(item->image, item->extras.get(), std::move(item->audio));
    return;
  } catch (const RunError& e) {
    error_ = e.what();
  } catch (const std::bad_alloc&) {
    error_ = "out of memory while encoding";
  }
  failed_.store(true);
  queue_.Close();  // the renderer's next push fails and reports error_
}

void FrameSink::Join() {
  if (!thread_.joinable()) return;
  queue_.Close();
  thread_.join();
}

void FrameSink::Push(hostkit::RgbaImage image, std::shared_ptr<const FileExtras> extras,
                     PacketList audio) {
  if (failed_.load() || !queue_.Push(Item{std::move(image), std::move(extras), std::move(audio)})) {
    Join();
    throw RunError(error_.empty() ? "the encoder stopped" : error_);
  }
}

void FrameSink::Finish(PacketList audio) {
  Join();
  if (failed_.load()) throw RunError(error_);
  writer_.Finish(std::move(audio));
}

}  // namespace autocolor::cli
