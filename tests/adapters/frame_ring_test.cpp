// The ring of input frames: what it holds as frames arrive, repeat, jump
// and as its capacity changes, and that buffers are reused.
#include "frame_ring.h"

#include <gtest/gtest.h>

namespace autocolor::frei0r {
namespace {

// Pushes frame `index` filled with the byte `index`.
void PushFrame(FrameRing* ring, int32_t index, int32_t width = 2, int32_t height = 1) {
  hostkit::RgbaImage* image = ring->Push(index, width, height);
  ASSERT_EQ(image->bytes.size(), size_t(width) * size_t(height) * 4);
  std::fill(image->bytes.begin(), image->bytes.end(), uint8_t(index));
}

// Frame `index` is held and shows its own content.
::testing::AssertionResult HoldsFrame(const FrameRing& ring, int32_t index) {
  const hostkit::RgbaImage* image = ring.Find(index);
  if (!image) return ::testing::AssertionFailure() << "frame " << index << " not held";
  for (uint8_t b : image->bytes)
    if (b != uint8_t(index))
      return ::testing::AssertionFailure() << "frame " << index << " shows " << int(b);
  return ::testing::AssertionSuccess();
}

TEST(FrameRing, KeepsTheNewestFramesUpToItsCapacity) {
  FrameRing ring;
  ring.SetCapacity(3);
  for (int32_t i = 10; i < 15; ++i) PushFrame(&ring, i);
  EXPECT_EQ(ring.size(), 3u);
  EXPECT_EQ(ring.Find(11), nullptr);
  for (int32_t i = 12; i < 15; ++i) EXPECT_TRUE(HoldsFrame(ring, i));
  EXPECT_EQ(ring.Find(15), nullptr);  // no frame after the newest
  EXPECT_TRUE(ring.Holds(12, 14));
  EXPECT_FALSE(ring.Holds(11, 14));
  EXPECT_FALSE(ring.Holds(12, 15));
  EXPECT_TRUE(ring.Holds(14, 13));  // an empty range
}

TEST(FrameRing, TheNewestFrameAgainReplacesIt) {
  FrameRing ring;
  ring.SetCapacity(2);
  PushFrame(&ring, 0);
  PushFrame(&ring, 1);
  hostkit::RgbaImage* again = ring.Push(1, 2, 1);
  EXPECT_EQ(again, ring.Find(1));
  std::fill(again->bytes.begin(), again->bytes.end(), uint8_t(77));
  EXPECT_EQ(ring.size(), 2u);
  EXPECT_TRUE(HoldsFrame(ring, 0));
  EXPECT_EQ(ring.Find(1)->bytes[0], 77);
}

TEST(FrameRing, AFrameOutOfSequenceStartsAfresh) {
  // Before the oldest, after a gap, back at the start.
  for (int32_t next : {1, 7, 0}) {
    FrameRing ring;
    ring.SetCapacity(4);
    for (int32_t i = 2; i < 5; ++i) PushFrame(&ring, i);
    PushFrame(&ring, next);
    EXPECT_EQ(ring.size(), 1u) << next;
    EXPECT_TRUE(HoldsFrame(ring, next));
    EXPECT_EQ(ring.Find(4), nullptr) << next;
  }
}

TEST(FrameRing, ShrinkingKeepsTheNewestAndGrowingKeepsAll) {
  FrameRing ring;
  ring.SetCapacity(5);
  for (int32_t i = 0; i < 7; ++i) PushFrame(&ring, i);  // holds 2..6, wrapped
  ring.SetCapacity(2);
  EXPECT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring.Find(4), nullptr);
  EXPECT_TRUE(HoldsFrame(ring, 5));
  EXPECT_TRUE(HoldsFrame(ring, 6));
  ring.SetCapacity(4);
  PushFrame(&ring, 7);
  PushFrame(&ring, 8);
  EXPECT_EQ(ring.size(), 4u);
  for (int32_t i = 5; i < 9; ++i) EXPECT_TRUE(HoldsFrame(ring, i));
  ring.SetCapacity(0);  // counts as one: the current frame is always kept
  EXPECT_EQ(ring.capacity(), 1u);
  EXPECT_TRUE(HoldsFrame(ring, 8));
}

TEST(FrameRing, ReusesBuffersOnceFull) {
  FrameRing ring;
  ring.SetCapacity(2);
  PushFrame(&ring, 0);
  const uint8_t* first = ring.Find(0)->bytes.data();
  PushFrame(&ring, 1);
  PushFrame(&ring, 2);  // takes frame 0's buffer
  EXPECT_EQ(ring.Find(2)->bytes.data(), first);
  // A frame of another size gets a buffer of its own size.
  PushFrame(&ring, 3, 3, 2);
  EXPECT_EQ(ring.Find(3)->width, 3);
  EXPECT_EQ(ring.Find(3)->height, 2);
}

TEST(FrameRing, ClearForgetsEverything) {
  FrameRing ring;
  ring.SetCapacity(3);
  PushFrame(&ring, 0);
  PushFrame(&ring, 1);
  ring.Clear();
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.Find(0), nullptr);
  EXPECT_FALSE(ring.Holds(0, 0));
  PushFrame(&ring, 2);  // not the one after a newest frame: none is held
  EXPECT_TRUE(HoldsFrame(ring, 2));
}

}  // namespace
}  // namespace autocolor::frei0r
