// autocolor: the Auto Color module as a GStreamer video filter.
//
// Each frame's red, green and blue levels are measured, its dark and light
// colours mapped onto black and white, and the correction optionally
// smoothed over the neighbouring frames, stopping at scene cuts: the frames
// `autocolor apply` gives, byte for byte, for the same frames and values.
//
// Smoothing over a centred window needs the frames after the current one,
// so the element holds half the window ahead (the frames the module's
// arithmetic gives for "smoothing" seconds at the caps' frame rate) and
// answers the latency query with that delay added to upstream's; a live
// pipeline stays in sync, and every frame leaves with its own time stamps,
// duration, flags and metadata.  window=causal looks backward only and adds
// no latency.  The work is done beneath, in the engine's
// render/live_render.h (the sessions, the frames held, the parameters of
// every frame) and packed_pixels.h (the pixel orders); what is here is
// GStreamer's side of it:
//
//   - caps: the packed 8- and 16-bit RGB orders with alpha or padding, the
//     same on both pads, so that cameras and decoders that give RGB need no
//     videoconvert; a new format ends the clip the module sees;
//   - properties: the module's parameters, named as the tool's options, with
//     the module's ranges and defaults, controllable (GstController), each
//     frame taking the values of its own time; and the element's own:
//     window, sessions, memory;
//   - events: EOS and a new segment, format or stream render the frames
//     held as the clip's end; a flush drops them; a gap or a discontinuity
//     starts smoothing afresh; other serialized events keep their place
//     among the frames; QoS skips renders that would come too late, as other
//     filters do;
//   - failures: a module that fails on a frame posts one error message on the
//     bus, and the frame leaves unchanged; nothing is thrown into GStreamer.
#include <gst/base/gstbasetransform.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/controller/gsttimedvaluecontrolsource.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "element_module.h"
#include "engine/render/live_render.h"
#include "engine/render/render_plan.h"
#include "packed_pixels.h"

namespace {

using autocolor::engine::LiveFrame;
using autocolor::engine::LiveOptions;
using autocolor::engine::LiveOutput;
using autocolor::engine::LiveRenderer;
using autocolor::engine::LiveStatus;
using autocolor::engine::ParamKind;
using autocolor::engine::ParamOption;
using autocolor::engine::WindowShape;
using autocolor::gst::ElementModule;
using autocolor::gst::PackedLayout;

// The formats taken without conversion, the most common first.
#define AUTOCOLOR_FORMATS                                                                      \
  "{ RGBA, BGRA, ARGB, ABGR, RGBx, BGRx, xRGB, xBGR, RGB, BGR, RGBA64_LE, RGBA64_BE, ARGB64, " \
  "ARGB64_LE, ARGB64_BE, BGRA64_LE, BGRA64_BE, ABGR64_LE, ABGR64_BE }"

// The element's own properties; the module's parameters follow them.
enum Property : guint { kPropWindow = 1, kPropSessions, kPropMemory, kFirstParamProperty };

// What travels with a frame through the renderer: the buffer its output
// goes into, and its times.
struct FrameTag {
  GstBuffer* buffer = nullptr;                     // what the output goes into (KeptFor)
  int64_t sequence = 0;                            // its number since the element started
  GstClockTime runningTime = GST_CLOCK_TIME_NONE;  // for QoS
  GstClockTime streamTime = GST_CLOCK_TIME_NONE;
  ~FrameTag() { gst_clear_buffer(&buffer); }
};

// The negotiated format.
struct Format {
  GstVideoInfo info;       // the caps, parsed
  PackedLayout layout;     // where each sample lies
  hostkit::TimeBase time;  // the clip's clock
  bool negotiated = false;
};

// The C++ side of an instance.
struct State {
  // Properties, guarded by the object lock.
  std::vector<double> values;  // each parameter's value, by the module's index
  WindowShape window = WindowShape::kCentred;
  guint sessions = 0;  // 0: chosen
  guint64 memory = 0;  // bytes; 0: a quarter of the machine's memory

  // The stream, touched on the streaming thread; `format` is set under the
  // object lock, for the latency query's thread (FormatNow).
  Format format;
  std::deque<std::pair<int64_t, GstEvent*>> events;  // held events, each before its frame
  int64_t pushed = 0;                                // frames handed to the renderer
  std::atomic<bool> live{false};    // upstream is live: every frame leaves as soon as it can
  int64_t waitFrom = 0;             // frames pending from which the next one is waited for
  bool discont = false;             // the next frame out follows a skipped one
  guint64 processed = 0;            // frames out, for QoS messages
  guint64 dropped = 0;              // frames skipped
  std::atomic<bool> failed{false};  // an error was posted

  // The renderer: made at a clip's first frame, reached from the flushing
  // thread too.
  std::mutex rendererMutex;
  std::shared_ptr<LiveRenderer> renderer;

  // QoS, from the source pad's events.
  std::mutex qosMutex;
  GstClockTime earliest = GST_CLOCK_TIME_NONE;  // frames running before it are late
  double proportion = 1.0;

  std::atomic<GstClockTime> reportedLatency{0};  // what the last latency query was told
};

}  // namespace

G_BEGIN_DECLS
#define GST_TYPE_AUTOCOLOR (gst_autocolor_get_type())
G_DECLARE_FINAL_TYPE(GstAutocolor, gst_autocolor, GST, AUTOCOLOR, GstBaseTransform)
G_END_DECLS

struct _GstAutocolor {
  GstBaseTransform parent;
  State* state;
};

G_DEFINE_TYPE(GstAutocolor, gst_autocolor, GST_TYPE_BASE_TRANSFORM)

GST_DEBUG_CATEGORY_STATIC(autocolor_debug);
#define GST_CAT_DEFAULT autocolor_debug

namespace {

const ElementModule& Module() {
  return autocolor::gst::TheModule();
}

// The parameter a property id stands for, or null.
const ParamOption* OptionOf(guint id) {
  const auto& options = Module().params.options();
  if (id < kFirstParamProperty || id - kFirstParamProperty >= options.size()) return nullptr;
  return &options[id - kFirstParamProperty];
}

const ParamOption* FindOption(const char* name) {
  return Module().params.Find(name);
}

GType WindowType() {
  static GType type = 0;
  static const GEnumValue kValues[] = {
      {int(WindowShape::kCentred),
       "Half the window before the frame, half after: the frames after it are waited for",
       "centred"},
      {int(WindowShape::kCausal), "The frames before it only: no frame is waited for", "causal"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("GstAutocolorWindow", kValues));
  return type;
}

// --- Latency --------------------------------------------------------------

double SmoothingNow(GstAutocolor* self) {
  const ParamOption* o = FindOption(autocolor::engine::kSmoothingName);
  GST_OBJECT_LOCK(self);
  const double seconds = o ? self->state->values[size_t(o->index)] : 0.0;
  GST_OBJECT_UNLOCK(self);
  return seconds;
}

autocolor::engine::RenderPlan PlanNow(GstAutocolor* self);

// The negotiated format, from any thread.
Format FormatNow(GstAutocolor* self) {
  GST_OBJECT_LOCK(self);
  const Format f = self->state->format;
  GST_OBJECT_UNLOCK(self);
  return f;
}

// The delay the element adds: the frames held ahead at the caps' rate, and
// with several sessions on a live stream the units they render at once
// (a frame may wait for the unit before its own).
GstClockTime OwnLatency(GstAutocolor* self) {
  State& s = *self->state;
  const Format format = FormatNow(self);
  if (!format.negotiated) return 0;
  GST_OBJECT_LOCK(self);
  const WindowShape window = s.window;
  GST_OBJECT_UNLOCK(self);
  const hostkit::TimeBase& time = format.time;
  int64_t frames = autocolor::engine::FramesAhead(window, time, SmoothingNow(self));
  if (s.live) {
    const autocolor::engine::RenderPlan plan = PlanNow(self);
    if (plan.sessions > 1) frames += int64_t(plan.sessions) * plan.unitFrames;
  }
  return gst_util_uint64_scale(guint64(frames), GST_SECOND * guint64(time.step), time.scale);
}

gboolean AnswerLatency(GstAutocolor* self, GstQuery* query) {
  GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
  if (!gst_pad_peer_query(trans->sinkpad, query)) return FALSE;
  gboolean live = FALSE;
  GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
  gst_query_parse_latency(query, &live, &min, &max);
  self->state->live = live;
  const GstClockTime own = OwnLatency(self);
  self->state->reportedLatency = own;
  GST_DEBUG_OBJECT(self, "upstream latency %" GST_TIME_FORMAT ", ours %" GST_TIME_FORMAT,
                   GST_TIME_ARGS(min), GST_TIME_ARGS(own));
  gst_query_set_latency(query, live, min + own, GST_CLOCK_TIME_IS_VALID(max) ? max + own : max);
  return TRUE;
}

// Asks the pipeline to query the latency again when it has changed.
void PostLatencyIfChanged(GstAutocolor* self) {
  if (OwnLatency(self) != self->state->reportedLatency)
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
}

// Whether upstream is live, so that frames must leave as soon as they can.
bool UpstreamLive(GstAutocolor* self) {
  GstQuery* query = gst_query_new_latency();
  gboolean live = FALSE;
  if (gst_pad_peer_query(GST_BASE_TRANSFORM(self)->sinkpad, query))
    gst_query_parse_latency(query, &live, nullptr, nullptr);
  gst_query_unref(query);
  return live;
}

// --- Failures and QoS -----------------------------------------------------

// One error message on the bus for the element's life; later failures only
// in the debug log.
void ReportFailure(GstAutocolor* self, const std::string& what) {
  if (self->state->failed.exchange(true)) {
    GST_WARNING_OBJECT(self, "%s", what.c_str());
    return;
  }
  GST_ELEMENT_ERROR(self, LIBRARY, FAILED,
                    ("The Auto Color module failed; frames it fails on pass unchanged"),
                    ("%s", what.c_str()));
}

// Called on a worker thread before a render.
bool LateFrame(GstAutocolor* self, const FrameTag& tag) {
  if (!gst_base_transform_is_qos_enabled(GST_BASE_TRANSFORM(self))) return false;
  std::lock_guard<std::mutex> lock(self->state->qosMutex);
  return GST_CLOCK_TIME_IS_VALID(self->state->earliest) &&
         GST_CLOCK_TIME_IS_VALID(tag.runningTime) && tag.runningTime <= self->state->earliest;
}

void PostSkipped(GstAutocolor* self, const FrameTag& tag) {
  State& s = *self->state;
  ++s.dropped;
  s.discont = true;
  GstClockTime earliest;
  double proportion;
  {
    std::lock_guard<std::mutex> lock(s.qosMutex);
    earliest = s.earliest;
    proportion = s.proportion;
  }
  GstMessage* message =
      gst_message_new_qos(GST_OBJECT(self), s.live, tag.runningTime, tag.streamTime,
                          GST_BUFFER_PTS(tag.buffer), GST_BUFFER_DURATION(tag.buffer));
  gst_message_set_qos_values(message, GST_CLOCK_DIFF(tag.runningTime, earliest), proportion,
                             1000000);
  gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, s.processed, s.dropped);
  gst_element_post_message(GST_ELEMENT(self), message);
}

void KeepQos(GstAutocolor* self, GstEvent* event) {
  GstQOSType type;
  gdouble proportion;
  GstClockTimeDiff diff;
  GstClockTime timestamp;
  gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
  std::lock_guard<std::mutex> lock(self->state->qosMutex);
  self->state->proportion = proportion;
  // As the base class does: twice the lateness ahead when late.
  if (!GST_CLOCK_TIME_IS_VALID(timestamp))
    self->state->earliest = GST_CLOCK_TIME_NONE;
  else
    self->state->earliest = diff > 0 ? timestamp + 2 * diff : timestamp + diff;
}

void ResetQos(GstAutocolor* self) {
  std::lock_guard<std::mutex> lock(self->state->qosMutex);
  self->state->earliest = GST_CLOCK_TIME_NONE;
  self->state->proportion = 1.0;
}

// --- The renderer ---------------------------------------------------------

std::shared_ptr<LiveRenderer> Renderer(GstAutocolor* self) {
  std::lock_guard<std::mutex> lock(self->state->rendererMutex);
  return self->state->renderer;
}

void SetRenderer(GstAutocolor* self, std::shared_ptr<LiveRenderer> renderer) {
  std::shared_ptr<LiveRenderer> old;
  {
    std::lock_guard<std::mutex> lock(self->state->rendererMutex);
    old = std::move(self->state->renderer);
    self->state->renderer = std::move(renderer);
  }
}

// What keyframes will do to the clip starting now.
struct Reach {
  double maxSmoothing = 0.0;  // the largest smoothing value any frame can take
  bool varying = false;       // some parameter has keyframes
  bool known = true;          // false: a controller whose values cannot be known in advance
};

// The largest value a timed controller's keys give the property `o`: at
// its keys, for every interpolation that stays between them.
bool LargestKeyedValue(GstControlBinding* binding, const ParamOption& o, double* largest) {
  if (!GST_IS_DIRECT_CONTROL_BINDING(binding)) return false;
  GstControlSource* source = nullptr;
  gboolean absolute = FALSE;
  g_object_get(binding, "control-source", &source, "absolute", &absolute, nullptr);
  bool known = source && GST_IS_TIMED_VALUE_CONTROL_SOURCE(source);
  if (known && GST_IS_INTERPOLATION_CONTROL_SOURCE(source)) {
    GstInterpolationMode mode = GST_INTERPOLATION_MODE_NONE;
    g_object_get(source, "mode", &mode, nullptr);
    known = mode != GST_INTERPOLATION_MODE_CUBIC;  // the one that may overshoot
  }
  if (known) {
    GList* keys = gst_timed_value_control_source_get_all(GST_TIMED_VALUE_CONTROL_SOURCE(source));
    for (GList* k = keys; k; k = k->next) {
      const double v = static_cast<GstTimedValue*>(k->data)->value;
      *largest = std::max(*largest, absolute ? v : o.minimum + (o.maximum - o.minimum) * v);
    }
    g_list_free(keys);
  }
  if (source) gst_object_unref(source);
  return known;
}

Reach ReachNow(GstAutocolor* self) {
  Reach reach;
  reach.maxSmoothing = SmoothingNow(self);
  for (const ParamOption& o : Module().params.options()) {
    GstControlBinding* binding = gst_object_get_control_binding(GST_OBJECT(self), o.option.c_str());
    if (!binding) continue;
    reach.varying = true;
    if (o.name == autocolor::engine::kSmoothingName &&
        !LargestKeyedValue(binding, o, &reach.maxSmoothing))
      reach.known = false;
    gst_object_unref(binding);
  }
  return reach;
}

// How many sessions, on which units, a clip starting now would get: the
// tool's plan, with the element's sessions and memory.
autocolor::engine::RenderPlan PlanNow(GstAutocolor* self) {
  State& s = *self->state;
  GST_OBJECT_LOCK(self);
  const WindowShape window = s.window;
  const guint sessions = s.sessions;
  const guint64 memory = s.memory;
  GST_OBJECT_UNLOCK(self);
  const Reach reach = ReachNow(self);
  const Format format = FormatNow(self);
  const int32_t half = autocolor::engine::SmoothingHalf(format.time, reach.maxSmoothing);
  autocolor::engine::RenderNeeds needs;
  needs.frames = 1 << 20;  // a stream: longer than any unit
  needs.ahead = window == WindowShape::kCentred ? half : 0;
  needs.behind = half > 0 ? half + 1 : 0;
  needs.margin = needs.behind;
  const GstVideoInfo& info = format.info;
  needs.frameBytes = format.negotiated ? size_t(GST_VIDEO_INFO_WIDTH(&info)) *
                                             size_t(GST_VIDEO_INFO_HEIGHT(&info)) * 4 *
                                             size_t(format.layout.sampleBytes)
                                       : 0;
  // A live stream cannot wait for units, and a window that may grow beyond
  // any bound known now would restart clips: one session, unless told.
  needs.sessionsWanted = sessions > 0 ? int(sessions)
                         : s.live || !reach.known
                             ? 1
                             : int(std::max(1u, std::thread::hardware_concurrency()));
  const uint64_t physical = autocolor::engine::PhysicalMemoryBytes();
  needs.budgetBytes = memory > 0 ? memory : physical > 0 ? physical / 4 : uint64_t(2) << 30;
  // Live, a frame may wait for the units rendered before its own, which
  // the latency must cover: short units.
  if (s.live && needs.sessionsWanted > 1)
    return autocolor::engine::PlanWith(needs, needs.sessionsWanted, std::max(8, needs.ahead));
  return autocolor::engine::PlanRender(needs);
}

LiveOptions OptionsNow(GstAutocolor* self) {
  const autocolor::engine::RenderPlan plan = PlanNow(self);
  LiveOptions o;
  o.module = Module().module.get();
  o.params = &Module().params;
  o.time = self->state->format.time;
  GST_OBJECT_LOCK(self);
  o.window = self->state->window;
  GST_OBJECT_UNLOCK(self);
  o.sessions = plan.sessions;
  o.unitFrames = plan.unitFrames;
  o.freshSessions = plan.freshSessions;
  const Reach reach = ReachNow(self);
  o.maxSmoothing = reach.maxSmoothing;
  o.varying = reach.varying;
  // The frames not yet out: the plan's window but for the frames behind,
  // which the renderer keeps on its own, and those waiting in order.
  o.limit =
      int32_t(plan.windowFrames - size_t(std::max(plan.margin, plan.behind)) + plan.waitingFrames);
  o.skip = [self](const void* tag) { return LateFrame(self, *static_cast<const FrameTag*>(tag)); };
  GST_INFO_OBJECT(self, "%d sessions on units of %d frames, up to %d frames held", o.sessions,
                  o.unitFrames, o.limit);
  return o;
}

// --- Frames out -----------------------------------------------------------

// Writes `frame` (host order) into the output buffer of `tag`.
GstBuffer* OutputBuffer(GstAutocolor* self, FrameTag& tag, const World& frame, bool corrected) {
  State& s = *self->state;
  GstBuffer* out = nullptr;
  const bool deep = s.format.layout.sampleBytes == 2;
  if (deep) {
    // 16 bits: the input (KeptFor), whose alpha the host's range cannot
    // hold exactly, gets the corrected colours; passed through, it is the input.
    out = std::exchange(tag.buffer, nullptr);
    if (!corrected) return out;
    out = gst_buffer_make_writable(out);
  } else {
    GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
    if (GST_BASE_TRANSFORM_CLASS(gst_autocolor_parent_class)
            ->prepare_output_buffer(trans, tag.buffer, &out) != GST_FLOW_OK)
      return nullptr;
  }
  GstVideoFrame mapped;
  if (!gst_video_frame_map(&mapped, &s.format.info, out, GST_MAP_WRITE)) {
    gst_buffer_unref(out);
    return nullptr;
  }
  autocolor::gst::WritePacked(s.format.layout, frame, !deep,
                              static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)),
                              GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0));
  gst_video_frame_unmap(&mapped);
  return out;
}

// Pushes the events held before frame `sequence` (all of them for -1).
GstFlowReturn PushEventsBefore(GstAutocolor* self, int64_t sequence) {
  auto& events = self->state->events;
  while (!events.empty() && (sequence < 0 || events.front().first <= sequence)) {
    GstEvent* event = events.front().second;
    events.pop_front();
    gst_pad_push_event(GST_BASE_TRANSFORM(self)->srcpad, event);
  }
  return GST_FLOW_OK;
}

// The buffer of one output, or null for a frame skipped or lost.
GstBuffer* BufferOf(GstAutocolor* self, LiveOutput& output) {
  FrameTag& tag = *static_cast<FrameTag*>(output.tag.get());
  PushEventsBefore(self, tag.sequence);
  switch (output.status) {
    case LiveStatus::kSkipped:
      PostSkipped(self, tag);
      return nullptr;
    case LiveStatus::kFailed:
      ReportFailure(self, output.failure);
      return OutputBuffer(self, tag, *output.input->full().world(), false);
    case LiveStatus::kRendered:
      break;
  }
  GstBuffer* out = OutputBuffer(self, tag, *output.pixels.world(), true);
  if (out && self->state->discont) {
    GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    self->state->discont = false;
  }
  ++self->state->processed;
  return out;
}

// The next buffer to push: waiting for it when upstream is live (it leaves
// as soon as its window is there) or when the frames held reach the
// renderer's limit; null when none is due.
GstBuffer* NextBuffer(GstAutocolor* self, bool drain) {
  std::shared_ptr<LiveRenderer> renderer = Renderer(self);
  if (!renderer) return nullptr;
  for (;;) {
    const bool wait =
        renderer->NextRenderable() && (drain || renderer->Pending() >= self->state->waitFrom);
    std::optional<LiveOutput> output = renderer->Take(wait);
    if (!output) return nullptr;
    if (GstBuffer* buffer = BufferOf(self, *output)) return buffer;
  }
}

// Ends the clip the module sees: the frames held render as its last and are
// pushed, then the events held after them.
GstFlowReturn Drain(GstAutocolor* self) {
  std::shared_ptr<LiveRenderer> renderer = Renderer(self);
  GstFlowReturn ret = GST_FLOW_OK;
  if (renderer) {
    renderer->EndRun();
    while (GstBuffer* buffer = NextBuffer(self, true)) {
      if (ret == GST_FLOW_OK)
        ret = gst_pad_push(GST_BASE_TRANSFORM(self)->srcpad, buffer);
      else
        gst_buffer_unref(buffer);
    }
  }
  PushEventsBefore(self, -1);
  return ret;
}

void DropHeld(GstAutocolor* self) {
  if (std::shared_ptr<LiveRenderer> renderer = Renderer(self)) renderer->Clear();
  for (auto& [sequence, event] : self->state->events) gst_event_unref(event);
  self->state->events.clear();
}

// After a flush the frames held are gone, but the sticky events among them
// (tags) still describe the stream: they go on; the others are dropped.
void KeepStickyEvents(GstAutocolor* self) {
  auto& events = self->state->events;
  for (auto& [sequence, event] : events) {
    if (GST_EVENT_IS_STICKY(event))
      gst_pad_push_event(GST_BASE_TRANSFORM(self)->srcpad, event);
    else
      gst_event_unref(event);
  }
  events.clear();
}

// --- Frames in ------------------------------------------------------------

// The values of every parameter at the frame's own time: a controller's,
// else the properties'.
std::vector<double> ValuesAt(GstAutocolor* self, GstClockTime streamTime) {
  if (GST_CLOCK_TIME_IS_VALID(streamTime)) gst_object_sync_values(GST_OBJECT(self), streamTime);
  GST_OBJECT_LOCK(self);
  std::vector<double> values = self->state->values;
  GST_OBJECT_UNLOCK(self);
  return values;
}

// What the output of `buffer` will be written into: for 8-bit frames, which
// the host's range holds exactly, its metadata alone; for 16-bit frames,
// whose alpha it cannot hold, the buffer itself, or a copy where it belongs
// to a pool (a camera's, whose few buffers the frames held would starve).
// Takes `buffer`.
GstBuffer* KeptFor(GstAutocolor* self, GstBuffer* buffer) {
  if (self->state->format.layout.sampleBytes == 2 && !buffer->pool) return buffer;
  GstBuffer* kept = nullptr;
  if (self->state->format.layout.sampleBytes == 2) {
    kept = gst_buffer_copy_deep(buffer);
  } else {
    kept = gst_buffer_new();
    gst_buffer_copy_into(kept, buffer, GST_BUFFER_COPY_METADATA, 0, -1);
  }
  gst_buffer_unref(buffer);
  return kept;
}

std::shared_ptr<const hostkit::SharedFrame> HostInput(GstAutocolor* self, GstBuffer* buffer) {
  Format& f = self->state->format;
  GstVideoFrame mapped;
  if (!gst_video_frame_map(&mapped, &f.info, buffer, GST_MAP_READ)) return nullptr;
  hostkit::HostFrame frame = autocolor::gst::ToHostFrame(
      f.layout, GST_VIDEO_FRAME_WIDTH(&mapped), GST_VIDEO_FRAME_HEIGHT(&mapped),
      static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0)),
      GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0));
  gst_video_frame_unmap(&mapped);
  return std::make_shared<const hostkit::SharedFrame>(std::move(frame));
}

// A clip's renderer, and when its frames are waited for: live with one
// session, each as soon as its window is there (the latency is the window
// ahead); live with several, once as many are pending as the latency
// counts; otherwise once the renderer holds what it may.
void EnsureRenderer(GstAutocolor* self) {
  if (Renderer(self)) return;
  State& s = *self->state;
  s.live = UpstreamLive(self);
  const LiveOptions options = OptionsNow(self);
  if (!s.live)
    s.waitFrom = options.limit;
  else if (options.sessions == 1)
    s.waitFrom = 0;
  else
    s.waitFrom = int64_t(autocolor::engine::FramesAhead(options.window, options.time,
                                                        options.maxSmoothing)) +
                 int64_t(options.sessions) * options.unitFrames;
  SetRenderer(self, std::make_shared<LiveRenderer>(options));
}

// --- Caps -----------------------------------------------------------------

// Where each sample of a negotiated format lies.
PackedLayout LayoutOf(const GstVideoFormatInfo* f) {
  PackedLayout l;
  l.sampleBytes = GST_VIDEO_FORMAT_INFO_DEPTH(f, 0) / 8;
  l.pixelBytes = GST_VIDEO_FORMAT_INFO_PSTRIDE(f, 0);
  l.red = GST_VIDEO_FORMAT_INFO_POFFSET(f, GST_VIDEO_COMP_R);
  l.green = GST_VIDEO_FORMAT_INFO_POFFSET(f, GST_VIDEO_COMP_G);
  l.blue = GST_VIDEO_FORMAT_INFO_POFFSET(f, GST_VIDEO_COMP_B);
  l.alpha =
      GST_VIDEO_FORMAT_INFO_HAS_ALPHA(f) ? GST_VIDEO_FORMAT_INFO_POFFSET(f, GST_VIDEO_COMP_A) : -1;
  l.bigEndian = l.sampleBytes == 2 && !GST_VIDEO_FORMAT_INFO_IS_LE(f);
  if (l.alpha < 0 && l.pixelBytes == 4 * l.sampleBytes)
    l.padding = 6 * l.sampleBytes - l.red - l.green - l.blue;  // the offset none of them takes
  return l;
}

// The clip's clock from the caps: their rate, or for variable-rate caps
// (0/1) their max-framerate (which GstVideoInfo gives in its place), else
// 25 frames a second, said in a warning.
hostkit::TimeBase ClockOf(GstAutocolor* self, const GstVideoInfo& info) {
  gint num = GST_VIDEO_INFO_FPS_N(&info), den = GST_VIDEO_INFO_FPS_D(&info);
  if (num <= 0 || den <= 0) {
    num = 25;
    den = 1;
  }
  if (GST_VIDEO_INFO_FLAG_IS_SET(&info, GST_VIDEO_FLAG_VARIABLE_FPS) ||
      num != GST_VIDEO_INFO_FPS_N(&info))
    GST_ELEMENT_WARNING(self, STREAM, FORMAT, ("Variable frame rate"),
                        ("smoothing counts frames at %d/%d frames a second", num, den));
  return {guint32(num), gint32(den)};
}

}  // namespace

// --- The base class's methods -------------------------------------------------

static gboolean gst_autocolor_set_caps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps) {
  GstAutocolor* self = GST_AUTOCOLOR(trans);
  (void)outcaps;  // the same caps: nothing is converted
  Format f;
  if (!gst_video_info_from_caps(&f.info, incaps)) return FALSE;
  f.layout = LayoutOf(f.info.finfo);
  if (!autocolor::gst::Convertible(f.layout) || GST_VIDEO_INFO_N_PLANES(&f.info) != 1) return FALSE;
  f.time = ClockOf(self, f.info);
  f.negotiated = true;
  GST_OBJECT_LOCK(self);
  self->state->format = f;
  GST_OBJECT_UNLOCK(self);
  SetRenderer(self, nullptr);  // a new clip, made at the next frame
  PostLatencyIfChanged(self);
  return TRUE;
}

static GstFlowReturn gst_autocolor_submit_input_buffer(GstBaseTransform* trans, gboolean,
                                                       GstBuffer* buffer) {
  GstAutocolor* self = GST_AUTOCOLOR(trans);
  State& s = *self->state;
  if (!s.format.negotiated || !gst_base_transform_reconfigure(trans)) {
    gst_buffer_unref(buffer);
    return GST_PAD_IS_FLUSHING(trans->srcpad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
  }
  // A discontinuity starts smoothing afresh.
  GstFlowReturn ret = GST_FLOW_OK;
  if (GST_BUFFER_IS_DISCONT(buffer) && s.pushed > 0) {
    ret = Drain(self);
  }
  auto tag = std::make_shared<FrameTag>();
  tag->sequence = s.pushed;
  // The frame's place on the stream's timeline, for controllers and QoS;
  // without a time segment (raw bytes) its time stamp stands for it.
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (trans->segment.format == GST_FORMAT_TIME) {
    tag->runningTime = gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, pts);
    tag->streamTime = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, pts);
  } else {
    tag->streamTime = pts;
  }
  LiveFrame frame;
  frame.values = ValuesAt(self, tag->streamTime);
  frame.input = HostInput(self, buffer);
  tag->buffer = KeptFor(self, buffer);
  if (!frame.input) {
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                      ("a buffer does not hold a frame of the caps"));
    return GST_FLOW_ERROR;
  }
  frame.tag = tag;
  EnsureRenderer(self);
  Renderer(self)->Push(std::move(frame));
  ++s.pushed;
  return ret;
}

static GstFlowReturn gst_autocolor_generate_output(GstBaseTransform* trans, GstBuffer** outbuf) {
  *outbuf = NextBuffer(GST_AUTOCOLOR(trans), false);
  return GST_FLOW_OK;
}

// Never called: frames leave through generate_output.  The base class
// negotiates output buffers of their own only for a filter that has a
// transform function, and would otherwise pass every input through.
static GstFlowReturn gst_autocolor_transform(GstBaseTransform*, GstBuffer*, GstBuffer*) {
  return GST_FLOW_NOT_SUPPORTED;
}

static gboolean gst_autocolor_sink_event(GstBaseTransform* trans, GstEvent* event) {
  GstAutocolor* self = GST_AUTOCOLOR(trans);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_START:
      // Wakes the streaming thread if it waits for a render.
      if (std::shared_ptr<LiveRenderer> renderer = Renderer(self)) renderer->Clear();
      break;
    case GST_EVENT_FLUSH_STOP: {
      SetRenderer(self, nullptr);
      ResetQos(self);
      const gboolean ok =
          GST_BASE_TRANSFORM_CLASS(gst_autocolor_parent_class)->sink_event(trans, event);
      KeepStickyEvents(self);
      return ok;
    }
    case GST_EVENT_CAPS: {
      GstCaps* caps;
      gst_event_parse_caps(event, &caps);
      GstCaps* current = gst_pad_get_current_caps(trans->sinkpad);
      const bool same = current && gst_caps_is_equal(caps, current);
      if (current) gst_caps_unref(current);
      if (!same) Drain(self);
      break;
    }
    case GST_EVENT_EOS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_SEGMENT_DONE:
    case GST_EVENT_GAP:
    case GST_EVENT_STREAM_START:
      Drain(self);
      break;
    default:
      // Other serialized events keep their place among the frames held,
      // and behind the events held before them.
      if (GST_EVENT_IS_SERIALIZED(event) &&
          (!self->state->events.empty() || (Renderer(self) && Renderer(self)->Pending() > 0))) {
        self->state->events.emplace_back(self->state->pushed, event);
        return TRUE;
      }
      break;
  }
  return GST_BASE_TRANSFORM_CLASS(gst_autocolor_parent_class)->sink_event(trans, event);
}

static gboolean gst_autocolor_src_event(GstBaseTransform* trans, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_QOS) KeepQos(GST_AUTOCOLOR(trans), event);
  return GST_BASE_TRANSFORM_CLASS(gst_autocolor_parent_class)->src_event(trans, event);
}

static gboolean gst_autocolor_query(GstBaseTransform* trans, GstPadDirection direction,
                                    GstQuery* query) {
  if (direction == GST_PAD_SRC && GST_QUERY_TYPE(query) == GST_QUERY_LATENCY)
    return AnswerLatency(GST_AUTOCOLOR(trans), query);
  return GST_BASE_TRANSFORM_CLASS(gst_autocolor_parent_class)->query(trans, direction, query);
}

// Output buffers come from a video pool of the caps' size, so that a frame
// whose input was let go has one to be written into.
static gboolean gst_autocolor_decide_allocation(GstBaseTransform* trans, GstQuery* query) {
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  GstVideoInfo info;
  if (!caps || !gst_video_info_from_caps(&info, caps)) return FALSE;
  GstBufferPool* pool = nullptr;
  guint size = guint(GST_VIDEO_INFO_SIZE(&info)), min = 0, max = 0;
  const bool offered = gst_query_get_n_allocation_pools(query) > 0;
  if (offered) gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
  if (!pool) pool = gst_video_buffer_pool_new();
  size = std::max<guint>(size, guint(GST_VIDEO_INFO_SIZE(&info)));
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_config_set_params(config, caps, size, min, max);
  gst_buffer_pool_set_config(pool, config);
  if (offered)
    gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
  else
    gst_query_add_allocation_pool(query, pool, size, min, max);
  gst_object_unref(pool);
  return GST_BASE_TRANSFORM_CLASS(gst_autocolor_parent_class)->decide_allocation(trans, query);
}

// Metadata about the picture's geometry and kind stays with the frame, as
// video filters keep it; the rest follows the base class's rule.
static gboolean gst_autocolor_transform_meta(GstBaseTransform* trans, GstBuffer* outbuf,
                                             GstMeta* meta, GstBuffer* inbuf) {
  static const std::string kKept[] = {GST_META_TAG_VIDEO_STR, GST_META_TAG_VIDEO_ORIENTATION_STR,
                                      GST_META_TAG_VIDEO_SIZE_STR};
  const gchar* const* tags = gst_meta_api_type_get_tags(meta->info->api);
  bool kept = true;
  for (; tags && *tags; ++tags)
    kept = kept && std::find(std::begin(kKept), std::end(kKept), *tags) != std::end(kKept);
  if (kept) return TRUE;
  return GST_BASE_TRANSFORM_CLASS(gst_autocolor_parent_class)
      ->transform_meta(trans, outbuf, meta, inbuf);
}

static gboolean gst_autocolor_start(GstBaseTransform* trans) {
  GstAutocolor* self = GST_AUTOCOLOR(trans);
  if (!Module().module) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("The Auto Color module cannot be loaded"),
                      ("%s", Module().error.c_str()));
    return FALSE;
  }
  State& s = *self->state;
  s.pushed = 0;
  s.processed = s.dropped = 0;
  s.discont = false;
  s.failed = false;
  ResetQos(self);
  return TRUE;
}

static gboolean gst_autocolor_stop(GstBaseTransform* trans) {
  GstAutocolor* self = GST_AUTOCOLOR(trans);
  DropHeld(self);
  SetRenderer(self, nullptr);
  GST_OBJECT_LOCK(self);
  self->state->format.negotiated = false;
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

// --- Properties ---------------------------------------------------------------

static void gst_autocolor_set_property(GObject* object, guint id, const GValue* value,
                                       GParamSpec* pspec) {
  GstAutocolor* self = GST_AUTOCOLOR(object);
  State& s = *self->state;
  const ParamOption* o = OptionOf(id);
  GST_OBJECT_LOCK(self);
  if (o)
    s.values[size_t(o->index)] = o->kind == ParamKind::kSlider
                                     ? g_value_get_double(value)
                                     : (g_value_get_boolean(value) ? 1.0 : 0.0);
  else if (id == kPropWindow)
    s.window = WindowShape(g_value_get_enum(value));
  else if (id == kPropSessions)
    s.sessions = g_value_get_uint(value);
  else if (id == kPropMemory)
    s.memory = g_value_get_uint64(value);
  GST_OBJECT_UNLOCK(self);
  if (!o && id != kPropWindow && id != kPropSessions && id != kPropMemory)
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  // A longer window holds more frames ahead.
  if (id == kPropWindow || (o && o->name == autocolor::engine::kSmoothingName))
    PostLatencyIfChanged(self);
}

static void gst_autocolor_get_property(GObject* object, guint id, GValue* value,
                                       GParamSpec* pspec) {
  GstAutocolor* self = GST_AUTOCOLOR(object);
  State& s = *self->state;
  const ParamOption* o = OptionOf(id);
  GST_OBJECT_LOCK(self);
  if (o && o->kind == ParamKind::kSlider)
    g_value_set_double(value, s.values[size_t(o->index)]);
  else if (o)
    g_value_set_boolean(value, s.values[size_t(o->index)] != 0.0);
  else if (id == kPropWindow)
    g_value_set_enum(value, int(s.window));
  else if (id == kPropSessions)
    g_value_set_uint(value, s.sessions);
  else if (id == kPropMemory)
    g_value_set_uint64(value, s.memory);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  GST_OBJECT_UNLOCK(self);
}

// One property a parameter, as the module declares it.
static GParamSpec* ParamSpecOf(const ParamOption& o) {
  const auto flags = GParamFlags(G_PARAM_READWRITE | GST_PARAM_CONTROLLABLE | G_PARAM_STATIC_NAME |
                                 G_PARAM_STATIC_NICK);
  const std::string blurb =
      o.help + " (the module's \"" + o.name + "\"" + (o.percent ? ", percent)" : ")");
  if (o.kind == ParamKind::kSlider)
    return g_param_spec_double(o.option.c_str(), o.name.c_str(), blurb.c_str(), o.minimum,
                               o.maximum, o.defaultValue, flags);
  return g_param_spec_boolean(o.option.c_str(), o.name.c_str(), blurb.c_str(),
                              o.defaultValue != 0.0, flags);
}

static void gst_autocolor_finalize(GObject* object) {
  GstAutocolor* self = GST_AUTOCOLOR(object);
  DropHeld(self);
  delete self->state;
  G_OBJECT_CLASS(gst_autocolor_parent_class)->finalize(object);
}

static void gst_autocolor_class_init(GstAutocolorClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  GstBaseTransformClass* trans = GST_BASE_TRANSFORM_CLASS(klass);
  GST_DEBUG_CATEGORY_INIT(autocolor_debug, "autocolor", 0, "Auto Color");

  object->set_property = gst_autocolor_set_property;
  object->get_property = gst_autocolor_get_property;
  object->finalize = gst_autocolor_finalize;

  g_object_class_install_property(
      object, kPropWindow,
      g_param_spec_enum("window", "Smoothing window",
                        "Where smoothing looks: centred, as autocolor apply (holds half the window "
                        "ahead, which the latency includes), or causal (earlier frames only, no "
                        "delay); read when a clip starts",
                        WindowType(), int(WindowShape::kCentred),
                        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object, kPropSessions,
      g_param_spec_uint("sessions", "Sessions",
                        "Effect sessions rendering at once (0: one for a live source, else one per "
                        "core within memory); more hold more frames and, when live, add their "
                        "delay; the result is the same for any number; read when a clip starts",
                        0, 256, 0, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object, kPropMemory,
      g_param_spec_uint64("memory", "Memory",
                          "Bytes the frames held may take when choosing sessions "
                          "(0: a quarter of the machine's memory); read when a clip starts",
                          0, G_MAXUINT64, 0,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  const auto& options = Module().params.options();
  for (size_t i = 0; i < options.size(); ++i)
    g_object_class_install_property(object, guint(kFirstParamProperty + i),
                                    ParamSpecOf(options[i]));

  gst_element_class_set_static_metadata(
      element, "Auto Color", "Filter/Effect/Video",
      "Automatic colour correction: each frame's shadows and highlights mapped onto black and "
      "white, smoothed over neighbouring frames and stopping at scene cuts",
      "Auto Color project");
  GstCaps* caps = gst_caps_from_string(GST_VIDEO_CAPS_MAKE(AUTOCOLOR_FORMATS));
  gst_element_class_add_pad_template(
      element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(
      element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);

  trans->set_caps = gst_autocolor_set_caps;
  trans->submit_input_buffer = gst_autocolor_submit_input_buffer;
  trans->generate_output = gst_autocolor_generate_output;
  trans->transform = gst_autocolor_transform;
  trans->sink_event = gst_autocolor_sink_event;
  trans->src_event = gst_autocolor_src_event;
  trans->query = gst_autocolor_query;
  trans->decide_allocation = gst_autocolor_decide_allocation;
  trans->transform_meta = gst_autocolor_transform_meta;
  trans->start = gst_autocolor_start;
  trans->stop = gst_autocolor_stop;
}

static void gst_autocolor_init(GstAutocolor* self) {
  self->state = new State;
  // The module's defaults; index 0 is the input frame.
  const auto& options = Module().params.options();
  size_t count = 1;
  for (const ParamOption& o : options) count = std::max(count, size_t(o.index) + 1);
  self->state->values.assign(count, 0.0);
  for (const ParamOption& o : options) self->state->values[size_t(o.index)] = o.defaultValue;
  gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), TRUE);
}

static gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "autocolor", GST_RANK_NONE, GST_TYPE_AUTOCOLOR);
}

#define PACKAGE "autocolor"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, autocolor,
                  "Automatic colour correction over the Auto Color module", plugin_init,
                  AUTOCOLOR_VERSION, GST_LICENSE_UNKNOWN, "Auto Color", "Auto Color project")
