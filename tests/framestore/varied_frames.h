// Varied interleaved host frames for the tests that hold the optimised
// per-frame paths against straightforward references: every size class the
// loops treat differently (one pixel, odd widths that leave a tail after
// any unrolled or vectorised part, one row, several rows), row padding and
// bottom-up rows, and contents that stress different things (noise over the
// whole range, smooth picture with grain, one flat colour, long runs of one
// pixel that hit the same counters again and again, and at 16 bits samples
// above full intensity).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framestore/frame_store.h"
#include "kx_records.h"

namespace autocolor::testing {

enum class Content { kNoise, kPicture, kFlat, kRuns, kOutOfRange };

inline const char* ContentName(Content c) {
  switch (c) {
    case Content::kNoise:
      return "noise";
    case Content::kPicture:
      return "picture";
    case Content::kFlat:
      return "flat";
    case Content::kRuns:
      return "runs";
    case Content::kOutOfRange:
      return "out-of-range";
  }
  return "?";
}

// One frame shape of the table.
struct FrameShape {
  int32_t width;
  int32_t height;
  int32_t paddingSamples;  // extra samples at the end of each row
  bool bottomUp;           // rows stored last first, negative row bytes
};

inline const std::vector<FrameShape>& VariedShapes() {
  static const std::vector<FrameShape> shapes = {
      {1, 1, 0, false},   {2, 2, 0, false},   {3, 1, 4, false},   {7, 3, 0, true},
      {16, 4, 0, false},  {33, 5, 12, false}, {64, 2, 0, true},   {255, 3, 3, false},
      {257, 7, 0, false}, {1000, 4, 8, true}, {1920, 3, 0, false}};
  return shapes;
}

inline const std::vector<Content>& VariedContents() {
  static const std::vector<Content> contents = {Content::kNoise, Content::kPicture, Content::kFlat,
                                                Content::kRuns, Content::kOutOfRange};
  return contents;
}

// An interleaved frame of sample type T (uint8_t or uint16_t) as a host
// hands it over: four samples per pixel in memory order, rows padded and
// possibly bottom-up.
template <typename T>
struct InterleavedFrame {
  InterleavedFrame(const FrameShape& shape, Content content, uint32_t seed)
      : rowSamples(4 * shape.width + shape.paddingSamples),
        pixels(static_cast<size_t>(rowSamples) * shape.height, static_cast<T>(0xA5A5)) {
    world.flags = sizeof(T) == 2 ? kKxWorldFlagDeep : 0;
    const int32_t rowBytes = rowSamples * static_cast<int32_t>(sizeof(T));
    world.rowBytes = shape.bottomUp ? -rowBytes : rowBytes;
    world.data =
        pixels.data() + (shape.bottomUp ? static_cast<size_t>(shape.height - 1) * rowSamples : 0);
    world.width = shape.width;
    world.height = shape.height;
    Fill(content, seed);
  }

  // Sample c (memory order) of pixel (x, y).
  T& At(int32_t x, int32_t y, int c) {
    return static_cast<T*>(
        world.data)[static_cast<ptrdiff_t>(y) * (world.rowBytes / static_cast<int>(sizeof(T))) +
                    4 * x + c];
  }

  int32_t rowSamples;     // samples from one row to the next, padding included
  std::vector<T> pixels;  // the frame's memory, padding included
  World world{};          // the host record pointing into pixels

 private:
  static constexpr int kFull = sizeof(T) == 2 ? 32768 : 255;

  void Fill(Content content, uint32_t seed) {
    uint32_t state = seed * 2654435761u + 17u;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return state >> 8;
    };
    const int32_t w = world.width, h = world.height;
    uint32_t run = 0, runLeft = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
          uint32_t v = 0;
          switch (content) {
            case Content::kNoise:
              v = next() % (kFull + 1);
              break;
            case Content::kPicture: {
              const int ramp = (x * 37 + y * 11 + c * 50) % (kFull + 1);
              const int grain = static_cast<int>(next() % 9) - 4;
              const int scaled = ramp * 3 / 4 + kFull / 10 + grain * (kFull / 255);
              v = static_cast<uint32_t>(scaled < 0 ? 0 : scaled > kFull ? kFull : scaled);
              break;
            }
            case Content::kFlat:
              v = static_cast<uint32_t>(kFull / (c + 2));
              break;
            case Content::kRuns:
              if (c == 0 && runLeft == 0) {
                run = next();
                runLeft = 1 + next() % 40;
              }
              v = ((run >> (c * 6)) * 97u) % (kFull + 1);
              if (c == 3) --runLeft;
              break;
            case Content::kOutOfRange:
              v = sizeof(T) == 2 ? next() % 65536 : next() % 256;
              break;
          }
          At(x, y, c) = static_cast<T>(v);
        }
      }
    }
  }
};

// Calls visit(shape, frame, layout) for every varied shape and content in
// both layouts, each under a trace that names it; frame seeds count up from
// `seed`.
template <typename T, typename Visit>
void ForEachVariedFrame(uint32_t seed, Visit visit) {
  for (const FrameShape& shape : VariedShapes())
    for (Content content : VariedContents())
      for (PixelLayout layout : {ARGB, BGRA}) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " pad " +
                     std::to_string(shape.paddingSamples) + (shape.bottomUp ? " bottom-up " : " ") +
                     ContentName(content) + (layout == ARGB ? " ARGB" : " BGRA"));
        InterleavedFrame<T> frame(shape, content, seed++);
        visit(shape, frame, layout);
      }
}

}  // namespace autocolor::testing
