// Renders frames of an MLT producer through a filter in a given order, as
// an editor's monitor asks for them when a user seeks and scrubs, and
// writes the images in frame order: raw RGBA, one frame after another.
//
// usage: mlt_frames OUT.rgba ORDER PRODUCER [FILTER [NAME=VALUE...]]
//   ORDER: "forward", "backward", or frame numbers separated by commas, a
//   number followed by "h" asking for the frame at half the width and
//   height (as an editor's preview scale does; such frames are not
//   written); every frame of the producer is rendered at least once at
//   full size, the ones the order leaves out afterwards, forward.  A frame
//   rendered twice at full size must give the same image both times.
// The MLT repository and data are MLT's own or MLT_REPOSITORY and
// MLT_DATA's.
#include <framework/mlt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "mlt_frames: %s\n", message.c_str());
  return 1;
}

// One request: a frame, at full or half size.
struct Request {
  int position;
  bool half;          // at half size
  bool fill = false;  // only when the order left the frame out
};

std::vector<Request> OrderOf(const std::string& text, int length) {
  std::vector<Request> order;
  if (text == "forward" || text == "backward") {
    for (int i = 0; i < length; ++i)
      order.push_back({text == "forward" ? i : length - 1 - i, false});
    return order;
  }
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    order.push_back({std::atoi(item.c_str()), !item.empty() && item.back() == 'h'});
  return order;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: mlt_frames OUT.rgba ORDER PRODUCER [FILTER [NAME=VALUE...]]");
  if (!mlt_factory_init(nullptr)) return Fail("MLT does not start");
  mlt_profile profile = mlt_profile_init(nullptr);
  mlt_producer producer = mlt_factory_producer(profile, nullptr, argv[3]);
  if (!producer) return Fail(std::string("no producer for ") + argv[3]);
  // The profile of the clip, as melt takes it.
  mlt_profile_from_producer(profile, producer);
  mlt_producer_close(producer);
  producer = mlt_factory_producer(profile, nullptr, argv[3]);
  if (argc > 4) {
    mlt_filter filter = mlt_factory_filter(profile, argv[4], nullptr);
    if (!filter) return Fail(std::string("no filter ") + argv[4]);
    for (int i = 5; i < argc; ++i) {
      const char* eq = std::strchr(argv[i], '=');
      if (!eq) return Fail(std::string("not NAME=VALUE: ") + argv[i]);
      mlt_properties_set(MLT_FILTER_PROPERTIES(filter),
                         std::string(argv[i], size_t(eq - argv[i])).c_str(), eq + 1);
    }
    mlt_producer_attach(producer, filter);
    mlt_filter_close(filter);
  }
  const int length = mlt_producer_get_playtime(producer);
  std::vector<Request> order = OrderOf(argv[2], length);
  for (int i = 0; i < length; ++i) order.push_back({i, false, true});

  std::map<int, std::vector<uint8_t>> images;
  for (const auto& [position, half, fill] : order) {
    if (position < 0 || position >= length) return Fail("no frame " + std::to_string(position));
    if (fill && images.count(position)) continue;
    mlt_producer_seek(producer, position);
    mlt_frame frame = nullptr;
    if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer), &frame, 0) || !frame)
      return Fail("no frame at " + std::to_string(position));
    mlt_image_format format = mlt_image_rgba;
    int width = profile->width / (half ? 2 : 1), height = profile->height / (half ? 2 : 1);
    uint8_t* image = nullptr;
    if (mlt_frame_get_image(frame, &image, &format, &width, &height, 0) || !image ||
        format != mlt_image_rgba)
      return Fail("no image at " + std::to_string(position));
    std::vector<uint8_t> bytes(image, image + size_t(width) * size_t(height) * 4);
    mlt_frame_close(frame);
    if (half) continue;
    auto [kept, fresh] = images.emplace(position, bytes);
    if (!fresh && kept->second != bytes)
      return Fail("frame " + std::to_string(position) + " rendered twice gave two images");
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return Fail(std::string("cannot write ") + argv[1]);
  for (const auto& [position, bytes] : images)
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return Fail("short write");
  if (std::fclose(out) != 0) return Fail("short write");
  mlt_producer_close(producer);
  mlt_profile_close(profile);
  mlt_factory_close();
  return 0;
}
