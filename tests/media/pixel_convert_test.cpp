// The fixed conversion between file samples and host samples.
#include "media/pixel_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace autocolor::media {
namespace {

// Every 16-bit host sample survives a trip through a 16-bit file, and every
// file sample lands where the documented formula puts it.
TEST(PixelConvertTest, SixteenBitSamplesFollowTheFixedRule) {
  const int32_t n = 65536;
  std::vector<uint16_t> file(size_t(n) * 4);
  for (int32_t v = 0; v < n; ++v)
    for (int c = 0; c < 4; ++c) file[size_t(v) * 4 + size_t(c)] = uint16_t(v);
  hostkit::RgbaImage host = hostkit::RgbaImage::Make(n, 1, 16);
  FileToHost(file.data(), ChannelLayout::Rgb(true), &host);
  for (int32_t v = 0; v < n; ++v)
    ASSERT_EQ(host.Get(v, 0, 0), uint16_t((uint32_t(v) * 32768u + 32767u) / 65535u)) << v;
  EXPECT_EQ(host.Get(65535, 0, 3), hostkit::kHostMax16);

  hostkit::RgbaImage all = hostkit::RgbaImage::Make(32769, 1, 16);
  for (int32_t s = 0; s <= 32768; ++s)
    for (int c = 0; c < 4; ++c) all.Set(s, 0, c, uint16_t(s));
  std::vector<uint16_t> back(size_t(all.width) * 3);
  HostToFile(all, 3, back.data());
  hostkit::RgbaImage again = hostkit::RgbaImage::Make(all.width, 1, 16);
  FileToHost(back.data(), ChannelLayout::Rgb(false), &again);
  for (int32_t s = 0; s <= 32768; ++s) {
    ASSERT_EQ(back[size_t(s) * 3], uint16_t((uint32_t(s) * 65535u + 16384u) / 32768u)) << s;
    ASSERT_EQ(again.Get(s, 0, 1), s) << s;
  }
}

TEST(PixelConvertTest, GreyFillsColourAndMissingAlphaIsOpaque) {
  const uint8_t grey[2] = {7, 200};
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(2, 1, 8);
  FileToHost(grey, ChannelLayout{1, -1, true}, &image);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(image.Get(1, 0, c), 200);
  EXPECT_EQ(image.Get(0, 0, 3), 255);
  const uint8_t greyAlpha[4] = {10, 20, 30, 40};
  FileToHost(greyAlpha, ChannelLayout{2, 1, true}, &image);
  EXPECT_EQ(image.Get(1, 0, 2), 30);
  EXPECT_EQ(image.Get(1, 0, 3), 40);
}

// --depth: 8-bit files widen to 16 bits and come back unchanged; 16-bit
// files narrow to 8 bits with rounding.
TEST(PixelConvertTest, DepthChangesRoundTheDocumentedWay) {
  std::vector<uint8_t> eight(256 * 4);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 4; ++c) eight[size_t(v) * 4 + size_t(c)] = uint8_t(v);
  hostkit::RgbaImage wide = hostkit::RgbaImage::Make(256, 1, 16);
  FileToHost(eight.data(), ChannelLayout::Rgb(true), &wide);
  std::vector<uint8_t> back(256 * 4);
  HostToFile(wide, 4, back.data());
  EXPECT_EQ(back, eight);
  EXPECT_EQ(wide.Get(255, 0, 0), hostkit::kHostMax16);

  const uint16_t sixteen[4] = {128, 129, 65535, 32896};
  hostkit::RgbaImage narrow = hostkit::RgbaImage::Make(1, 1, 8);
  FileToHost(sixteen, ChannelLayout::Rgb(true), &narrow);
  EXPECT_EQ(narrow.Get(0, 0, 0), 0);  // 128 * 255 / 65535 = 0.498
  EXPECT_EQ(narrow.Get(0, 0, 1), 1);  // 129 * 255 / 65535 = 0.502
  EXPECT_EQ(narrow.Get(0, 0, 2), 255);
  EXPECT_EQ(narrow.Get(0, 0, 3), 128);
}

// Into and out of a host frame in each host's order (and RGBA), both
// depths, rows padded: every sample lands where the order puts it, and
// comes back as the fixed rule has it.
TEST(PixelConvertTest, HostFramesInEitherOrderRoundTrip) {
  const int32_t width = 13, height = 3;
  for (int bits : {8, 16})
    for (hostkit::PixelOrder order : {hostkit::PixelOrder::kArgb, hostkit::PixelOrder::kBgra})
      for (bool alpha : {true, false}) {
        const std::string what = std::to_string(bits) + " bits" + (alpha ? " RGBA" : " RGB");
        const int channels = alpha ? 4 : 3;
        std::vector<uint16_t> file16(size_t(width * height * channels));
        std::vector<uint8_t> file8(file16.size());
        for (size_t i = 0; i < file16.size(); ++i) {
          file16[i] = uint16_t(i * 977 % 65536);
          file8[i] = uint8_t(i * 37 % 256);
        }
        hostkit::HostFrame frame(width, height, bits, order, 12);
        const HostPixels pixels = HostPixels::Of(frame);
        if (bits == 16)
          FileToHost(file16.data(), ChannelLayout::Rgb(alpha), pixels);
        else
          FileToHost(file8.data(), ChannelLayout::Rgb(alpha), pixels);
        const hostkit::RgbaImage rgba = frame.ToRgba();
        for (int32_t i = 0; i < width * height; ++i)
          for (int c = 0; c < 4; ++c) {
            const size_t at = size_t(i) * size_t(channels) + size_t(c);
            const uint16_t opaque = bits == 16 ? hostkit::kHostMax16 : hostkit::kHostMax8;
            const uint16_t expected = c == channels ? opaque
                                      : bits == 16  ? hostkit::FileToHost16(file16[at])
                                                    : file8[at];
            ASSERT_EQ(rgba.Get(i % width, i / width, c), expected) << what << ", sample " << at;
          }
        std::vector<uint16_t> back16(file16.size());
        std::vector<uint8_t> back8(file8.size());
        if (bits == 16) {
          HostToFile(pixels, channels, back16.data());
          for (size_t i = 0; i < back16.size(); ++i)
            ASSERT_EQ(back16[i], hostkit::HostToFile16(hostkit::FileToHost16(file16[i])))
                << what << ", sample " << i;
        } else {
          HostToFile(pixels, channels, back8.data());
          EXPECT_EQ(back8, file8) << what;
        }
        // Padding stays as it was.
        for (int32_t y = 0; y < height; ++y)
          for (int32_t k = 0; k < 12; ++k)
            ASSERT_EQ(frame.storage()[size_t(y) * size_t(frame.world()->rowBytes) +
                                      size_t(frame.world()->rowBytes - 12 + k)],
                      hostkit::HostFrame::kPaddingMarker);
      }
}

// A video's frames are converted in the host frame's own memory (swscale
// writes RGBA file samples there, and reads them back): in place, each
// depth and channel order (the hosts' two, RGBA, and any other) gives
// exactly what the conversion between two buffers gives.
TEST(PixelConvertTest, InPlaceConversionsEqualTheConversionsBetweenBuffers) {
  const int32_t width = 13, height = 3;
  const int orders[][4] = {{1, 2, 3, 0}, {2, 1, 0, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}};
  for (int bits : {8, 16}) {
    for (const auto& position : orders) {
      const size_t bytes = size_t(width) * height * 4 * size_t(bits / 8);
      // Buffers of 16-bit samples, for the alignment frames have.
      std::vector<uint16_t> file(bytes / 2), expected(bytes / 2), frame(bytes / 2);
      for (size_t i = 0; i < bytes; ++i)
        reinterpret_cast<uint8_t*>(file.data())[i] = uint8_t(i * 131 % 251);
      const auto view = [&](std::vector<uint16_t>& buffer) {
        HostPixels p;
        p.data = reinterpret_cast<uint8_t*>(buffer.data());
        p.width = width;
        p.height = height;
        p.bits = bits;
        p.rowBytes = ptrdiff_t(width) * 4 * (bits / 8);
        for (int c = 0; c < 4; ++c) p.position[c] = position[c];
        return p;
      };
      if (bits == 16)
        FileToHost(file.data(), ChannelLayout::Rgb(true), view(expected));
      else
        FileToHost(reinterpret_cast<const uint8_t*>(file.data()), ChannelLayout::Rgb(true),
                   view(expected));
      frame = file;
      FileToHostInPlace(view(frame));
      ASSERT_EQ(frame, expected) << bits << " bits in, order " << position[0] << position[1];
      std::vector<uint16_t> back(bytes / 2);
      if (bits == 16)
        HostToFile(view(expected), 4, back.data());
      else
        HostToFile(view(expected), 4, reinterpret_cast<uint8_t*>(back.data()));
      HostToFileInPlace(view(frame));
      EXPECT_EQ(frame, back) << bits << " bits out, order " << position[0] << position[1];
    }
  }
}

}  // namespace
}  // namespace autocolor::media
