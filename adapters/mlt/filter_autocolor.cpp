// The MLT filter `autocolor`: the Auto Color correction with centred
// smoothing and scene detection, giving each frame the bytes
// `autocolor apply` gives it, whatever MLT's render threads, seeks and
// sub-ranges.
//
// MLT runs a filter in two steps.  Its process step runs on the thread
// that pulls frames from the producers, one frame after another: there the
// filter finds the frame's clip and index, keeps and fetches the frames of
// its smoothing window and pushes its render.  The render runs later on
// any of the consumer's render threads (real_time=-4 uses four), often
// several at once: it makes or borrows the images, hands them to the
// module and gives the corrected image back (clip_context.h).
//
// Nothing the module or a bad property value does may take the editor
// down: a value that cannot be used, a module that will not load or a
// render that fails is one line on MLT's log (once per distinct line), and
// the frame passes unchanged.  The filter's `threads` property, which
// slices frames for some filters, is not used: the correction needs the
// whole frame.
#include <framework/mlt.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "clip_context.h"
#include "filter_properties.h"
#include "module_home.h"

namespace autocolor::mlt {
namespace {

// What a filter keeps between frames.
struct FilterState {
  std::mutex mutex;                            // one process step at a time
  std::shared_ptr<const EffectModule> module;  // loaded on the first frame
  std::shared_ptr<ClipContext> context;        // the newest clip's
  std::string refused;                         // clip and values no context could be made for
  std::set<std::string> reported;              // lines it has had to report (Report)
};

constexpr const char* kStateProperty = "_autocolor";
constexpr const char* kJobProperty = "job";

FilterState* StateOf(mlt_filter filter) {
  return static_cast<FilterState*>(
      mlt_properties_get_data(MLT_FILTER_PROPERTIES(filter), kStateProperty, nullptr));
}

// The lines written so far in this process.  A line is written once
// however many filters meet the same trouble (melt, finding the profile,
// builds every filter twice), and again only once a filter that had it
// recovers (ForgetReports).
std::mutex reportMutex;
std::set<std::string>& Written() {
  static std::set<std::string> written;
  return written;
}

// Writes `line` to MLT's log unless it was written already.
void Report(mlt_filter filter, const std::string& line) {
  FilterState* state = StateOf(filter);
  {
    std::lock_guard<std::mutex> lock(reportMutex);
    state->reported.insert(line);
    if (!Written().insert(line).second) return;
  }
  mlt_log_error(MLT_FILTER_SERVICE(filter), "%s\n", line.c_str());
}

// The filter works again: what it reported may be reported anew.
void ForgetReports(FilterState& state) {
  std::lock_guard<std::mutex> lock(reportMutex);
  for (const std::string& line : state.reported) Written().erase(line);
  state.reported.clear();
}

// The context for `frame`, made anew when the frame's clip, the filter's
// placement or its properties changed; null (reported) when none can be.
std::shared_ptr<ClipContext> ContextFor(mlt_filter filter, FilterState& state, mlt_frame frame) {
  if (!state.module) {
    std::string error;
    state.module = AcquireEffectModule(&error);
    if (!state.module) {
      Report(filter, error + "; frames pass unchanged");
      return nullptr;
    }
  }
  ClipOrigin origin;
  if (!OriginOf(filter, frame, &origin)) {
    Report(filter, "a frame that no producer made passes unchanged");
    return nullptr;
  }
  const std::string values = PropertyValues(filter, frame, state.module->table);
  if (state.context && state.context->Fits(filter, frame, origin, values)) return state.context;
  // A clip and values that gave no context give none until they change.
  const std::string attempt = std::to_string(reinterpret_cast<uintptr_t>(origin.cut)) + values;
  if (attempt == state.refused) return nullptr;
  std::string error;
  state.context = ClipContext::Create(filter, frame, origin, state.module, values, &error);
  if (!state.context) {
    state.refused = attempt;
    Report(filter, error + "; frames pass unchanged");
  } else if (!state.refused.empty()) {
    state.refused.clear();
    ForgetReports(state);
  }
  return state.context;
}

void DeleteJob(void* job) {
  delete static_cast<FrameJob*>(job);
}

int GetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height,
             int writable) {
  mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
  mlt_properties unique = mlt_frame_get_unique_properties(frame, MLT_FILTER_SERVICE(filter));
  FrameJob* job =
      unique ? static_cast<FrameJob*>(mlt_properties_get_data(unique, kJobProperty, nullptr))
             : nullptr;
  if (!job) return mlt_frame_get_image(frame, image, format, width, height, writable);
  *image = nullptr;
  try {
    std::string error;
    if (!job->context->Render(*job, frame, image, format, width, height, &error))
      Report(filter, error + "; the frame passes unchanged");
  } catch (const std::exception& e) {
    Report(filter, std::string("rendering failed: ") + e.what() + "; the frame passes unchanged");
  }
  // The window's frames are no longer needed for this one.
  job->window.reset();
  return *image ? 0 : 1;
}

mlt_frame Process(mlt_filter filter, mlt_frame frame) {
  FilterState* state = StateOf(filter);
  try {
    std::lock_guard<std::mutex> lock(state->mutex);
    std::shared_ptr<ClipContext> context = ContextFor(filter, *state, frame);
    if (!context) return frame;
    std::string error;
    std::unique_ptr<FrameJob> job = context->Prepare(frame, &error);
    const std::string note = context->TakeNote();
    if (!note.empty()) Report(filter, note);
    if (!job) {
      Report(filter, error + "; it passes unchanged");
      return frame;
    }
    job->context = std::move(context);
    mlt_properties unique = mlt_frame_unique_properties(frame, MLT_FILTER_SERVICE(filter));
    mlt_properties_set_data(unique, kJobProperty, job.release(), 0, DeleteJob, nullptr);
  } catch (const std::exception& e) {
    Report(filter, std::string("preparing a frame failed: ") + e.what() + "; it passes unchanged");
    return frame;
  }
  mlt_frame_push_service(frame, filter);
  mlt_frame_push_get_image(frame, GetImage);
  return frame;
}

void DeleteState(void* state) {
  delete static_cast<FilterState*>(state);
}

}  // namespace
}  // namespace autocolor::mlt

extern "C" mlt_filter filter_autocolor_init(mlt_profile profile, mlt_service_type type,
                                            const char* id, char* arg) {
  (void)profile;
  (void)type;
  (void)id;
  (void)arg;
  mlt_filter filter = mlt_filter_new();
  if (!filter) return nullptr;
  auto* state = new (std::nothrow) autocolor::mlt::FilterState;
  if (!state) {
    mlt_filter_close(filter);
    return nullptr;
  }
  mlt_properties_set_data(MLT_FILTER_PROPERTIES(filter), autocolor::mlt::kStateProperty, state, 0,
                          autocolor::mlt::DeleteState, nullptr);
  filter->process = autocolor::mlt::Process;
  return filter;
}
