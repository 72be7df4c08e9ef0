// The element in GStreamer's check harness, against the frames one effect
// session renders over the same clip in order (what `autocolor apply`
// renders): latency, every frame at EOS with its own times, flushes and
// format changes without stale frames, every packed format, restarts at a
// discontinuity or a gap, events in their place, QoS, controllers, the
// causal window against the frei0r filter, and the properties.
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>

#include <memory>

#include "../adapters/adapter_test_support.h"
#include "filter_instance.h"
#include "harness_support.h"
#include "hostkit/param_definitions.h"
#include "live_clip.h"

namespace autocolor_test {
namespace {

using hostkit::RgbaImage;

// The alpha check in Formats walks a buffer pixel by pixel with no stride, so rows must have no
// padding. At this width they have none: 24 pixels take 96 bytes at four bytes each and 192 at
// eight.
constexpr int32_t kWidth = 24, kHeight = 14;
// With four frames of reach on each side, the first and last four of the 24 frames get windows cut
// short by the clip's ends, and the 16 between get whole ones.
constexpr int32_t kFrames = 24;
constexpr int32_t kCut = 11;
// 0.3 × 25 is 7.5, which counts as a window of N = 8 frames, four on each side, so frame f can
// leave only once frame f + 4 has arrived. This must change along with the value in SetSmoothing
// or the rate behind kFrameTime.
constexpr int32_t kHalf = 4;  // 0.3 s at 25 fps

// These values have to agree with Smoothed(), which the reference sessions render with.
// g_object_set reads each argument by its property's type, so smoothing must be passed as a
// double: an integer literal would be misread.
void SetSmoothing(GstHarness* h) {
  g_object_set(h->element, "smoothing", 0.3, "scene-detect", TRUE, nullptr);
}

// Pushes frames [from, to) of `clip` as buffers of `format`.
void PushFrames(GstHarness* h, const std::vector<RgbaImage>& clip, const char* format, int32_t from,
                int32_t to) {
  // The clip index is also the buffer's time index, so frame f is stamped f × 40 ms, and pushing
  // hands the buffer to the harness. A failed ASSERT returns from this helper alone, and the
  // calling test goes on.
  for (int32_t f = from; f < to; ++f)
    ASSERT_EQ(gst_harness_push(h, BufferOf(clip[size_t(f)], format, f)), GST_FLOW_OK) << f;
}

// Compares whole images in order. The size check comes first because the loop indexes both vectors
// by the length of `out`.
void ExpectFrames(const std::vector<RgbaImage>& out, const std::vector<RgbaImage>& expected,
                  const std::string& what) {
  ASSERT_EQ(out.size(), expected.size()) << what;
  for (size_t f = 0; f < out.size(); ++f)
    EXPECT_TRUE(out[f] == expected[f]) << what << ", frame " << f;
}

// Copies the half-open range [from, to), so the caller must keep from <= to <= clip.size().
std::vector<RgbaImage> Slice(const std::vector<RgbaImage>& clip, size_t from, size_t to) {
  return std::vector<RgbaImage>(clip.begin() + ptrdiff_t(from), clip.begin() + ptrdiff_t(to));
}

// Takes `a` by value and appends to that copy, so the caller's vectors stay as they were.
std::vector<RgbaImage> Concat(std::vector<RgbaImage> a, const std::vector<RgbaImage>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- Latency --------------------------------------------------------------

struct LatencyCase {
  double smoothing;
  // Spliced into the caps string as it stands, so it must be a caps fraction such as 30000/1001.
  const char* rate;
  const char* window;
  // In nanoseconds: the frames on one side of the window times the frame length. For 1 s at
  // 30000/1001 that is 15 × 1001/30000 s = 500500000.
  GstClockTime own;  // the delay the element adds
};

class Latency : public ::testing::TestWithParam<LatencyCase> {};

// The harness plays an upstream with 10 ms of latency of its own, and the query must return the
// sum. For 1 s at 30/1 the window is 30 frames, 15 on each side, so 500 ms are added and 510 ms
// expected.
TEST_P(Latency, IsHalfTheWindowAtTheCapsRateAddedToUpstreams) {
  const LatencyCase& p = GetParam();
  Harness harness(CapsOf("RGBA", kWidth, kHeight, p.rate));
  gst_harness_set_upstream_latency(harness.h, 10 * GST_MSECOND);
  // Sets the property from its text, so the test needs no enum type from the plug-in.
  gst_util_set_object_arg(G_OBJECT(harness.h->element), "window", p.window);
  g_object_set(harness.h->element, "smoothing", p.smoothing, nullptr);
  EXPECT_EQ(gst_harness_query_latency(harness.h), 10 * GST_MSECOND + p.own);
  // A new window announces the new latency.
  harness.Messages(GST_MESSAGE_LATENCY);
  // The bus was emptied just before, so only messages caused by this change are counted below. The
  // 10 s case steps down to 9 and the others go up by a second, so the value really changes in
  // each case.
  g_object_set(harness.h->element, "smoothing", p.smoothing > 5 ? p.smoothing - 1 : p.smoothing + 1,
               nullptr);
  // A causal window adds no delay whatever its length, so changing it leaves the latency at zero
  // and nothing is to be announced.
  EXPECT_EQ(harness.Messages(GST_MESSAGE_LATENCY), std::string(p.window) == "centred" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Latency,
    ::testing::Values(LatencyCase{1.0, "30/1", "centred", GST_SECOND / 2},       // 15 frames
                      LatencyCase{1.0, "30000/1001", "centred", 500500000},      // 15 frames
                      LatencyCase{0.3, "25/1", "centred", 4 * GST_SECOND / 25},  // N = 8
                      LatencyCase{0.02, "25/1", "centred", GST_SECOND / 25},     // N = 1: 1 a side
                      LatencyCase{0.0, "30/1", "centred", 0},                    // no smoothing
                      LatencyCase{10.0, "60/1", "centred", 5 * GST_SECOND},      // 300 frames
                      LatencyCase{1.0, "30/1", "causal", 0}),                    // nothing ahead
    [](const ::testing::TestParamInfo<LatencyCase>& info) {
      // Gives names such as 30cs_25_1_centred. GoogleTest takes only letters, digits and
      // underscores here, hence the slash replaced below, and the names must differ: the two cases
      // of 1 s at 30/1 are told apart by the window alone.
      std::string name = std::to_string(int(info.param.smoothing * 100)) + "cs_" + info.param.rate +
                         "_" + info.param.window;
      for (char& c : name)
        if (c == '/') c = '_';
      return name;
    });

// --- Frames -----------------------------------------------------------------

TEST(Element, HoldsHalfTheWindowAndDeliversEveryFrameAtEosWithItsOwnTimes) {
  // The reference is a single session fed the same clip in order, so the element is held to exact
  // equality with it, not to a tolerance.
  const std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, 8, true);
  const std::vector<RgbaImage> expected = OneSession(clip, Smoothed());
  Harness harness(CapsOf("RGBA", kWidth, kHeight));
  SetSmoothing(harness.h);
  std::vector<GstBuffer*> kept;
  std::vector<RgbaImage> out;
  // Pushing one frame at a time shows when each output appears, not just that it does in the end.
  for (int32_t f = 0; f < kFrames; ++f) {
    PushFrames(harness.h, clip, "RGBA", f, f + 1);
    // Take empties the harness's queue, so each call returns just the frames that left since the
    // last one, while `kept` gathers their buffers for the checks of times below.
    for (RgbaImage& image : harness.Take("RGBA", kWidth, kHeight, &kept))
      out.push_back(std::move(image));
    // Nothing is out after frames 0 to 3, one frame after frame 4, and 20 after frame 23. The last
    // four wait for EOS.
    EXPECT_EQ(int32_t(out.size()), std::max(0, f + 1 - kHalf)) << "after frame " << f;
  }
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  for (RgbaImage& image : harness.Take("RGBA", kWidth, kHeight, &kept))
    out.push_back(std::move(image));
  ExpectFrames(out, expected, "RGBA");
  ASSERT_EQ(kept.size(), size_t(kFrames));
  // Take passed the references on when it filled `kept`, so each buffer is released here once its
  // stamps are read.
  for (size_t f = 0; f < kept.size(); ++f) {
    EXPECT_EQ(GST_BUFFER_PTS(kept[f]), f * kFrameTime);
    EXPECT_EQ(GST_BUFFER_DURATION(kept[f]), kFrameTime);
    EXPECT_EQ(GST_BUFFER_OFFSET(kept[f]), f);
    gst_buffer_unref(kept[f]);
  }
  EXPECT_EQ(harness.Messages(GST_MESSAGE_ERROR), 0);
}

// A stream of varying rate is smoothed as the tool smooths one: frames
// counted in order at the rate the caps give (their max-framerate where the
// rate varies, said in a warning), each leaving with its own times.
TEST(Element, AVariableRateCountsFramesAtTheCapsRate) {
  const std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, 8, true);
  const std::vector<RgbaImage> expected = OneSession(clip, Smoothed());
  // CapsOf puts this text after "framerate=", so one argument supplies both fields: a framerate of
  // 0/1, which marks a variable rate, and the maximum beside it.
  Harness harness(CapsOf("RGBA", kWidth, kHeight, "0/1,max-framerate=25/1"));
  SetSmoothing(harness.h);
  GstClockTime at = 0;
  std::vector<GstClockTime> starts;
  for (int32_t f = 0; f < kFrames; ++f) {
    GstBuffer* b = BufferOf(clip[size_t(f)], "RGBA", f);
    // The lengths cycle through 20, 33.3 and 46.7 ms, about 33.3 ms on average and never the 40 ms
    // of the caps rate. A window measured by time stamps would therefore take in other frames than
    // one that counts them.
    const GstClockTime length = kFrameTime / 2 + GstClockTime(f % 3) * kFrameTime / 3;
    // Replaces the regular stamps BufferOf gave, and `starts` remembers the new ones for
    // comparison at the end.
    GST_BUFFER_PTS(b) = at;
    GST_BUFFER_DURATION(b) = length;
    starts.push_back(at);
    at += length;
    ASSERT_EQ(gst_harness_push(harness.h, b), GST_FLOW_OK);
  }
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  std::vector<GstBuffer*> kept;
  ExpectFrames(harness.Take("RGBA", kWidth, kHeight, &kept), expected, "variable rate");
  for (size_t f = 0; f < kept.size(); ++f) {
    EXPECT_EQ(GST_BUFFER_PTS(kept[f]), starts[f]) << f;
    gst_buffer_unref(kept[f]);
  }
  // One warning for the whole stream, not one per frame.
  EXPECT_EQ(harness.Messages(GST_MESSAGE_WARNING), 1);
}

// Each format's buffers give the frames the module renders from the same
// samples; nothing but the colours changes (alpha and padding as they came).
class Formats : public ::testing::TestWithParam<const char*> {};

TEST_P(Formats, GiveTheSessionsFramesWithoutConversion) {
  const char* format = GetParam();
  const GstVideoInfo info = InfoOf(format, kWidth, kHeight);
  // The depth of the first component picks the sample range for the clip: 8 bits, or 16 bits in
  // the host's 0..32768.
  const int bits = GST_VIDEO_FORMAT_INFO_DEPTH(info.finfo, 0);
  std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, bits, true, kWidth, kHeight);
  // A format without alpha cannot carry the clip's own values, and ImageOf reads such buffers back
  // as opaque. The clip is made opaque before the reference is rendered, so that both sides start
  // from the same samples.
  if (!GST_VIDEO_INFO_HAS_ALPHA(&info))
    for (RgbaImage& image : clip)
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) image.Set(x, y, 3, bits == 16 ? 32768 : 255);
  const std::vector<RgbaImage> expected = OneSession(clip, Smoothed());
  Harness harness(CapsOf(format, kWidth, kHeight));
  SetSmoothing(harness.h);
  PushFrames(harness.h, clip, format, 0, kFrames);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  std::vector<GstBuffer*> kept;
  ExpectFrames(harness.Take(format, kWidth, kHeight, &kept), expected, format);
  // The bytes of a pixel that hold no colour are the input's (16 bits:
  // alpha exactly as the file held it, which the host's range cannot).
  for (size_t f = 0; f < kept.size(); ++f) {
    // The pushed buffer was given away, so the input is built again from the same image, which
    // yields the same bytes.
    GstBuffer* input = BufferOf(clip[f], format, int32_t(f));
    GstMapInfo a, b;
    gst_buffer_map(kept[f], &a, GST_MAP_READ);
    gst_buffer_map(input, &b, GST_MAP_READ);
    const GstVideoFormatInfo* fi = info.finfo;
    if (GST_VIDEO_FORMAT_INFO_HAS_ALPHA(fi))
      for (size_t p = 0; p < size_t(kWidth * kHeight); ++p) {
        // Pixel p starts at p × pixel stride, and POFFSET finds alpha within it: byte 3 in BGRA,
        // byte 0 in ARGB. Pixel 25 of a four-byte format starts at byte 100, which is row 1,
        // column 1.
        const size_t at = p * size_t(GST_VIDEO_FORMAT_INFO_PSTRIDE(fi, 0)) +
                          size_t(GST_VIDEO_FORMAT_INFO_POFFSET(fi, 3));
        ASSERT_EQ(GetSample(fi, a.data + at), GetSample(fi, b.data + at))
            << format << " alpha " << p;
      }
    gst_buffer_unmap(input, &b);
    gst_buffer_unmap(kept[f], &a);
    gst_buffer_unref(input);
    gst_buffer_unref(kept[f]);
  }
}

INSTANTIATE_TEST_SUITE_P(Packed, Formats,
                         ::testing::Values("RGBA", "BGRA", "ARGB", "ABGR", "RGBx", "BGRx", "xRGB",
                                           "xBGR", "RGB", "BGR", "RGBA64_LE", "RGBA64_BE", "ARGB64",
                                           "ARGB64_BE", "BGRA64_LE", "ABGR64_BE"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The format names hold only letters, digits and underscores, so they
                           // serve as test names unchanged.
                           return std::string(info.param);
                         });

TEST(Element, AFlushMidStreamLeavesNoStaleFrame) {
  const std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, 8, true);
  Harness harness(CapsOf("RGBA", kWidth, kHeight));
  SetSmoothing(harness.h);
  // Ten frames in and six out leaves frames 6 to 9 inside the element, the ones the flush must
  // drop.
  PushFrames(harness.h, clip, "RGBA", 0, 10);
  const std::vector<RgbaImage> before = harness.Take("RGBA", kWidth, kHeight);
  EXPECT_EQ(before.size(), size_t(10 - kHalf));
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_flush_start()));
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_flush_stop(TRUE)));
  GstSegment segment;
  // A flush discards the segment too, so a new one has to be sent before more buffers can follow.
  gst_segment_init(&segment, GST_FORMAT_TIME);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_segment(&segment)));
  // After the seek: frames 12 on, a clip of their own.
  const std::vector<RgbaImage> later = Slice(clip, 12, kFrames);
  // The later frames are numbered from 0 again to match the new segment, which starts at time 0.
  // PushFrames would stamp them by their place in the old clip.
  for (size_t f = 0; f < later.size(); ++f)
    ASSERT_EQ(gst_harness_push(harness.h, BufferOf(later[f], "RGBA", int32_t(f))), GST_FLOW_OK);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  ExpectFrames(harness.Take("RGBA", kWidth, kHeight), OneSession(later, Smoothed()),
               "after the flush");
  // Frame 5, the last one out, looks ahead no further than frame 9, so a session over just the ten
  // pushed frames gives all six expected images.
  ExpectFrames(before, Slice(OneSession(Slice(clip, 0, 10), Smoothed()), 0, 10 - kHalf),
               "before the flush");
}

TEST(Element, ACapsChangeEndsTheClipAndStartsANewOne) {
  const std::vector<RgbaImage> first = FlickerCutClip(9, 5, 8, true);
  const std::vector<RgbaImage> second = FlickerCutClip(12, 4, 8, false, 20, 12);
  Harness harness(CapsOf("RGBA", kWidth, kHeight));
  SetSmoothing(harness.h);
  PushFrames(harness.h, first, "RGBA", 0, 9);
  // Sends the new caps while the last four frames of the first clip are still held. They have to
  // leave in the old format before the new one takes effect.
  gst_harness_set_src_caps_str(harness.h, CapsOf("BGRx", 20, 12).c_str());
  // Taken before a second-format frame goes in, so all nine frames must already be out, and the 24
  // × 14 RGBA buffers are never read with the new layout.
  const std::vector<RgbaImage> out1 = harness.Take("RGBA", kWidth, kHeight);
  PushFrames(harness.h, second, "BGRx", 0, 12);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  ExpectFrames(out1, OneSession(first, Smoothed()), "the first format");
  ExpectFrames(harness.Take("BGRx", 20, 12), OneSession(second, Smoothed()), "the second");
}

// A discontinuity or a gap ends the clip the module sees: the frames
// before it end as a clip's last, those after it start a new one.
class Restart : public ::testing::TestWithParam<bool> {};

// Splits the clip into frames 0 to 8 and 9 to 23 and expects what two separate sessions give. The
// time stamps run on evenly in both cases, so the gap event or the flag is what marks the break.
TEST_P(Restart, StartsSmoothingAfresh) {
  const bool gap = GetParam();
  const std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, 8, true);
  Harness harness(CapsOf("RGBA", kWidth, kHeight));
  SetSmoothing(harness.h);
  PushFrames(harness.h, clip, "RGBA", 0, 9);
  if (gap) {
    ASSERT_TRUE(
        gst_harness_push_event(harness.h, gst_event_new_gap(9 * kFrameTime, 3 * kFrameTime)));
  }
  for (int32_t f = 9; f < kFrames; ++f) {
    GstBuffer* b = BufferOf(clip[size_t(f)], "RGBA", f);
    // Only the first buffer after the break carries the flag. Flagging later ones as well would
    // ask for further restarts.
    if (f == 9 && !gap) GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(gst_harness_push(harness.h, b), GST_FLOW_OK);
  }
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  ExpectFrames(harness.Take("RGBA", kWidth, kHeight),
               Concat(OneSession(Slice(clip, 0, 9), Smoothed()),
                      OneSession(Slice(clip, 9, kFrames), Smoothed())),
               gap ? "gap" : "discontinuity");
}

INSTANTIATE_TEST_SUITE_P(GapOrDiscont, Restart, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Gap" : "Discontinuity";
                         });

// What leaves the element, in order: "B" a buffer, else an event's name.
std::vector<std::string>* gOrder = nullptr;

// The probe is a plain function with no captures, so it reaches the test's list through gOrder,
// which must point to a live vector whenever something passes the pad. Returning OK lets each item
// continue downstream.
GstPadProbeReturn RecordOrder(GstPad*, GstPadProbeInfo* info, gpointer) {
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
    gOrder->push_back("B");
  else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info))
    gOrder->push_back(GST_EVENT_TYPE_NAME(e));
  return GST_PAD_PROBE_OK;
}

TEST(Element, SerializedEventsKeepTheirPlaceAmongTheFramesHeld) {
  const std::vector<RgbaImage> clip = FlickerCutClip(12, 6, 8, true);
  Harness harness(CapsOf("RGBA", kWidth, kHeight));
  SetSmoothing(harness.h);
  std::vector<std::string> order;
  gOrder = &order;
  GstPad* srcpad = gst_element_get_static_pad(harness.h->element, "src");
  // Added once the harness has set its caps, so the recorded order begins with the first frame
  // rather than with the stream's opening events.
  gst_pad_add_probe(
      srcpad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      RecordOrder, nullptr, nullptr);
  gst_object_unref(srcpad);
  // At this point frames 0 and 1 have left and 2 to 5 are held. An event forwarded at once would
  // show up after the second "B" instead of the sixth.
  PushFrames(harness.h, clip, "RGBA", 0, 6);
  GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, "second half", nullptr);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_tag(tags)));
  ASSERT_TRUE(gst_harness_push_event(
      harness.h,
      gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, gst_structure_new_empty("mark"))));
  PushFrames(harness.h, clip, "RGBA", 6, 12);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  gOrder = nullptr;
  std::string seen;
  // Each event name gets a space on both sides, which is why two neighbouring events are parted by
  // two spaces in the expected string.
  for (const std::string& s : order) seen += s == "B" ? "B" : " " + s + " ";
  EXPECT_EQ(seen, "BBBBBB tag  custom-downstream BBBBBB eos ");
}

// A QoS event saying frames before a time come too late: those not yet
// rendered are skipped, each said in a QoS message; the others are the
// frames of the whole clip, and the first after a skip is a discontinuity.
TEST(Element, QosSkipsFramesThatWouldBeLate) {
  const std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, 8, true);
  const std::vector<RgbaImage> expected = OneSession(clip, Smoothed());
  Harness harness(CapsOf("RGBA", kWidth, kHeight));
  SetSmoothing(harness.h);
  PushFrames(harness.h, clip, "RGBA", 0, 6);  // frames 0 and 1 out
  // With a proportion of 1.0 and no jitter, the event's time stamp of 9 × 40 ms = 360 ms is what
  // decides which frames are too late.
  ASSERT_TRUE(gst_harness_push_upstream_event(
      harness.h, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 1.0, 0, 9 * kFrameTime)));
  PushFrames(harness.h, clip, "RGBA", 6, kFrames);
  ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
  std::vector<GstBuffer*> kept;
  const std::vector<RgbaImage> out = harness.Take("RGBA", kWidth, kHeight, &kept);
  // Frames 2 to 9 run at or before the earliest time allowed.
  ASSERT_EQ(out.size(), size_t(kFrames - 8));
  EXPECT_EQ(harness.Messages(GST_MESSAGE_QOS), 8);
  for (size_t i = 0; i < out.size(); ++i) {
    // After the skip a position in `out` no longer equals a frame number, so the buffer's offset
    // says which one it is: out[2] is frame 10.
    const size_t f = size_t(GST_BUFFER_OFFSET(kept[i]));
    EXPECT_TRUE(f < 2 || f > 9) << f;
    // Compared with the session over the whole clip, so skipped frames must still count in the
    // windows of their neighbours even though they are not rendered.
    EXPECT_TRUE(out[i] == expected[f]) << "frame " << f;
    EXPECT_EQ(GST_BUFFER_IS_DISCONT(kept[i]), f == 10) << f;
    gst_buffer_unref(kept[i]);
  }
}

// Keyframes through GstController: each frame takes its own time's values,
// those the tool's keys give it (values chosen away from the hundredths the
// module truncates clips to, where GStreamer's and the host's arithmetic
// might round apart).
TEST(Element, ControllerKeyframesGiveTheToolsKeys) {
  const std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, 8, true);
  ParamTimelines timelines = Smoothed();
  // Linear between the keys, 0.12 a frame: frame 10 gets 0.101 + 10 × 0.12 = 1.301. The control
  // source below has the same two keys, with times in place of frame numbers.
  timelines[kBlackClip] = Keys({{0, 0.101}, {20, 2.501}}, ParamKind::kSlider);
  timelines[kSnapNeutral] = Keys({{0, 0}, {14, 1}}, ParamKind::kCheckbox);
  const std::vector<RgbaImage> expected = OneSession(clip, timelines);
  // The number of sessions must not show in the frames, so one and three are held to the same
  // reference.
  for (guint sessions : {1u, 3u}) {
    Harness harness(CapsOf("RGBA", kWidth, kHeight));
    SetSmoothing(harness.h);
    g_object_set(harness.h->element, "sessions", sessions, nullptr);
    GstObject* element = GST_OBJECT(harness.h->element);
    GstControlSource* black = gst_interpolation_control_source_new();
    g_object_set(black, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(black), 0, 0.101);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(black), 20 * kFrameTime,
                                       2.501);
    // An absolute binding hands the control value to the property as it is. The ordinary direct
    // binding would take it as 0..1 and stretch it over the property's range.
    gst_object_add_control_binding(
        element, gst_direct_control_binding_new_absolute(element, "black-clip", black));
    GstControlSource* snap = gst_interpolation_control_source_new();
    // No interpolation holds each key's value until the next, so the checkbox is off up to frame
    // 13 and on from frame 14, 560 ms in.
    g_object_set(snap, "mode", GST_INTERPOLATION_MODE_NONE, nullptr);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(snap), 0, 0.0);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(snap), 14 * kFrameTime, 1.0);
    gst_object_add_control_binding(
        element, gst_direct_control_binding_new_absolute(element, "snap-neutral", snap));
    // The bindings keep references of their own, so the test can drop its own before any frame is
    // pushed.
    gst_object_unref(black);
    gst_object_unref(snap);
    PushFrames(harness.h, clip, "RGBA", 0, kFrames);
    ASSERT_TRUE(gst_harness_push_event(harness.h, gst_event_new_eos()));
    ExpectFrames(harness.Take("RGBA", kWidth, kHeight), expected,
                 std::to_string(sessions) + " sessions");
  }
}

// The causal window is the frei0r filter's backward one: the same frames
// for the same values, frame after frame as they arrive.
TEST(Element, TheCausalWindowIsTheFrei0rFiltersBackwardWindow) {
  const std::vector<RgbaImage> clip = FlickerCutClip(kFrames, kCut, 8, true);
  auto module = LoadFilter(AUTOCOLOR_MODULE_PATH);
  ASSERT_TRUE(module);
  autocolor::frei0r::FilterInstance filter(module, kWidth, kHeight);
  // frei0r parameters run from 0 to 1, so the 0.1 here and the element's 1.0 below stand for the
  // same second of smoothing.
  filter.SetParam(0, 0.1);  // 1 s
  filter.SetParam(1, 1.0);  // scene detect
  Harness harness(CapsOf("RGBA", kWidth, kHeight));
  g_object_set(harness.h->element, "smoothing", 1.0, "scene-detect", TRUE, nullptr);
  gst_util_set_object_arg(G_OBJECT(harness.h->element), "window", "causal");
  for (int32_t f = 0; f < kFrames; ++f) {
    std::vector<uint32_t> in = Frei0rPixels(clip[size_t(f)]), out(in.size());
    // The filter takes its time in seconds, so it gets f / 25 to match the stamps on the element's
    // buffers.
    filter.Update(double(f) / 25.0, in.data(), out.data());
    RgbaImage expected = RgbaImage::Make(kWidth, kHeight, 8);
    std::memcpy(expected.bytes.data(), out.data(), expected.bytes.size());
    PushFrames(harness.h, clip, "RGBA", f, f + 1);
    const std::vector<RgbaImage> got = harness.Take("RGBA", kWidth, kHeight);
    // A causal window needs nothing ahead, so each push must yield its frame at once. The ASSERT
    // also guards the got[0] that follows.
    ASSERT_EQ(got.size(), 1u) << "frame " << f << " waited";
    EXPECT_TRUE(got[0] == expected) << "frame " << f;
  }
}

// --- Properties -------------------------------------------------------------

TEST(Element, PropertiesAreTheModulesParametersUnderTheToolsNames) {
  // There is no Harness in this test to start GStreamer, and the factory lookup below needs it
  // running with the plug-in path set.
  StartGStreamer();
  std::vector<hostkit::ParamDefinition> definitions;
  std::string error;
  ASSERT_TRUE(hostkit::ReadParamDefinitions(TheModule(), &definitions, &error)) << error;
  GstElement* element = gst_element_factory_make("autocolor", nullptr);
  ASSERT_TRUE(element);
  GObjectClass* klass = G_OBJECT_GET_CLASS(element);
  const struct {
    const char* property;
    const char* name;
  } expected[] = {{"smoothing", "Temporal Smoothing (seconds)"},
                  {"scene-detect", "Scene Detect"},
                  {"black-clip", "Black Clip"},
                  {"white-clip", "White Clip"},
                  {"snap-neutral", "Snap Neutral Midtones"},
                  {"blend", "Blend With Original"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.property);
    GParamSpec* spec = g_object_class_find_property(klass, e.property);
    ASSERT_TRUE(spec);
    EXPECT_TRUE(spec->flags & GST_PARAM_CONTROLLABLE);
    const hostkit::ParamDefinition* def = nullptr;
    // Matched by exact name. `def` points into `definitions`, which is not changed after it is
    // read, so the pointer stays valid.
    for (const auto& d : definitions)
      if (d.name == e.name) def = &d;
    ASSERT_TRUE(def);
    EXPECT_STREQ(g_param_spec_get_nick(spec), e.name);
    if (def->IsSlider()) {
      GParamSpecDouble* d = G_PARAM_SPEC_DOUBLE(spec);
      // Range and default are compared for exact equality: the property must carry the module's
      // own numbers, not rounded copies.
      EXPECT_EQ(d->minimum, def->minimum);
      EXPECT_EQ(d->maximum, def->maximum);
      EXPECT_EQ(d->default_value, def->defaultValue);
      // A value beyond the range is refused, as gst-launch-1.0 sets it.
      g_object_set(element, e.property, 1.0, nullptr);
      // Must be set up before the call that triggers it: GLib then consumes the matching warning,
      // and the assertion after the call fails if none was logged.
      g_test_expect_message("GLib-GObject", G_LOG_LEVEL_WARNING, "*out of range*");
      gst_util_set_object_arg(G_OBJECT(element), e.property,
                              std::to_string(def->maximum + 1).c_str());
      g_test_assert_expected_messages();
      double value = 0;
      g_object_get(element, e.property, &value, nullptr);
      // Still the 1.0 set beforehand, which tells a refused value from one clamped to the maximum.
      EXPECT_EQ(value, 1.0);
    } else {
      // The module keeps a checkbox default as a number, where anything but zero means on.
      EXPECT_EQ(G_PARAM_SPEC_BOOLEAN(spec)->default_value, def->defaultValue != 0.0);
    }
  }
  gst_object_unref(element);
}

}  // namespace
}  // namespace autocolor_test
