/*
 * Decodes one video stream on several threads by handing out whole groups of packets. The caller
 * fills the last group; sealing it wakes a decoder thread, which claims it, decodes it with a
 * fresh decoder and queues its frames in the group. Take empties the groups strictly from the
 * front, so frames leave in clip order whichever thread finishes first. One mutex guards the queue
 * and the groups' flags, and one condition variable carries each change of state.
 */
#include "media/video/group_decoding.h"

#include <algorithm>

namespace autocolor::media {

GroupDecoding::GroupDecoding(std::string name, int decoders, OpenDecoder open, CheckFrame check)
    : name_(std::move(name)), open_(std::move(open)), check_(std::move(check)) {
  try {
    for (int i = 0; i < std::max(1, decoders); ++i) threads_.emplace_back([this] { RunDecoder(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a thread that was not
    // joined ends the process, so the threads already started are joined here.
    StopDecoders();
    throw;
  }
}

GroupDecoding::~GroupDecoding() {
  StopDecoders();
}

void GroupDecoding::StopDecoders() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// The caller holds mutex_, which is not recursive. Sealing twice, or with no group, does nothing.
void GroupDecoding::Seal() {
  if (groups_.empty() || groups_.back()->sealed) return;
  groups_.back()->sealed = true;
  changed_.notify_all();
}

void GroupDecoding::StartGroup(int32_t first) {
  std::lock_guard<std::mutex> lock(mutex_);
  Seal();
  auto group = std::make_shared<Group>();
  group->first = first;
  groups_.push_back(std::move(group));
}

void GroupDecoding::Add(PacketPtr packet, bool presents) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (groups_.empty() || groups_.back()->sealed) {
    // Packets before the first group's start (an edit list's) lead up to it.
    auto group = std::make_shared<Group>();
    // After a group with first 12 and 12 frames, this one starts at frame 24.
    group->first = groups_.empty() ? 0 : groups_.back()->first + groups_.back()->frames;
    groups_.push_back(std::move(group));
  }
  Group& group = *groups_.back();
  group.packets.push_back(std::move(packet));
  if (presents) ++group.frames;
}

void GroupDecoding::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  Seal();
}

// A group counts from its sealing until Take drops it, so one that is decoded but not emptied
// still counts.
size_t GroupDecoding::GroupsAhead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t sealed = 0;
  for (const auto& g : groups_) sealed += g->sealed ? 1 : 0;
  return sealed;
}

bool GroupDecoding::Take(AVFrame* frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (groups_.empty() || !groups_.front()->sealed) return false;
    Group& group = *groups_.front();
    // Queued frames go out before the failure is looked at, so the good frames ahead of a bad one
    // are still delivered.
    if (!group.decoded.empty()) {
      av_frame_unref(frame);
      av_frame_move_ref(frame, group.decoded.front().get());
      group.decoded.pop_front();
      return true;
    }
    if (group.done) {
      if (group.failure) std::rethrow_exception(group.failure);
      groups_.pop_front();
      continue;
    }
    changed_.wait(lock);
  }
}

void GroupDecoding::RunDecoder() {
  for (;;) {
    std::shared_ptr<Group> group;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        if (stop_) return true;
        for (const auto& g : groups_)
          if (g->sealed && !g->claimed) return true;
        return false;
      });
      if (stop_) return;
      for (const auto& g : groups_)
        if (g->sealed && !g->claimed) {
          group = g;
          break;
        }
      // Set under the same lock as the search, so no two threads take one group.
      group->claimed = true;
    }
    std::exception_ptr failure;
    try {
      // A decoder of its own for each group: it starts afresh from the
      // group's seek point whatever was decoded before, and the pictures
      // its pool allocated are freed once given back rather than kept for
      // the next group.
      CodecPtr decoder = open_();
      DecodeGroup(decoder.get(), *group);
    } catch (...) {
      // An exception that left the thread's function would end the process; it is kept for Take to
      // rethrow on the caller's thread.
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    group->packets.clear();
    group->failure = failure;
    group->done = true;
    changed_.notify_all();
  }
}

// Reads the packets and the frame count without the lock: a sealed group gets no more packets, and
// one thread has claimed it.
void GroupDecoding::DecodeGroup(AVCodecContext* decoder, Group& group) {
  int32_t count = 0;
  for (PacketPtr& packet : group.packets) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    const int sent = SendPacket(decoder, packet.get());
    packet.reset();  // the decoder holds what it needs of it
    if (sent < 0) throw Corrupt(AvError(sent));
    Receive(decoder, group, &count);
  }
  // A null packet drains the decoder, which then gives the frames it still holds.
  SendPacket(decoder, nullptr);
  Receive(decoder, group, &count);
  if (count != group.frames)
    throw Corrupt("frames " + std::to_string(group.first) + " to " +
                  std::to_string(group.first + group.frames - 1) + " decode to " +
                  std::to_string(count) + " frames");
}

void GroupDecoding::Receive(AVCodecContext* decoder, Group& group, int32_t* count) {
  for (;;) {
    AvFramePtr frame = NewFrame();
    const int r = avcodec_receive_frame(decoder, frame.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) throw Corrupt(AvError(r));
    // Checked before it is queued, so Take never sees a refused frame. In a group starting at 24,
    // the third frame is checked as 24 + 2 = 26.
    check_(*frame, group.first + *count);
    ++*count;
    std::lock_guard<std::mutex> lock(mutex_);
    group.decoded.push_back(std::move(frame));
    changed_.notify_all();
  }
}

RunError GroupDecoding::Corrupt(const std::string& why) const {
  return RunError(name_ + ": corrupt or truncated video: " + why);
}

}  // namespace autocolor::media
