// Frames offered once and lent to many threads: each loads once, whoever
// asks first, and nothing outlives the ranges renders hold.
#include "engine/render/random_access_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace autocolor::engine {
namespace {

using Frames = RandomAccessFrames<int>;

// Offers frames first..last, each loading its own index and counting loads.
void OfferCounted(Frames& frames, int32_t first, int32_t last, std::atomic<int>* loads) {
  for (int32_t i = first; i <= last; ++i)
    frames.Offer(i, [i, loads] {
      ++*loads;
      return std::make_shared<const int>(i);
    });
}

TEST(RandomAccessFrames, LoadsEachFrameOnceForEveryThreadThatAsks) {
  Frames frames;
  std::atomic<int> loads{0};
  auto hold = frames.Keep(0, 9);
  OfferCounted(frames, 0, 9, &loads);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int32_t i = 9; i >= 0; --i)
        if (!frames.Get(i) || *frames.Get(i) != i) ++wrong;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(loads, 10);
  EXPECT_EQ(frames.LoadedCount(), 10u);
}

TEST(RandomAccessFrames, KeepsOnlyWhatAHoldCovers) {
  Frames frames;
  std::atomic<int> loads{0};
  auto first = frames.Keep(0, 5);
  auto second = frames.Keep(4, 9);
  OfferCounted(frames, 0, 12, &loads);  // 10 to 12 lie outside every hold
  EXPECT_EQ(frames.EntryCount(), 10u);
  EXPECT_EQ(frames.Get(11), nullptr);
  ASSERT_NE(frames.Get(2), nullptr);
  first.reset();  // 0 to 3 go, 4 and 5 stay with the second hold
  EXPECT_EQ(frames.EntryCount(), 6u);
  EXPECT_FALSE(frames.Has(2));
  EXPECT_TRUE(frames.Has(4));
  second.reset();
  EXPECT_EQ(frames.EntryCount(), 0u);
  EXPECT_EQ(loads, 1);
}

TEST(RandomAccessFrames, KeepsTheFirstLoaderOfAnIndex) {
  Frames frames;
  auto hold = frames.Keep(3, 3);
  frames.Offer(3, [] { return std::make_shared<const int>(30); });
  frames.Offer(3, [] { return std::make_shared<const int>(31); });
  ASSERT_NE(frames.Get(3), nullptr);
  EXPECT_EQ(*frames.Get(3), 30);
}

TEST(RandomAccessFrames, AFailedLoadGivesNoFrameToEveryone) {
  Frames frames;
  auto hold = frames.Keep(0, 1);
  std::atomic<int> loads{0};
  frames.Offer(0, [&]() -> Frames::FramePtr {
    ++loads;
    return nullptr;
  });
  frames.Offer(1, [&]() -> Frames::FramePtr { throw std::runtime_error("decoder"); });
  EXPECT_EQ(frames.Get(0), nullptr);
  EXPECT_EQ(frames.Get(0), nullptr);
  EXPECT_EQ(loads, 1) << "a failed load is not run again";
  EXPECT_EQ(frames.Get(1), nullptr) << "a loader's exception stays inside";
}

TEST(RandomAccessFrames, HoldsMayOutliveTheFrames) {
  auto frames = std::make_unique<Frames>();
  auto hold = frames->Keep(0, 0);
  frames->Offer(0, [] { return std::make_shared<const int>(1); });
  frames.reset();
  hold.reset();  // after its frames: nothing left to drop, nothing touched
  SUCCEED();
}

}  // namespace
}  // namespace autocolor::engine
