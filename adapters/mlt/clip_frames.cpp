/*
 * Makes a producer's frame at any position as a given filter would receive it, and turns frames
 * into pixels for the module. ClipFrames moves the producer, gets a frame, runs the attached
 * filters that come before its own filter and puts the producer back where it was. The frame's
 * image steps stay on its stack until LoadImage runs them, so ImageStepsOf has to read them before
 * that. An ImageRequest carries one frame's consumer properties over to the others, so that their
 * images are made alike.
 */
#include "clip_frames.h"

#include <cstring>
#include <map>

#include "image_pixels.h"

namespace autocolor::mlt {
namespace {

#if LIBMLT_VERSION_INT >= ((7 << 16) + (34 << 8))
// mlt_image_rgba64 is named only in this branch, since headers that lack it would not compile.
constexpr bool kHasRgba64 = true;
constexpr mlt_image_format kDeepFormat = mlt_image_rgba64;
#else
// Here the deep format equals plain rgba, so a test for 16-bit samples must check HasRgba64 as
// well as the format, or 8-bit data would be read as 16-bit.
constexpr bool kHasRgba64 = false;
constexpr mlt_image_format kDeepFormat = mlt_image_rgba;
#endif

// Playlists and tractors identify as other types, so for a filter attached to one OriginOf turns
// to the frame's original producer.
bool IsClip(mlt_service service) {
  if (!service) return false;
  const mlt_service_type type = mlt_service_identify(service);
  return type == mlt_service_producer_type || type == mlt_service_chain_type;
}

// Runs `service`'s attached filters before `limit` (all of them when
// `limit` is not among them) on `frame`, as mlt_service_apply_filters
// does for a frame the service has just made.
void ApplyFilters(mlt_service service, mlt_frame frame, mlt_filter limit) {
  mlt_properties properties = MLT_SERVICE_PROPERTIES(service);
  if (mlt_properties_get_int(properties, "_filter_private")) return;
  mlt_properties frameProperties = MLT_FRAME_PROPERTIES(frame);
  const mlt_position position = mlt_frame_get_position(frame);
  const mlt_position serviceIn = mlt_properties_get_position(properties, "in");
  const mlt_position serviceOut = mlt_properties_get_position(properties, "out");
  const int count = mlt_service_filter_count(service);
  for (int i = 0; i < count; ++i) {
    mlt_filter filter = mlt_service_filter(service, i);
    if (!filter) continue;
    // Stops before `limit` itself: running it here would put the filter's own effect into its
    // input and re-enter its process step.
    if (filter == limit) break;
    const mlt_position in = mlt_filter_get_in(filter);
    const mlt_position out = mlt_filter_get_out(filter);
    if (mlt_properties_get_int(MLT_FILTER_PROPERTIES(filter), "disable")) continue;
    // Zero means unbounded: in 0 and out 0 covers every position, in 10 and out 0 runs from 10
    // onwards, and in 10 with out 20 skips position 25.
    if (!((in == 0 && out == 0) || (position >= in && (position <= out || out == 0)))) continue;
    // The filter finds its range on the frame, so an open end is replaced by the service's own in
    // or out point.
    mlt_properties_set_position(frameProperties, "in", in == 0 ? serviceIn : in);
    mlt_properties_set_position(frameProperties, "out", out == 0 ? serviceOut : out);
    mlt_filter_process(filter, frame);
    mlt_service_apply_filters(MLT_FILTER_SERVICE(filter), frame, 2);
  }
}

// Property names and texts of `properties` that hold text.
std::map<std::string, std::string> TextsOf(mlt_properties properties) {
  // Copies the strings, because the snapshot is compared after the image is made, when the
  // properties may hold new values.
  std::map<std::string, std::string> texts;
  const int count = mlt_properties_count(properties);
  for (int i = 0; i < count; ++i) {
    const char* name = mlt_properties_get_name(properties, i);
    if (!name || mlt_properties_get_data_at(properties, i, nullptr)) continue;
    const char* value = mlt_properties_get_value(properties, i);
    if (value) texts[name] = value;
  }
  return texts;
}

// What making an image set on a frame that a frame replacing it should
// carry too; not the image's own geometry, which the caller sets, nor
// MLT's bookkeeping.
std::vector<std::pair<std::string, std::string>> Gained(
    const std::map<std::string, std::string>& before,
    const std::map<std::string, std::string>& after) {
  // Reports new and changed values: one that goes from 601 to 709 is listed, an unchanged one is
  // not, and one that has vanished is not reported.
  std::vector<std::pair<std::string, std::string>> gained;
  for (const auto& [name, value] : after) {
    if (name.empty() || name[0] == '_' || name == "width" || name == "height" || name == "format" ||
        name == "image_count")
      continue;
    auto old = before.find(name);
    if (old == before.end() || old->second != value) gained.emplace_back(name, value);
  }
  return gained;
}

}  // namespace

bool HasRgba64() {
  return kHasRgba64;
}

mlt_image_format DeepFormat() {
  return kDeepFormat;
}

bool OriginOf(mlt_filter filter, mlt_frame frame, ClipOrigin* origin) {
  mlt_service attached = static_cast<mlt_service>(
      mlt_properties_get_data(MLT_FILTER_PROPERTIES(filter), "service", nullptr));
  mlt_producer cut =
      IsClip(attached) ? MLT_PRODUCER(attached) : mlt_frame_get_original_producer(frame);
  if (!cut) return false;
  origin->cut = cut;
  // For a producer that is no cut, MLT returns the producer itself; clip and cut are then equal,
  // which FrameAt relies on to avoid running the same filters twice.
  origin->clip = mlt_producer_cut_parent(cut);
  return origin->clip != nullptr;
}

// Peeks without popping, so the frame can still make its image. The entries serve only for
// comparison by address and are never dereferenced here.
ImageSteps ImageStepsOf(mlt_frame frame) {
  mlt_deque stack = MLT_FRAME_IMAGE_STACK(frame);
  ImageSteps steps;
  const int count = mlt_deque_count(stack);
  for (int i = 0; i < count; ++i) steps.push_back(mlt_deque_peek(stack, i));
  return steps;
}

ClipFrames::ClipFrames(mlt_filter filter, const ClipOrigin& origin)
    : filter_(filter), clip_(origin.clip), cut_(origin.cut) {}

int32_t ClipFrames::length() const {
  // This is the full length, not the stretch between the in and out points, which matches
  // positions counted from the clip's first frame.
  return int32_t(mlt_producer_get_length(clip_));
}

void ClipFrames::Seek(int32_t position) {
  // A producer counts its positions from its in point and stops at its
  // out point, unless told to ignore them.
  mlt_properties properties = MLT_PRODUCER_PROPERTIES(clip_);
  // With in 20 and out 99, position 30 becomes a seek to 10 with the points respected; position 5
  // lies outside, so the points are ignored and the seek goes to 5. The caller has to restore
  // ignore_points.
  const mlt_position in = mlt_producer_get_in(clip_);
  const bool inside = position >= in && position <= mlt_producer_get_out(clip_);
  mlt_properties_set_int(properties, "ignore_points", inside ? 0 : 1);
  mlt_producer_seek(clip_, inside ? position - in : position);
}

mlt_frame ClipFrames::ClipFrameAt(int32_t position, mlt_filter limit) {
  mlt_service service = MLT_PRODUCER_SERVICE(clip_);
  mlt_properties properties = MLT_PRODUCER_PROPERTIES(clip_);
  // Both values are saved before Seek changes them, as the producer may be in the middle of
  // delivering the frame now being processed.
  const mlt_position resume = mlt_producer_position(clip_);
  const int ignored = mlt_properties_get_int(properties, "ignore_points");
  mlt_frame frame = nullptr;
  if (!limit) {
    Seek(position);
    if (mlt_service_get_frame(service, &frame, 0) != 0) frame = nullptr;
  } else {
    // The filter is attached to the clip, whose get_frame is under way on
    // this thread and holds its lock: make the frame as that get_frame
    // does, up to this filter.
    Seek(position);
    const mlt_position in = mlt_properties_get_position(properties, "in");
    const mlt_position out = mlt_properties_get_position(properties, "out");
    if (service->get_frame(service, &frame, 0) != 0 || !frame) {
      frame = nullptr;
    } else {
      if (in >= 0 && out > 0) {
        mlt_properties_set_position(MLT_FRAME_PROPERTIES(frame), "in", in);
        mlt_properties_set_position(MLT_FRAME_PROPERTIES(frame), "out", out);
      }
      ApplyFilters(service, frame, limit);
      // A closing frame releases the services on its service stack, so this entry needs a
      // reference of its own.
      mlt_properties_inc_ref(properties);
      mlt_deque_push_back(MLT_FRAME_SERVICE_STACK(frame), service);
    }
  }
  // Runs on failure too. The flag goes back before the seek because mlt_producer_seek reads it to
  // limit the position, and `resume` was counted under the old setting.
  mlt_properties_set_int(properties, "ignore_points", ignored);
  mlt_producer_seek(clip_, resume);
  return frame;
}

// The filter limits at most one of the two passes. Attached to the clip, it ends the clip's pass;
// attached to a cut, all the clip's filters run and then those of the cut before it; attached
// elsewhere, both passes run in full.
mlt_frame ClipFrames::FrameAt(int32_t position) {
  mlt_service attached = static_cast<mlt_service>(
      mlt_properties_get_data(MLT_FILTER_PROPERTIES(filter_), "service", nullptr));
  const bool onClip = attached == MLT_PRODUCER_SERVICE(clip_);
  const bool onCut = cut_ != clip_ && attached == MLT_PRODUCER_SERVICE(cut_);
  mlt_frame frame = ClipFrameAt(position, onClip ? filter_ : nullptr);
  if (frame && cut_ != clip_)
    ApplyFilters(MLT_PRODUCER_SERVICE(cut_), frame, onCut ? filter_ : nullptr);
  return frame;
}

ImageRequest ImageRequest::Of(mlt_frame frame, mlt_image_format format, int width, int height) {
  ImageRequest request;
  request.format = format;
  request.width = width;
  request.height = height;
  // TextsOf returns a sorted map, so equal properties compare equal in operator== whatever order
  // they were set in.
  for (const auto& [name, value] : TextsOf(MLT_FRAME_PROPERTIES(frame)))
    if (name.compare(0, 9, "consumer.") == 0) request.consumer.emplace_back(name, value);
  return request;
}

bool ImageRequest::operator==(const ImageRequest& other) const {
  return format == other.format && width == other.width && height == other.height &&
         consumer == other.consumer;
}

size_t ImageBytes(mlt_image_format format, int width, int height) {
  // At 1920 x 1080 this gives 8,294,400 bytes for rgba and 16,588,800 for rgba64. The factors are
  // widened to size_t first, so the product is not computed in int.
  const size_t sample = format == kDeepFormat && kHasRgba64 ? 2 : 1;
  return size_t(width) * size_t(height) * 4 * sample;
}

hostkit::SharedFramePtr PixelsOf(const uint8_t* image, mlt_image_format format, int width,
                                 int height) {
  if (kHasRgba64 && format == kDeepFormat) {
    return std::make_shared<hostkit::SharedFrame>(
        HostFrameOf(reinterpret_cast<const uint16_t*>(image), width, height));
  }
  return std::make_shared<hostkit::SharedFrame>(HostFrameOf(image, width, height));
}

std::shared_ptr<const ClipImage> LoadImage(mlt_frame frame, const ImageRequest& request) {
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
  // The consumer's properties go on before the image is made, since the steps read them, and
  // before the snapshot, so that they do not count as gained.
  for (const auto& [name, value] : request.consumer)
    mlt_properties_set(properties, name.c_str(), value.c_str());
  const std::map<std::string, std::string> before = TextsOf(properties);
  uint8_t* image = nullptr;
  // MLT overwrites format and size with what it delivered, so it gets copies and the result can be
  // checked against the request.
  mlt_image_format format = request.format;
  int width = request.width, height = request.height;
  std::shared_ptr<ClipImage> loaded;
  if (mlt_frame_get_image(frame, &image, &format, &width, &height, 0) == 0 && image &&
      format == request.format && width > 0 && height > 0) {
    loaded = std::make_shared<ClipImage>();
    loaded->pixels = PixelsOf(image, format, width, height);
    loaded->gained = Gained(before, TextsOf(properties));
  }
  // Closed only after the pixels and properties have been copied, since the image buffer belongs
  // to the frame. This runs on failure as well, so the caller must not use the frame again.
  mlt_frame_close(frame);
  return loaded;
}

}  // namespace autocolor::mlt
