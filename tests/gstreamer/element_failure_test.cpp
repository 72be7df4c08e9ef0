// A module that fails never takes the pipeline down: a render that fails
// posts one error message on the bus for the element's life and its frame
// passes unchanged, byte for byte (16-bit samples too, which the host's
// range cannot hold); a module that cannot be loaded makes the element
// refuse to start, saying why.  Each case runs in a process of its own,
// since the element loads its module once per process.
#include <cstdlib>
#include <sstream>

#include "harness_support.h"
#include "test_images.h"

namespace autocolor_test {
namespace {

using hostkit::RgbaImage;

constexpr int32_t kWidth = 8, kHeight = 6;

// Runs `scenario` with the element's module at `module` in a child
// process; the child says what went wrong, if anything.
template <class Scenario>
void InChild(const char* module, Scenario scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("AUTOCOLOR_MODULE", module, 1);
        const std::string problems = scenario();
        fprintf(stderr, "%s", problems.c_str());
        std::exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

std::string PassedThrough(const char* format, int bits, const char* module, bool oddFramesFail) {
  std::ostringstream problems;
  std::vector<RgbaImage> clip;
  for (uint32_t f = 0; f < 6; ++f) clip.push_back(PhotoLike(kWidth, kHeight, bits, f + 1));
  Harness harness(CapsOf(format, kWidth, kHeight));
  for (int32_t f = 0; f < 6; ++f) gst_harness_push(harness.h, BufferOf(clip[size_t(f)], format, f));
  gst_harness_push_event(harness.h, gst_event_new_eos());
  int32_t f = 0;
  while (GstBuffer* out = gst_harness_try_pull(harness.h)) {
    // What passes is the input's bytes, 16-bit samples as they were.
    GstBuffer* in = BufferOf(clip[size_t(f)], format, f);
    GstMapInfo map;
    gst_buffer_map(in, &map, GST_MAP_READ);
    const bool same =
        gst_buffer_get_size(out) == map.size && gst_buffer_memcmp(out, 0, map.data, map.size) == 0;
    gst_buffer_unmap(in, &map);
    const bool fails = !oddFramesFail || f % 2 == 1;
    if (fails != same)
      problems << module << ": frame " << f
               << (fails ? " did not pass unchanged\n" : " was not rendered\n");
    gst_buffer_unref(in);
    gst_buffer_unref(out);
    ++f;
  }
  if (f != 6) problems << f << " frames out of 6\n";
  std::string text;
  const int errors = harness.Messages(GST_MESSAGE_ERROR, &text);
  if (errors != 1) problems << errors << " error messages:\n" << text;
  if (text.find(oddFramesFail ? "odd frames fail" : "no frames today") == std::string::npos)
    problems << "the error does not say why: " << text;
  return problems.str();
}

TEST(ElementFailure, AFailingRenderPostsOneErrorAndItsFramePasses) {
  InChild(ODD_FAILING_PROBE_PATH,
          [] { return PassedThrough("RGBA", 8, ODD_FAILING_PROBE_PATH, true); });
}

TEST(ElementFailure, SixteenBitFramesPassUnchangedToo) {
  InChild(FAILING_MODULE_PATH,
          [] { return PassedThrough("RGBA64_LE", 16, FAILING_MODULE_PATH, false); });
}

TEST(ElementFailure, AModuleThatCannotBeLoadedStopsTheElementFromStarting) {
  InChild("/nonexistent/libautocolor.so", [] {
    std::ostringstream problems;
    StartGStreamer();
    GstElement* element = gst_element_factory_make("autocolor", nullptr);
    if (!element) return std::string("no element");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(element, bus);
    if (gst_element_set_state(element, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
      problems << "the element started\n";
    int errors = 0;
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(m, &error, &debug);
      if (!debug || !strstr(debug, "/nonexistent/libautocolor.so"))
        problems << "it does not say where: " << debug;
      g_error_free(error);
      g_free(debug);
      gst_message_unref(m);
      ++errors;
    }
    if (errors != 1) problems << errors << " error messages\n";
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
    gst_object_unref(bus);
    return problems.str();
  });
}

}  // namespace
}  // namespace autocolor_test
