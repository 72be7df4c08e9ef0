/*
 * Thin helpers over OpenImageIO that trim its error text, work out sample depth and convert whole
 * frames.
 */
#include "media/image/oiio_support.h"

#include <cstdio>

namespace autocolor::media {

std::string FirstLine(std::string text) {
  const size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  return text;
}

std::string OiioError(const std::string& fallback) {
  // Fetching the error also clears it, so a repeat call returns the fallback unless something
  // failed in between.
  const std::string e = FirstLine(oiio::geterror());
  return e.empty() ? fallback : e;
}

int FileBitsOf(const oiio::ImageSpec& spec) {
  if (spec.format.is_floating_point()) return int(spec.format.size()) * 8;
  // With 16-bit samples, a stated 10 gives 10, while a missing or zero attribute gives 2 * 8 = 16.
  const int bits = spec.get_int_attribute("oiio:BitsPerSample", 0);
  return bits > 0 ? bits : int(spec.format.size()) * 8;
}

void ConvertFrame(int width, int height, int channels, oiio::TypeDesc from, const void* in,
                  oiio::TypeDesc to, void* out) {
  // AutoStride means tightly packed, so each buffer must hold width * height * channels samples of
  // its type.
  oiio::convert_image(channels, width, height, 1, in, from, oiio::AutoStride, oiio::AutoStride,
                      oiio::AutoStride, out, to, oiio::AutoStride, oiio::AutoStride,
                      oiio::AutoStride);
}

}  // namespace autocolor::media
