// MLT's RGBA images into the host's frames and back: channel order, the
// 16-bit range the tool's files cross by, and nothing lost on the way.
#include "image_pixels.h"

#include <gtest/gtest.h>

#include <vector>

namespace autocolor::mlt {
namespace {

template <typename Sample>
class ImagePixelsTest : public ::testing::Test {};
using SampleTypes = ::testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(ImagePixelsTest, SampleTypes);

// Every value a sample can take, spread over a 3 x 2 image.
template <typename Sample>
std::vector<Sample> Ramp(int pixels) {
  std::vector<Sample> image(size_t(pixels) * 4);
  const uint32_t top = sizeof(Sample) == 1 ? 255 : 65535;
  for (size_t i = 0; i < image.size(); ++i) image[i] = Sample(i * 2654435761u % (top + 1));
  image[0] = 0;
  image[1] = Sample(top);
  return image;
}

TYPED_TEST(ImagePixelsTest, ChannelsLandInTheCompositingHostsOrder) {
  using Sample = TypeParam;
  const std::vector<Sample> image = Ramp<Sample>(6);
  const hostkit::HostFrame frame = HostFrameOf(image.data(), 3, 2);
  const hostkit::RgbaImage rgba = frame.ToRgba();
  ASSERT_EQ(rgba.bits, int(sizeof(Sample) * 8));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) {
        const Sample in = image[(size_t(y) * 3 + size_t(x)) * 4 + size_t(c)];
        const uint16_t expected = sizeof(Sample) == 1 ? in : hostkit::FileToHost16(in);
        EXPECT_EQ(rgba.Get(x, y, c), expected) << x << "," << y << " channel " << c;
      }
}

TYPED_TEST(ImagePixelsTest, AHostFrameGoesBackAsTheToolWritesIt) {
  using Sample = TypeParam;
  const std::vector<Sample> image = Ramp<Sample>(6);
  const hostkit::HostFrame frame = HostFrameOf(image.data(), 3, 2);
  std::vector<Sample> back(image.size());
  StoreImage(*frame.world(), back.data());
  for (size_t i = 0; i < image.size(); ++i) {
    const Sample expected =
        sizeof(Sample) == 1 ? image[i] : hostkit::HostToFile16(hostkit::FileToHost16(image[i]));
    EXPECT_EQ(back[i], expected) << "sample " << i;
  }
}

}  // namespace
}  // namespace autocolor::mlt
