// The element in GStreamer's check harness: GStreamer started once with
// only the element built here on its plug-in path, frames of a clip as
// buffers of any packed RGB format and back, and the harness's bus.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostkit/frames.h"

namespace autocolor_test {

// GStreamer with the element of this build and no other plug-in, in a
// registry of the test's own (scanned in this process, which a plug-in
// built with sanitizers needs).
inline void StartGStreamer() {
  static const bool started = [] {
    setenv("GST_PLUGIN_PATH_1_0", GST_PLUGIN_DIR, 1);
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    setenv("GST_REGISTRY_1_0", GST_TEST_REGISTRY, 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)started;
}

constexpr GstClockTime kFrameTime = GST_SECOND / 25;  // the clips' rate, 25 frames a second

inline std::string CapsOf(const char* format, int32_t width, int32_t height,
                          const char* rate = "25/1") {
  return std::string("video/x-raw,format=") + format + ",width=" + std::to_string(width) +
         ",height=" + std::to_string(height) + ",framerate=" + rate;
}

// A frame as a file holds it (16-bit samples 0..65535) from the host's
// samples the tests render (0..32768), and back for the colours.
inline uint16_t FileSample(int bits, uint16_t host) {
  return bits == 16 ? hostkit::HostToFile16(host) : host;
}

inline GstVideoInfo InfoOf(const char* format, int32_t width, int32_t height) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, gst_video_format_from_string(format), guint(width),
                            guint(height));
  return info;
}

// Writes sample `value` of component `c` at `p`, in the format's byte order.
inline void PutSample(const GstVideoFormatInfo* f, uint8_t* p, uint16_t value) {
  if (GST_VIDEO_FORMAT_INFO_DEPTH(f, 0) == 8) {
    *p = uint8_t(value);
  } else if (GST_VIDEO_FORMAT_INFO_IS_LE(f)) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
  } else {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
  }
}

inline uint16_t GetSample(const GstVideoFormatInfo* f, const uint8_t* p) {
  if (GST_VIDEO_FORMAT_INFO_DEPTH(f, 0) == 8) return *p;
  return GST_VIDEO_FORMAT_INFO_IS_LE(f) ? uint16_t(p[1] << 8 | p[0]) : uint16_t(p[0] << 8 | p[1]);
}

// The components a format stores, in GStreamer's numbering (R, G, B, A).
inline int ComponentsOf(const GstVideoFormatInfo* f) {
  return GST_VIDEO_FORMAT_INFO_HAS_ALPHA(f) ? 4 : 3;
}

// `image` (host samples) as a buffer of `format` at frame `index` of the
// clip, with its time stamps and offset; padding bytes hold 0x3C.
inline GstBuffer* BufferOf(const hostkit::RgbaImage& image, const char* format, int32_t index) {
  const GstVideoInfo info = InfoOf(format, image.width, image.height);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  memset(map.data, 0x3C, map.size);
  const GstVideoFormatInfo* f = info.finfo;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      uint8_t* pixel = map.data + size_t(y) * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) +
                       size_t(x) * GST_VIDEO_FORMAT_INFO_PSTRIDE(f, 0);
      for (int c = 0; c < ComponentsOf(f); ++c)
        PutSample(f, pixel + GST_VIDEO_FORMAT_INFO_POFFSET(f, c),
                  FileSample(image.bits, image.Get(x, y, c)));
    }
  gst_buffer_unmap(buffer, &map);
  GST_BUFFER_PTS(buffer) = GstClockTime(index) * kFrameTime;
  GST_BUFFER_DURATION(buffer) = kFrameTime;
  GST_BUFFER_OFFSET(buffer) = guint64(index);
  return buffer;
}

// A buffer of `format` as host samples: colours from the file's, and alpha
// as the host's range takes it (opaque where the format has none).
inline hostkit::RgbaImage ImageOf(GstBuffer* buffer, const char* format, int32_t width,
                                  int32_t height) {
  const GstVideoInfo info = InfoOf(format, width, height);
  const GstVideoFormatInfo* f = info.finfo;
  const int bits = GST_VIDEO_FORMAT_INFO_DEPTH(f, 0);
  hostkit::RgbaImage image = hostkit::RgbaImage::Make(width, height, bits);
  GstMapInfo map;
  EXPECT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
  EXPECT_EQ(map.size, GST_VIDEO_INFO_SIZE(&info));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = map.data + size_t(y) * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) +
                             size_t(x) * GST_VIDEO_FORMAT_INFO_PSTRIDE(f, 0);
      for (int c = 0; c < 4; ++c) {
        const uint16_t v = c < ComponentsOf(f)
                               ? GetSample(f, pixel + GST_VIDEO_FORMAT_INFO_POFFSET(f, c))
                               : uint16_t(bits == 16 ? 65535 : 255);
        image.Set(x, y, c, bits == 16 ? hostkit::FileToHost16(v) : v);
      }
    }
  gst_buffer_unmap(buffer, &map);
  return image;
}

// A harness around one autocolor with a bus to read its messages.
struct Harness {
  GstHarness* h = nullptr;
  GstBus* bus = nullptr;

  explicit Harness(const std::string& caps) {
    StartGStreamer();
    h = gst_harness_new("autocolor");
    bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    gst_harness_set_src_caps_str(h, caps.c_str());
  }
  ~Harness() {
    gst_harness_teardown(h);
    gst_object_unref(bus);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Every buffer the element has pushed so far, as host images.
  std::vector<hostkit::RgbaImage> Take(const char* format, int32_t width, int32_t height,
                                       std::vector<GstBuffer*>* kept = nullptr) {
    std::vector<hostkit::RgbaImage> out;
    while (GstBuffer* b = gst_harness_try_pull(h)) {
      out.push_back(ImageOf(b, format, width, height));
      if (kept)
        kept->push_back(b);
      else
        gst_buffer_unref(b);
    }
    return out;
  }

  // The messages of `type` posted so far, their count.
  int Messages(GstMessageType type, std::string* text = nullptr) {
    int count = 0;
    while (GstMessage* m = gst_bus_pop_filtered(bus, type)) {
      ++count;
      if (text && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(m, &error, &debug);
        *text += std::string(error->message) + ": " + (debug ? debug : "") + "\n";
        g_error_free(error);
        g_free(debug);
      }
      gst_message_unref(m);
    }
    return count;
  }
};

}  // namespace autocolor_test
