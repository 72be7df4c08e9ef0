/*
 * Renders one frame of a clip with its neighbours at hand for smoothing. Create works out how the
 * producer numbers frames, reads the timelines and builds the renderer; after that Prepare runs
 * for a frame before Render, and the FrameJob carries the result between them. Fetch leaves lazy
 * loaders in frames_, and the images they make serve both as a render's own input and, through
 * ServeFrame, as the neighbours the renderer asks for. The first Render fixes the image request
 * and the frame size; until a request exists, a loader closes its frame and yields null.
 */
#include "clip_context.h"

#include <algorithm>
#include <climits>

#include "engine/errors.h"
#include "filter_properties.h"
#include "image_pixels.h"

namespace autocolor::mlt {
namespace {

// A fetched frame until its loader takes it; closed if it never does.
class HeldFrame {
 public:
  explicit HeldFrame(mlt_frame frame) : frame_(frame) {}
  // Once a loader has taken the frame, Take yields null here, so the frame is not closed a second
  // time.
  ~HeldFrame() { mlt_frame_close(Take()); }
  HeldFrame(const HeldFrame&) = delete;
  HeldFrame& operator=(const HeldFrame&) = delete;
  // The exchange under the lock gives the frame to one caller only; a second call gets null.
  mlt_frame Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(frame_, nullptr);
  }

 private:
  std::mutex mutex_;
  mlt_frame frame_;
};

// Tells a context that its clip is gone: a property of the clip whose
// destructor runs when the clip closes.
void WatchClip(mlt_producer clip, const std::string& key,
               const std::shared_ptr<std::atomic<bool>>& alive) {
  // The token is a heap copy of the shared_ptr, so the flag still exists if the clip closes after
  // the context is gone. The property owns the token.
  auto* token = new std::shared_ptr<std::atomic<bool>>(alive);
  mlt_properties_set_data(
      MLT_PRODUCER_PROPERTIES(clip), key.c_str(), token, 0,
      [](void* p) {
        // MLT runs this when the clip closes and also when the property is overwritten, as
        // ~ClipContext does; either way the flag turns false and the token is freed.
        auto* held = static_cast<std::shared_ptr<std::atomic<bool>>*>(p);
        (*held)->store(false);
        delete held;
      },
      nullptr);
}

// The context's address keeps keys apart, so several living contexts can watch the same clip
// without replacing each other's token.
std::string WatchKey(const ClipContext* context) {
  return "_autocolor.context." + std::to_string(reinterpret_cast<uintptr_t>(context));
}

// Whether every frame of the clip and every key fits the host's 32-bit
// clock.
bool FitsClock(int32_t length, const engine::ParamTimelines& timelines, hostkit::TimeBase time) {
  // Works in 64 bits so that neither the product nor the absolute value of a negative key frame
  // overflows. With a step of 1001, 100,000 frames give 100,100,000 and fit; 2,200,000 frames give
  // 2,202,200,000, above INT32_MAX, and do not.
  int64_t last = length;
  for (const auto& [index, t] : timelines)
    for (const hostkit::Keyframe& k : t.keys)
      last = std::max<int64_t>(last, std::abs(int64_t(k.frame)));
  return last * int64_t(std::max(time.step, 1)) <= INT32_MAX;
}

// Writes `frame` into a new image of the frame's size in `format` and
// gives it to `mltFrame`.
void GiveImage(const World& frame, mlt_frame mltFrame, mlt_image_format format, uint8_t** image,
               int* width, int* height) {
  // An 8-bit image of 1920 x 1080 takes 8,294,400 bytes. The frame owns the pool buffer after
  // mlt_frame_set_image and releases it itself; `*image` only borrows it.
  const size_t bytes = ImageBytes(format, frame.width, frame.height);
  uint8_t* buffer = static_cast<uint8_t*>(mlt_pool_alloc(int(bytes)));
  if (HasRgba64() && format == DeepFormat())
    StoreImage(frame, reinterpret_cast<uint16_t*>(buffer));
  else
    StoreImage(frame, buffer);
  mlt_frame_set_image(mltFrame, buffer, int(bytes), mlt_pool_release);
  *image = buffer;
  *width = frame.width;
  *height = frame.height;
}

}  // namespace

// clip_ is a bare pointer, so the flag must be read before the clip is touched. The flag is null
// when Create gave up before setting the watch.
ClipContext::~ClipContext() {
  // Drop the watch from a clip that is still open.
  if (clipAlive_ && clipAlive_->load())
    mlt_properties_set_data(MLT_PRODUCER_PROPERTIES(clip_), WatchKey(this).c_str(), nullptr, 0,
                            nullptr, nullptr);
}

// All the checks that can return null come before WatchClip, so a refused context leaves no
// property on the clip. Calibrate must precede the offset, and the offset must precede
// ReadTimelines, which takes it.
std::shared_ptr<ClipContext> ClipContext::Create(mlt_filter filter, mlt_frame frame,
                                                 const ClipOrigin& origin,
                                                 std::shared_ptr<const EffectModule> module,
                                                 const std::string& values, std::string* error) {
  // The constructor is private, which std::make_shared could not reach.
  std::shared_ptr<ClipContext> context(new ClipContext);
  ClipContext& c = *context;
  c.module_ = std::move(module);
  c.clipFrames_ = std::make_unique<ClipFrames>(filter, origin);
  c.clip_ = origin.clip;
  c.cut_ = origin.cut;
  c.values_ = values;
  c.length_ = c.clipFrames_->length();
  const mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
  if (!profile || profile->frame_rate_num <= 0 || profile->frame_rate_den <= 0) {
    *error = "the profile has no frame rate";
    return nullptr;
  }
  c.time_ = {uint32_t(profile->frame_rate_num), profile->frame_rate_den};
  if (c.length_ <= 0) {
    *error = "the clip has no length MLT knows (a project gives its producer one)";
    return nullptr;
  }
  if (!c.Calibrate(frame)) {
    *error = "cannot tell which frame of its clip a frame is";
    return nullptr;
  }
  // Clip index minus filter position. With shift_ at -20, a frame of original position 5 has index
  // 25; if the filter counts it as 5, offset_ is 20.
  c.offset_ = c.IndexOf(int32_t(mlt_frame_original_position(frame))) -
              int32_t(mlt_filter_get_position(filter, frame));
  engine::ParamTimelines timelines;
  if (!ReadTimelines(filter, frame, c.module_->table, c.offset_, &timelines, error)) return nullptr;
  if (!FitsClock(c.length_, timelines, c.time_)) {
    *error = "a clip of " + std::to_string(c.length_) +
             " frames, or its keys, do not fit the module's clock at this frame rate";
    return nullptr;
  }
  c.clipAlive_ = std::make_shared<std::atomic<bool>>(true);
  WatchClip(c.clip_, WatchKey(&c), c.clipAlive_);
  // The renderer's callback holds a plain pointer: the context owns the renderer, and a shared_ptr
  // in the callback would keep the context alive forever.
  ClipContext* self = &c;
  c.renderer_ = std::make_unique<engine::RandomAccessRenderer>(
      *c.module_->module, c.module_->table,
      engine::ClipSettings{hostkit::HostKind::kCompositing, c.time_, std::move(timelines)},
      c.length_, [self](int32_t index) { return self->ServeFrame(index); });
  return context;
}

// Sets shift_ from the first candidate index whose fetched frame bears the same original position.
// With an in point of 20 and original position 5 it tries index 5, then 25; a match at 25 makes
// shift_ -20, so IndexOf(5) gives 25.
bool ClipContext::Calibrate(mlt_frame frame) {
  // Most producers number a frame by its position from their in point,
  // some (FFmpeg's) from their first frame: find which, by fetching.
  const int32_t original = int32_t(mlt_frame_original_position(frame));
  const int32_t in = int32_t(mlt_producer_get_in(clip_));
  for (int32_t index : {original, original + in}) {
    if (index < 0 || index >= length_) continue;
    mlt_frame fetched = clipFrames_->FrameAt(index);
    // A candidate that yields no frame does not end the search; the other one may still match.
    if (!fetched) continue;
    const bool same = mlt_frame_original_position(fetched) == original;
    mlt_frame_close(fetched);
    if (same) {
      shift_ = original - index;
      return true;
    }
  }
  return false;
}

// The pointer comparison alone is not enough, since a new producer can get the address of a closed
// one; clipAlive_ tells them apart. requestChanged_ is never cleared, so once a render has asked
// for other images this context accepts no further frame.
bool ClipContext::Fits(mlt_filter filter, mlt_frame frame, const ClipOrigin& origin,
                       const std::string& values) const {
  const mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
  return origin.clip == clip_ && origin.cut == cut_ && clipAlive_->load() && !requestChanged_ &&
         values == values_ && profile && uint32_t(profile->frame_rate_num) == time_.scale &&
         profile->frame_rate_den == time_.step &&
         IndexOf(int32_t(mlt_frame_original_position(frame))) -
                 int32_t(mlt_filter_get_position(filter, frame)) ==
             offset_;
}

std::unique_ptr<FrameJob> ClipContext::Prepare(mlt_frame frame, std::string* error) {
  auto job = std::make_unique<FrameJob>();
  job->index = IndexOf(int32_t(mlt_frame_original_position(frame)));
  if (job->index < 0 || job->index >= length_) {
    *error = "frame " + std::to_string(job->index) + " lies outside its clip of " +
             std::to_string(length_) + " frames";
    return nullptr;
  }
  // Without neighbours to analyse, nothing is fetched: the job keeps its empty window (0 to -1)
  // and sameWay false, and Render uses the frame's own image.
  if (renderer_->MaximumReach() == 0) return job;
  const int32_t reach = renderer_->Reach(job->index);
  // The window is cut at the clip's ends: index 2 with a reach of 5 in a clip of 100 frames gives
  // 0 to 7.
  const int32_t first = std::max(0, job->index - reach);
  const int32_t last = std::min(length_ - 1, job->index + reach);
  job->window = frames_.Keep(first, last);
  // Fetches just this index at first, because comparing its image steps decides whether the
  // neighbours are wanted at all.
  Fetch(job->index, job->index);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the steps of frames that frames_ no longer has, so the map does not grow with the
    // length of the clip.
    for (auto it = steps_.begin(); it != steps_.end();)
      it = frames_.Has(it->first) ? std::next(it) : steps_.erase(it);
    auto fetched = steps_.find(job->index);
    // If the fetch gave no frame there is no entry, and the frame counts as having come another
    // way.
    job->sameWay = fetched != steps_.end() && fetched->second == ImageStepsOf(frame);
    if (!job->sameWay && note_.empty())
      note_ =
          "frames reach the filter through filters or services its clip's frames do not pass "
          "(on a track, before it); they are corrected on their own, without smoothing: attach "
          "autocolor to the clip to smooth them";
  }
  if (job->sameWay) {
    Fetch(first, last);
    // The new hold is made before the assignment releases the old one, so frames common to both
    // windows stay held throughout.
    newest_ = frames_.Keep(first, last);
    job->first = first;
    job->last = last;
  } else {
    // The neighbours are not needed, so their hold goes at once; first and last keep their
    // defaults, which makes Render's warm-up loop empty.
    job->window.reset();
  }
  return job;
}

void ClipContext::Fetch(int32_t first, int32_t last) {
  for (int32_t index = first; index <= last; ++index) {
    if (frames_.Has(index)) continue;
    mlt_frame fetched = clipFrames_->FrameAt(index);
    // A position without a frame is left as a gap, and is tried again when a later window covers
    // it.
    if (!fetched) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The steps are recorded now because making the image takes them off the frame's stack.
      steps_[index] = ImageStepsOf(fetched);
    }
    // HeldFrame cannot be copied, so the loader shares it; a loader dropped without running closes
    // the frame along with the last reference.
    auto held = std::make_shared<HeldFrame>(fetched);
    frames_.Offer(index, [this, held]() -> std::shared_ptr<const ClipImage> {
      mlt_frame taken = held->Take();
      if (!taken) return nullptr;
      std::unique_lock<std::mutex> lock(mutex_);
      if (!request_) {
        lock.unlock();
        mlt_frame_close(taken);
        return nullptr;
      }
      // Copies the request and unlocks before loading, so that making an image does not block
      // Prepare and the other renders on mutex_. LoadImage closes the frame itself.
      const ImageRequest request = *request_;
      lock.unlock();
      return LoadImage(taken, request);
    });
  }
}

hostkit::SharedFramePtr ClipContext::ServeFrame(int32_t index) {
  std::shared_ptr<const ClipImage> image = frames_.Get(index);
  if (!image) return nullptr;
  const World& world = *image->pixels->full().world();
  std::lock_guard<std::mutex> lock(mutex_);
  // An image of another size than the first render's input counts as missing, so the module sees
  // one size throughout.
  if (world.width != frameWidth_ || world.height != frameHeight_) return nullptr;
  return image->pixels;
}

// The first caller's request wins. If that was 1920 x 1080, a later one for 960 x 540 returns
// false and makes Fits refuse the frames that follow.
bool ClipContext::FixRequest(const ImageRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!request_) request_ = std::make_unique<ImageRequest>(request);
  if (*request_ == request) return true;
  requestChanged_ = true;
  return false;
}

hostkit::SharedFramePtr ClipContext::OwnInput(mlt_frame frame, const ImageRequest& request,
                                              uint8_t** image, int* width, int* height) {
  mlt_image_format format = request.format;
  // MLT may change the format and size it is handed; another format is refused, since the pixels
  // would be read with the wrong layout.
  if (mlt_frame_get_image(frame, image, &format, width, height, 0) != 0 || !*image ||
      format != request.format)
    return nullptr;
  return PixelsOf(*image, format, *width, *height);
}

hostkit::SharedFramePtr ClipContext::FetchedInput(mlt_frame frame, int32_t index) {
  // This check must come before the stack is emptied: on null, Render falls back to OwnInput,
  // which needs those steps.
  std::shared_ptr<const ClipImage> fetched = frames_.Get(index);
  if (!fetched) return nullptr;
  // The frame's own image steps would make the same image again: take
  // them off its stack, so that whoever asks for its image later gets the
  // one given here.
  mlt_deque stack = MLT_FRAME_IMAGE_STACK(frame);
  while (mlt_deque_count(stack) > 0) mlt_deque_pop_back(stack);
  // The steps just removed would have set these properties on the frame, so they are copied from
  // the fetched one.
  mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
  for (const auto& [name, value] : fetched->gained)
    mlt_properties_set(properties, name.c_str(), value.c_str());
  return fetched->pixels;
}

bool ClipContext::Render(FrameJob& job, mlt_frame frame, uint8_t** image, mlt_image_format* format,
                         int* width, int* height, std::string* error) {
  const mlt_image_format wanted =
      HasRgba64() && *format == DeepFormat() ? DeepFormat() : mlt_image_rgba;
  const ImageRequest request = ImageRequest::Of(frame, wanted, *width, *height);
  // A consumer that now asks for other images (an editor's preview scale)
  // gets this frame corrected on its own from its own image; the frames
  // after it are fetched afresh (Fits).
  const bool asFetched = FixRequest(request);
  // A frame with no reach needs no neighbours, so it may take the smoothed path even though
  // Prepare left sameWay false.
  const bool smoothed = asFetched && (job.sameWay || renderer_->MaximumReach() == 0);
  hostkit::SharedFramePtr input =
      asFetched && job.sameWay ? FetchedInput(frame, job.index) : nullptr;
  const bool fetched = input != nullptr;
  if (!fetched) input = OwnInput(frame, request, image, width, height);
  *format = wanted;
  if (!input) {
    *error = "MLT gave no image of frame " + std::to_string(job.index);
    return false;
  }
  const World& in = *input->full().world();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must be set before the renderer runs, because ServeFrame compares every image it serves with
    // this size.
    if (frameWidth_ == 0) {
      frameWidth_ = in.width;
      frameHeight_ = in.height;
    }
  }
  // The window's images are made here, on this render thread beside the
  // others, rather than in the smoothed render, which renders one frame at
  // a time: in order only the newest of them is new.
  if (smoothed)
    for (int32_t i = job.first; i <= job.last; ++i) frames_.Get(i);
  // Each render thread keeps its output frame, which the next render of
  // the same size reuses.
  thread_local hostkit::HostFrame output(0, 0, 8, hostkit::PixelOrder::kArgb);
  try {
    renderer_->Render(job.index, input, &output, smoothed);
  } catch (const engine::RunError& e) {
    *error = e.what();
    // FetchedInput has emptied the frame's stack, so the input has to be handed back here; with
    // OwnInput, `*image` already holds it.
    if (fetched) GiveImage(in, frame, wanted, image, width, height);
    return false;
  }
  GiveImage(*output.world(), frame, wanted, image, width, height);
  return true;
}

// noted_ stays set, so later calls return an empty string although note_ keeps its text.
std::string ClipContext::TakeNote() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (noted_ || note_.empty()) return "";
  noted_ = true;
  return note_;
}

}  // namespace autocolor::mlt
