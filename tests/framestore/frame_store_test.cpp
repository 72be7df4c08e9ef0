// Frame stores: host frames into planes and back, in both layouts and depths.
#include "framestore/frame_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace autocolor {
namespace {

constexpr uint8_t kPad8 = 0xEE;  // fills row padding, to see it is never written
constexpr uint16_t kPad16 = 0xBEEF;

// An interleaved host frame of one sample type, its rows `rowSamples` apart
// (>= 4 * width), optionally bottom-up (negative row bytes, data at the
// last row in memory).
template <typename T>
struct HostFrame {
  HostFrame(int32_t w, int32_t h, int32_t rowSamples, bool bottomUp, T fill)
      : pixels(static_cast<size_t>(rowSamples) * (h > 0 ? h : 0), fill) {
    world.flags = sizeof(T) == 2 ? kKxWorldFlagDeep : 0;
    const int32_t rowBytes = rowSamples * static_cast<int32_t>(sizeof(T));
    world.rowBytes = bottomUp ? -rowBytes : rowBytes;
    world.data = pixels.data() + (bottomUp && h > 0 ? static_cast<size_t>(h - 1) * rowSamples : 0);
    world.width = w;
    world.height = h;
  }
  // Sample c (memory order) of pixel (x, y).
  T& At(int32_t x, int32_t y, int c) {
    return static_cast<T*>(
        world.data)[static_cast<ptrdiff_t>(y) * (world.rowBytes / static_cast<int>(sizeof(T))) +
                    4 * x + c];
  }
  std::vector<T> pixels;  // the frame's memory, padding included
  World world{};          // the host record pointing into pixels
};

template <typename T>
std::unique_ptr<CFrameStoreBase> MakeStore(PixelLayout layout, int32_t inPlace = 1) {
  std::unique_ptr<CFrameStoreBase> store;
  EXPECT_EQ(CreateFrameStore(8 * sizeof(T), layout, inPlace, &store), kKxErrNone);
  return store;
}

template <typename T>
T* Plane(CFrameStoreBase& store, int k) {
  return static_cast<T*>(store.SourcePlane(k));
}

TEST(CreateFrameStore, OneStoreClassPerDepth) {
  std::unique_ptr<CFrameStoreBase> store;
  ASSERT_EQ(CreateFrameStore(8, ARGB, 1, &store), kKxErrNone);
  EXPECT_NE(dynamic_cast<CFrameStore<unsigned char>*>(store.get()), nullptr);
  ASSERT_EQ(CreateFrameStore(16, BGRA, 1, &store), kKxErrNone);
  EXPECT_NE(dynamic_cast<CFrameStore<unsigned short>*>(store.get()), nullptr);
  EXPECT_EQ(store->PlaneCount(), 0);
  EXPECT_EQ(store->SourcePlanes(), nullptr);
  EXPECT_EQ(store->ResultPlane(1), nullptr);
}

TEST(CreateFrameStore, RefusesOtherDepths) {
  for (int32_t depth : {0, 1, 12, 32, -8}) {
    std::unique_ptr<CFrameStoreBase> store = MakeStore<uint8_t>(ARGB);
    EXPECT_EQ(CreateFrameStore(depth, ARGB, 1, &store), kKxErrOutOfMemory) << depth;
    EXPECT_EQ(store, nullptr) << depth;
  }
  EXPECT_EQ(CreateFrameStore(8, ARGB, 1, nullptr), kKxErrInternal);
}

// Attaches a 2 x 2 frame of T and checks the constants of its depth.
template <typename T>
void ExpectDepthConstants(int32_t bits, int32_t half, int32_t significant, int32_t max) {
  HostFrame<T> frame(2, 2, 8, false, 0);
  CFrameStore<T> store(ARGB, 1);
  EXPECT_EQ(store.BitsPerChannel(), 8);  // before any frame is bound
  ASSERT_EQ(store.Attach(&frame.world), kKxErrNone);
  EXPECT_EQ(store.PlaneCount(), 4);
  EXPECT_EQ(store.BitsPerChannel(), bits);
  EXPECT_EQ(store.HalfValue(), half);
  EXPECT_EQ(store.SignificantBits(), significant);
  EXPECT_EQ(store.MaxValue(), max);
}

TEST(FrameStoreAttach, SetsTheDepthsConstants) {
  ExpectDepthConstants<unsigned char>(8, 128, 8, 255);
  ExpectDepthConstants<unsigned short>(16, 16384, 15, 32768);
}

// A failed Attach leaves the store unbound and without buffers, so a later
// Load or Store cannot reach the old planes.
TEST(FrameStoreAttach, FailureLeavesNoBuffers) {
  HostFrame<uint8_t> narrow(2, 2, 8, false, 1);
  HostFrame<uint16_t> deep(2, 2, 8, false, 1);
  auto store = MakeStore<uint8_t>(ARGB);
  ASSERT_EQ(store->Attach(&narrow.world), kKxErrNone);
  EXPECT_EQ(store->Attach(nullptr), kKxErrInternal);
  EXPECT_EQ(store->SourcePlanes(), nullptr);
  EXPECT_EQ(store->PlaneCount(), 0);
  EXPECT_EQ(store->Load(), kKxErrInternal);
  EXPECT_EQ(store->Store(&narrow.world), kKxErrInternal);
  // A 16-bit frame in an 8-bit store (and the reverse) would be read with
  // the wrong sample size.
  EXPECT_EQ(store->Attach(&deep.world), kKxErrInternal);
  EXPECT_EQ(store->SourcePlanes(), nullptr);
  auto store16 = MakeStore<uint16_t>(ARGB);
  EXPECT_EQ(store16->Attach(&narrow.world), kKxErrInternal);
  EXPECT_EQ(store16->SourcePlanes(), nullptr);
}

// A store attached again to a frame of the same size keeps its planes
// (what a long-lived store relies on to allocate once), a different size
// gets new ones, and either way Load fills them from the new frame.
TEST(FrameStoreAttach, SameSizeKeepsThePlanes) {
  HostFrame<uint8_t> first(3, 2, 12, false, 10);
  HostFrame<uint8_t> second(3, 2, 16, true, 20);
  HostFrame<uint8_t> larger(5, 2, 20, false, 30);
  auto store = MakeStore<uint8_t>(BGRA);
  ASSERT_EQ(store->Attach(&first.world), kKxErrNone);
  ASSERT_EQ(store->Load(), kKxErrNone);
  void* planes = store->SourcePlanes();
  ASSERT_EQ(store->Attach(&second.world), kKxErrNone);
  EXPECT_EQ(store->SourcePlanes(), planes);
  ASSERT_EQ(store->Load(), kKxErrNone);
  EXPECT_EQ(Plane<uint8_t>(*store, 3)[5], 20);
  ASSERT_EQ(store->Attach(&larger.world), kKxErrNone);
  ASSERT_EQ(store->Load(), kKxErrNone);
  EXPECT_EQ(Plane<uint8_t>(*store, 1)[9], 30);
}

// An owner that keeps its store keeps it (and, with frames of one size, its
// planes) while depth, layout and mode stay; any change gives a new store.
TEST(ReuseFrameStore, KeepsAMatchingStoreOnly) {
  std::unique_ptr<CFrameStoreBase> store;
  ASSERT_EQ(ReuseFrameStore(8, BGRA, 1, &store), kKxErrNone);
  ASSERT_NE(store, nullptr);
  HostFrame<uint8_t> frame(3, 2, 12, false, 10);
  ASSERT_EQ(store->Attach(&frame.world), kKxErrNone);
  const CFrameStoreBase* kept = store.get();
  void* planes = store->SourcePlanes();

  ASSERT_EQ(ReuseFrameStore(8, BGRA, 1, &store), kKxErrNone);
  EXPECT_EQ(store.get(), kept);
  ASSERT_EQ(store->Attach(&frame.world), kKxErrNone);
  EXPECT_EQ(store->SourcePlanes(), planes);

  // A new store is unbound; the old one was attached.
  for (auto [depth, layout, inPlace] :
       {std::tuple{16, BGRA, 1}, std::tuple{8, ARGB, 1}, std::tuple{8, BGRA, 0}}) {
    std::unique_ptr<CFrameStoreBase> other;
    ASSERT_EQ(ReuseFrameStore(8, BGRA, 1, &other), kKxErrNone);
    ASSERT_EQ(other->Attach(&frame.world), kKxErrNone);
    ASSERT_EQ(ReuseFrameStore(depth, layout, inPlace, &other), kKxErrNone);
    EXPECT_EQ(other->PlaneCount(), 0) << depth << " " << layout << " " << inPlace;
    if (depth == 16) {
      EXPECT_NE(dynamic_cast<CFrameStore<unsigned short>*>(other.get()), nullptr);
    } else {
      auto* typed = dynamic_cast<CFrameStore<unsigned char>*>(other.get());
      ASSERT_NE(typed, nullptr);
      EXPECT_EQ(typed->Layout(), layout);
      EXPECT_EQ(typed->InPlace(), inPlace);
    }
  }
  EXPECT_EQ(ReuseFrameStore(12, BGRA, 1, &store), kKxErrOutOfMemory);
  EXPECT_EQ(store, nullptr);
  EXPECT_EQ(ReuseFrameStore(8, BGRA, 1, nullptr), kKxErrInternal);
}

// The same four bytes land in different planes in the two hosts, and go back
// where they came from.
TEST(FrameStoreLoad, ByteOrderOfEachHost) {
  struct Case {
    PixelLayout layout;
    uint8_t alpha, red, green, blue;
  };
  for (const Case& c : {Case{BGRA, 40, 30, 20, 10}, Case{ARGB, 10, 20, 30, 40}}) {
    HostFrame<uint8_t> in(1, 1, 4, false, 0), out(1, 1, 4, false, 0);
    const uint8_t bytes[4] = {10, 20, 30, 40};
    std::memcpy(in.world.data, bytes, 4);
    auto store = MakeStore<uint8_t>(c.layout);
    ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
    ASSERT_EQ(store->Load(), kKxErrNone);
    EXPECT_EQ(Plane<uint8_t>(*store, kAlphaPlane)[0], c.alpha);
    EXPECT_EQ(Plane<uint8_t>(*store, kRedPlane)[0], c.red);
    EXPECT_EQ(Plane<uint8_t>(*store, kGreenPlane)[0], c.green);
    EXPECT_EQ(Plane<uint8_t>(*store, kBluePlane)[0], c.blue);
    ASSERT_EQ(store->Store(&out.world), kKxErrNone);
    EXPECT_EQ(std::memcmp(out.world.data, bytes, 4), 0);
  }
}

struct RoundTripCase {
  const char* name;    // what the frame looks like
  PixelLayout layout;  // host channel order
  int32_t width, height;
  int32_t padSamples;  // extra samples at the end of each row
  bool bottomUp;       // negative row bytes
};

class FrameStoreRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  // Loads a patterned frame, checks every plane sample, stores it into a
  // padded output and checks the pixels came back and the padding did not.
  template <typename T>
  void Run(T pad, T top) {
    const RoundTripCase& c = GetParam();
    const int32_t rowSamples = 4 * c.width + c.padSamples;
    HostFrame<T> in(c.width, c.height, rowSamples, c.bottomUp, pad);
    HostFrame<T> out(c.width, c.height, rowSamples, c.bottomUp, pad);
    auto value = [&](int32_t x, int32_t y, int ch) {
      return static_cast<T>((x == 0 && y == 0) ? top : (37 * x + 101 * y + 53 * ch) % 250);
    };
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        for (int ch = 0; ch < 4; ++ch) in.At(x, y, ch) = value(x, y, ch);

    auto store = MakeStore<T>(c.layout);
    ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
    ASSERT_EQ(store->Load(), kKxErrNone);
    const int* planeOf = c.layout == ARGB ? kArgbPlanes : kBgraPlanes;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        for (int ch = 0; ch < 4; ++ch)
          ASSERT_EQ(Plane<T>(*store, planeOf[ch])[y * c.width + x], value(x, y, ch))
              << x << "," << y << " channel " << ch;

    ASSERT_EQ(store->Store(&out.world), kKxErrNone);
    EXPECT_EQ(out.pixels, in.pixels);  // pixels equal, padding still `pad` in both
  }
  static constexpr int kArgbPlanes[4] = {0, 1, 2, 3};
  static constexpr int kBgraPlanes[4] = {3, 2, 1, 0};
};

TEST_P(FrameStoreRoundTrip, EightBit) {
  Run<uint8_t>(kPad8, 255);
}
TEST_P(FrameStoreRoundTrip, SixteenBit) {
  Run<uint16_t>(kPad16, 32768);
}

INSTANTIATE_TEST_SUITE_P(, FrameStoreRoundTrip,
                         ::testing::Values(RoundTripCase{"argbTight", ARGB, 5, 3, 0, false},
                                           RoundTripCase{"bgraTight", BGRA, 5, 3, 0, false},
                                           RoundTripCase{"argbPadded", ARGB, 3, 4, 6, false},
                                           RoundTripCase{"bgraPadded", BGRA, 3, 4, 6, false},
                                           RoundTripCase{"argbBottomUp", ARGB, 4, 3, 2, true},
                                           RoundTripCase{"bgraBottomUp", BGRA, 4, 3, 2, true},
                                           RoundTripCase{"onePixel", BGRA, 1, 1, 0, false}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return info.param.name;
                         });

// A frame of no rows loads and stores nothing and succeeds.
TEST(FrameStore, EmptyFrameLoadsAndStoresNothing) {
  for (int32_t height : {0, -3}) {
    HostFrame<uint8_t> in(3, height, 12, false, 1), out(3, height, 12, false, kPad8);
    in.world.data = nullptr;
    out.world.data = nullptr;
    auto store = MakeStore<uint8_t>(BGRA);
    ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
    EXPECT_EQ(store->Load(), kKxErrNone);
    EXPECT_EQ(store->Store(&out.world), kKxErrNone);
  }
}

// The analysis reads the planes as the store describes them: without row
// padding (whatever the host frame's), at the store's depth, the clips and
// snap flag left to the caller.
template <typename T>
void ExpectDescription(int32_t width, int32_t height, int32_t rowSamples) {
  HostFrame<T> frame(width, height, rowSamples, true, 0);
  auto store = MakeStore<T>(BGRA);
  AnalysisSettings settings{};
  settings.blackClip = 11;
  settings.whiteClip = 22;
  settings.snapNeutral = 1;
  store->DescribeFrame(&settings);  // unbound: no rows, no planes
  EXPECT_EQ(settings.width, 0);
  EXPECT_EQ(settings.height, 0);
  EXPECT_EQ(settings.data, nullptr);
  ASSERT_EQ(store->Attach(&frame.world), kKxErrNone);
  store->DescribeFrame(&settings);
  EXPECT_EQ(settings.height, height);
  EXPECT_EQ(settings.width, width);
  EXPECT_EQ(settings.channelCount, 3);
  EXPECT_EQ(settings.planeRowBytes, width * static_cast<int32_t>(sizeof(T)));
  EXPECT_EQ(settings.bitsPerSample, 8 * static_cast<int32_t>(sizeof(T)));
  EXPECT_EQ(settings.data, store->SourcePlanes());
  EXPECT_EQ(settings.blackClip, 11);
  EXPECT_EQ(settings.whiteClip, 22);
  EXPECT_EQ(settings.snapNeutral, 1);
}

TEST(FrameStore, DescribesItsPlanesToTheAnalysis) {
  ExpectDescription<uint8_t>(3, 2, 16);
  ExpectDescription<uint16_t>(5, 4, 24);
}

TEST(FrameStore, InPlaceResultIsTheSourceBuffer) {
  HostFrame<uint8_t> in(2, 2, 8, false, 0);
  auto store = MakeStore<uint8_t>(ARGB, 1);
  ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
  EXPECT_EQ(store->ResultPlanes(), nullptr);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(store->ResultPlane(k), store->SourcePlane(k)) << k;
  EXPECT_EQ(static_cast<uint8_t*>(store->SourcePlane(2)),
            static_cast<uint8_t*>(store->SourcePlanes()) + 2 * 4);
  EXPECT_EQ(store->SourcePlane(4), nullptr);
  EXPECT_EQ(store->SourcePlane(-1), nullptr);
}

// Not in place: colours are stored from the result buffer, alpha from the
// source planes.
TEST(FrameStore, SeparateResultsSupplyTheColours) {
  HostFrame<uint16_t> in(2, 1, 8, false, 0), out(2, 1, 8, false, 0);
  for (int32_t x = 0; x < 2; ++x)
    for (int ch = 0; ch < 4; ++ch) in.At(x, 0, ch) = static_cast<uint16_t>(100 * ch + x);
  auto store = MakeStore<uint16_t>(ARGB, 0);
  ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
  ASSERT_EQ(store->Load(), kKxErrNone);
  ASSERT_NE(store->ResultPlanes(), nullptr);
  EXPECT_EQ(store->ResultPlane(0), store->ResultPlanes());
  EXPECT_NE(store->ResultPlane(1), store->SourcePlane(1));
  for (int k = 1; k < 4; ++k)
    for (int x = 0; x < 2; ++x)
      static_cast<uint16_t*>(store->ResultPlane(k))[x] = static_cast<uint16_t>(9000 + 10 * k + x);
  ASSERT_EQ(store->Store(&out.world), kKxErrNone);
  for (int32_t x = 0; x < 2; ++x) {
    EXPECT_EQ(out.At(x, 0, 0), x);  // alpha from the source planes
    for (int ch = 1; ch < 4; ++ch) EXPECT_EQ(out.At(x, 0, ch), 9000 + 10 * ch + x);
  }
}

// Store refuses an output it cannot fill exactly, before writing anything.
TEST(FrameStoreStore, RefusesAnOutputThatDoesNotMatch) {
  HostFrame<uint8_t> in(3, 2, 12, false, 5);
  auto store = MakeStore<uint8_t>(ARGB);
  ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
  ASSERT_EQ(store->Load(), kKxErrNone);
  EXPECT_EQ(store->Store(nullptr), kKxErrInternal);
  struct Shape {
    int32_t width, height;
  };
  for (const Shape& s : {Shape{4, 2}, Shape{3, 3}, Shape{2, 2}, Shape{3, 1}}) {
    HostFrame<uint8_t> out(s.width, s.height, 4 * s.width, false, kPad8);
    EXPECT_EQ(store->Store(&out.world), kKxErrInternal) << s.width << "x" << s.height;
    for (uint8_t b : out.pixels) ASSERT_EQ(b, kPad8);
  }
  HostFrame<uint16_t> deep(3, 2, 12, false, kPad16);
  EXPECT_EQ(store->Store(&deep.world), kKxErrInternal);
  for (uint16_t s : deep.pixels) ASSERT_EQ(s, kPad16);
  HostFrame<uint8_t> noPixels(3, 2, 12, false, 0);
  noPixels.world.data = nullptr;
  EXPECT_EQ(store->Store(&noPixels.world), kKxErrInternal);
}

TEST(FrameStore, UnknownLayoutIsRefused) {
  HostFrame<uint8_t> in(2, 2, 8, false, 3), out(2, 2, 8, false, kPad8);
  std::unique_ptr<CFrameStoreBase> store;
  ASSERT_EQ(CreateFrameStore(8, static_cast<PixelLayout>(2), 1, &store), kKxErrNone);
  ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
  EXPECT_EQ(store->Load(), kKxErrInternal);
  EXPECT_EQ(store->Store(&out.world), kKxErrInternal);
  for (uint8_t b : out.pixels) ASSERT_EQ(b, kPad8);
}

TEST(FrameStoreLoad, RefusesAFrameThatChangedOrHasNoPixels) {
  HostFrame<uint8_t> in(3, 2, 12, false, 5);
  auto store = MakeStore<uint8_t>(ARGB);
  EXPECT_EQ(store->Load(), kKxErrInternal);  // nothing bound yet
  ASSERT_EQ(store->Attach(&in.world), kKxErrNone);
  in.world.width = 4;  // grown after the planes were sized
  EXPECT_EQ(store->Load(), kKxErrInternal);
  in.world.width = 3;
  in.world.data = nullptr;
  EXPECT_EQ(store->Load(), kKxErrInternal);
}

}  // namespace
}  // namespace autocolor
