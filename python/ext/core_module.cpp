// autocolor._core: the extension behind the autocolor package.
//
// The package's Python layer checks the arguments and gives the errors
// their words; this layer takes arrays apart into views, moves work off the
// interpreter (the GIL is released around every conversion, render and
// wait) and hands the results back as new arrays.  The shapes and types
// are checked again here all the same, as anything in the process may call
// the extension.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "array_frames.h"
#include "engine/levels/frame_levels.h"
#include "engine/params/param_timeline.h"
#include "engine/render/push_renderer.h"
#include "engine/render/render_plan.h"
#include "sessions.h"

namespace py = pybind11;

namespace autocolor::python {
namespace {

// One parameter's timeline from Python: (frame, value) keys and whether the
// user gave keys rather than one value.
using PyTimeline = std::tuple<std::vector<std::pair<int32_t, double>>, bool>;

// `params` follow the parameter table's order (ParameterTable).
engine::ParamTimelines TimelinesOf(const std::vector<PyTimeline>& params) {
  const std::vector<engine::ParamOption>& options = LoadedParams().options();
  if (params.size() != options.size())
    throw py::value_error("expected " + std::to_string(options.size()) + " parameter timelines");
  engine::ParamTimelines timelines;
  for (size_t i = 0; i < params.size(); ++i) {
    const auto& [keys, keyed] = params[i];
    if (keys.empty()) throw py::value_error("a parameter timeline needs a key");
    engine::ParamTimeline& t = timelines[options[i].index];
    for (const auto& [frame, value] : keys) t.keys.push_back({frame, value});
    t.keyed = keyed;
    t.kind = options[i].kind;
  }
  return timelines;
}

ChannelOrder OrderOf(const std::string& order) {
  if (order == "rgb") return ChannelOrder::kRgb;
  if (order == "bgr") return ChannelOrder::kBgr;
  throw py::value_error("order must be \"rgb\" or \"bgr\", not \"" + order + "\"");
}

ArrayView ViewOf(const py::array& image, ChannelOrder order) {
  const py::dtype dtype = image.dtype();
  if (dtype.kind() != 'u' || (dtype.itemsize() != 1 && dtype.itemsize() != 2) ||
      (dtype.itemsize() == 2 && !dtype.equal(py::dtype::of<uint16_t>())))
    throw py::type_error("image samples must be uint8 or native uint16");
  if (image.ndim() != 3 || (image.shape(2) != 3 && image.shape(2) != 4))
    throw py::value_error("an image is an array of height x width x 3 or 4 samples");
  if (image.shape(0) < 1 || image.shape(1) < 1 || image.shape(0) > kMaxArraySide ||
      image.shape(1) > kMaxArraySide)
    throw py::value_error("an image is 1 to " + std::to_string(kMaxArraySide) +
                          " pixels wide and high");
  ArrayView view;
  view.data = static_cast<const uint8_t*>(image.data());
  view.shape.height = int32_t(image.shape(0));
  view.shape.width = int32_t(image.shape(1));
  view.shape.channels = int(image.shape(2));
  view.shape.bits = int(dtype.itemsize()) * 8;
  view.shape.order = order;
  view.rowStride = image.strides(0);
  view.pixelStride = image.strides(1);
  view.channelStride = image.strides(2);
  return view;
}

py::array NewArray(const ArrayShape& shape) {
  const std::vector<py::ssize_t> dims = {shape.height, shape.width, shape.channels};
  return shape.bits == 16 ? py::array(py::dtype::of<uint16_t>(), dims)
                          : py::array(py::dtype::of<uint8_t>(), dims);
}

// `frame` as a new array of `shape`; the conversion runs without the GIL.
py::array ArrayOf(const HostFrameData& frame, const ArrayShape& shape) {
  py::array out = NewArray(shape);
  uint8_t* data = static_cast<uint8_t*>(out.mutable_data());
  {
    py::gil_scoped_release release;
    HostToArray(frame, shape, data);
  }
  return out;
}

ClipSettings SettingsOf(uint32_t rateNum, int32_t rateDen, const std::string& host,
                        const std::vector<PyTimeline>& params) {
  if (rateNum == 0 || rateDen <= 0) throw py::value_error("the frame rate must be above 0");
  ClipSettings settings;
  settings.host = ParseHostKind(host);
  settings.time = {rateNum, rateDen};
  settings.params = TimelinesOf(params);
  return settings;
}

py::array Correct(const py::array& image, const std::string& order, const std::string& host,
                  const std::vector<PyTimeline>& params) {
  const ArrayView view = ViewOf(image, OrderOf(order));
  const ClipSettings settings = SettingsOf(25, 1, host, params);
  std::optional<HostFrameData> output;
  {
    py::gil_scoped_release release;
    output = RenderStill(ArrayToHost(view), settings);
  }
  return ArrayOf(*output, view.shape);
}

std::string Analyze(const py::array& image, const std::string& order, double blackClip,
                    double whiteClip, bool snapNeutral) {
  const ArrayView view = ViewOf(image, OrderOf(order));
  py::gil_scoped_release release;
  const HostFrameData frame = ArrayToHost(view);
  const engine::AnalysisParams params{blackClip, whiteClip, snapNeutral};
  return engine::LevelsJson(0, engine::AnalyzeImage(frame.image, params));
}

// The frames of one Clip.process call: the engine's push renderer with
// arrays.  The arrays' own alpha is kept aside, a frame at a time, until its
// frame comes back.
class PyFrameStream {
 public:
  PyFrameStream(uint32_t rateNum, int32_t rateDen, const std::string& host,
                const std::vector<PyTimeline>& params, int workers, const std::string& order)
      : order_(OrderOf(order)) {
    const ClipSettings settings = SettingsOf(rateNum, rateDen, host, params);
    py::gil_scoped_release release;
    stream_ =
        std::make_unique<engine::PushRenderer>(LoadedModule(), LoadedParams(), settings, workers);
  }

  void Push(const py::array& image) {
    const ArrayView view = ViewOf(image, order_);
    if (!shape_) shape_ = view.shape;
    if (view.shape != *shape_)
      throw py::value_error("frame " + std::to_string(frames_) + " is " + view.shape.Describe() +
                            "; the clip's frames are " + shape_->Describe());
    {
      py::gil_scoped_release release;
      HostFrameData frame = ArrayToHost(view);
      stream_->Push(frame.image);
      alpha_.push_back(std::move(frame.alpha));
    }
    ++frames_;
  }

  py::object Pop(bool wait) {
    std::optional<HostFrameData> frame;
    {
      py::gil_scoped_release release;
      std::optional<hostkit::RgbaImage> image = stream_->Pop(wait);
      if (image) {
        frame = HostFrameData{std::move(*image), std::move(alpha_.front())};
        alpha_.pop_front();
      }
    }
    if (!frame) return py::none();
    return ArrayOf(*frame, *shape_);
  }

  void End() { stream_->End(); }
  bool Full() const { return stream_->Full(); }
  void Finish() {
    py::gil_scoped_release release;
    stream_->Finish();
  }
  void Close() {
    py::gil_scoped_release release;
    stream_->Close();
  }

 private:
  ChannelOrder order_;                            // channel order of every frame
  std::optional<ArrayShape> shape_;               // the first frame's, which every frame must have
  int64_t frames_ = 0;                            // frames pushed
  std::deque<std::vector<uint8_t>> alpha_;        // kept alpha of the frames not popped yet
  std::unique_ptr<engine::PushRenderer> stream_;  // the frames on their way
};

// The command-line tool's render stage on `frames` copies of `image`: the
// seconds its render loop (EffectSession::Render on host frames, the input
// of other frames served as copies from memory) takes, for the benchmark
// that compares the package with it.
double RenderStageSeconds(const py::array& image, int32_t frames, uint32_t rateNum, int32_t rateDen,
                          const std::vector<PyTimeline>& params) {
  const ArrayView view = ViewOf(image, ChannelOrder::kRgb);
  const ClipSettings settings = SettingsOf(rateNum, rateDen, "compositing", params);
  py::gil_scoped_release release;
  const HostFrameData input = ArrayToHost(view);
  auto session = StartSession(settings, frames, [&](int32_t frame, hostkit::RgbaImage* out) {
    if (frame < 0 || frame >= frames) return false;
    *out = input.image;
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  for (int32_t f = 0; f < frames; ++f) {
    hostkit::RgbaImage output;
    if (KxErr err = session->Render(f, input.image, &output))
      throw std::runtime_error(engine::ModuleFailure("render", err, *session));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

py::list ParameterTable() {
  py::list table;
  for (const engine::ParamOption& p : LoadedParams().options()) {
    std::string name = p.option;
    for (char& c : name)
      if (c == '-') c = '_';
    table.append(py::make_tuple(name, p.index, p.kind == engine::ParamKind::kCheckbox, p.minimum,
                                p.maximum, p.defaultValue, p.help));
  }
  return table;
}

}  // namespace
}  // namespace autocolor::python

PYBIND11_MODULE(_core, m) {
  using namespace autocolor::python;
  m.doc() = "The extension behind the autocolor package; use the package, not this module.";
  m.attr("__version__") = AUTOCOLOR_VERSION;
  m.attr("max_sessions") = autocolor::engine::kMaxSessions;
  m.def("load_module", &LoadModule, py::arg("path"),
        "Loads the Auto Color module file for the process.");
  m.def("parameter_table", &ParameterTable,
        "The six parameters: (name, index, checkbox, minimum, maximum, default, help).");
  m.def("correct", &Correct, py::arg("image"), py::arg("order"), py::arg("host"), py::arg("params"),
        "Corrects one image; params are the six timelines.");
  m.def("analyze", &Analyze, py::arg("image"), py::arg("order"), py::arg("black_clip"),
        py::arg("white_clip"), py::arg("snap_neutral"),
        "The levels of one image as the command-line tool's analyze line.");
  m.def("render_stage_seconds", &RenderStageSeconds, py::arg("image"), py::arg("frames"),
        py::arg("rate_num"), py::arg("rate_den"), py::arg("params"),
        "Benchmark aid: seconds of the command-line tool's render loop over copies of image.");
  py::class_<PyFrameStream>(m, "FrameStream", "The frames of one Clip.process call.")
      .def(py::init<uint32_t, int32_t, const std::string&, const std::vector<PyTimeline>&, int,
                    const std::string&>(),
           py::arg("rate_num"), py::arg("rate_den"), py::arg("host"), py::arg("params"),
           py::arg("workers"), py::arg("order"))
      .def("push", &PyFrameStream::Push, py::arg("image"), "Hands the next input frame over.")
      .def("pop", &PyFrameStream::Pop, py::arg("wait"),
           "The next corrected frame, or None when none is ready (or none is left).")
      .def("end", &PyFrameStream::End, "No more frames.")
      .def("full", &PyFrameStream::Full, "Whether a frame must be popped before the next push.")
      .def("finish", &PyFrameStream::Finish, "Sets the sessions down after the last frame.")
      .def("close", &PyFrameStream::Close, "Stops the workers.");
}
