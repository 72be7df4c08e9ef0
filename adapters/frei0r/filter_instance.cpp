#include "filter_instance.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "engine/engine.h"
#include "module_slot.h"

namespace autocolor::frei0r {
namespace {

// Largest frame side the filter renders; larger frames pass through.
constexpr uint32_t kMaxSide = 1u << 16;

// Writes `message` once per process, however many instances meet it.
void ReportOncePerProcess(std::atomic<bool>& said, const std::string& message) {
  if (!said.exchange(true)) Report(message);
}

std::atomic<bool> saidPerFrame{false};  // the note on smoothing under MLT
std::atomic<bool> saidStrips{false};    // the note on strips

}  // namespace

HostHabits HostHabitsOfProcess() {
  // MLT's framework is linked into every program that hosts it (melt and
  // the editors), so its symbols are in the process's global scope.
  const bool mlt = dlsym(RTLD_DEFAULT, "mlt_factory_init") != nullptr;
  return {mlt, mlt};
}

uint32_t TimeScaleFor(double frameSeconds) {
  const double scale = std::round(double(kTimeStep) / frameSeconds);
  if (!(scale >= double(kTimeStep))) return uint32_t(kTimeStep);  // NaN too
  return uint32_t(std::min(scale, double(kTimeStep) * 1000.0));
}

int32_t SmoothingFramesBack(double seconds, uint32_t timeScale) {
  return engine::SmoothingHalf({timeScale, kTimeStep}, seconds);
}

int32_t FrameInRun(ClockStep step, int32_t previous, int32_t framesBack, const FrameRing& ring) {
  int32_t frame = 0;
  switch (step) {
    case ClockStep::kFirst:
    case ClockStep::kJump:
      return 0;
    case ClockStep::kSame:
      frame = previous;
      break;
    case ClockStep::kNext:
      frame = previous + 1;
      break;
  }
  if (frame < 0 || frame > kLastRunFrame) return 0;
  // Every frame the window reaches must be in the ring, or the run starts
  // again here.
  const int32_t reach = std::min(frame, framesBack);
  return ring.Holds(frame - reach, frame - 1) ? frame : 0;
}

FilterInstance::FilterInstance(std::shared_ptr<const FilterModule> module, uint32_t width,
                               uint32_t height, HostHabits habits)
    : module_(std::move(module)),
      width_(width),
      height_(height),
      habits_(habits),
      maker_(std::this_thread::get_id()) {
  if (!module_) return;  // already reported by the module slot
  for (const FilterParam& p : module_->params) values_.push_back(p.frei0rDefault);
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    ReportOnce("frames of " + std::to_string(width) + "x" + std::to_string(height) +
               " cannot be rendered; they pass through unchanged");
    return;
  }
  hostkit::SessionOptions options;
  options.kind = hostkit::HostKind::kCompositing;
  options.time = {TimeScaleFor(clock_.frameSeconds()), kTimeStep};
  options.frameCount = 1;
  auto session = std::make_unique<hostkit::EffectSession>(*module_->module, options);
  session->SetFrameSource(
      [this](int32_t frame, hostkit::RgbaImage* image) { return ServeFrame(frame, image); });
  if (KxErr err = session->Start()) {
    ReportOnce(engine::ModuleFailure("setup", err, *session) + "; frames pass through unchanged");
    return;
  }
  session_ = std::move(session);
}

FilterInstance::~FilterInstance() {
  if (!session_) return;
  try {
    const KxErr err = session_->Finish();
    if (err != kKxErrNone) ReportOnce(engine::ModuleFailure("setdown", err, *session_));
    const hostkit::Ledger& ledger = session_->host().ledger();
    if (!ledger.Clean()) Report("the module left resources with the host: " + ledger.Report());
  } catch (...) {
    // Nothing may leave a destructor; the session goes all the same.
  }
}

void FilterInstance::SetParam(int index, double value) {
  if (index < 0 || size_t(index) >= values_.size()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  AcceptFrei0rValue(value, &values_[size_t(index)]);
}

double FilterInstance::GetParam(int index) const {
  if (index < 0 || size_t(index) >= values_.size()) return 0.0;
  std::lock_guard<std::mutex> lock(mutex_);
  return values_[size_t(index)];
}

void FilterInstance::Update(double time, const uint32_t* in, uint32_t* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!in || !out) return;
  if (!session_) return PassThrough(in, out);
  if (habits_.slicesOnOtherThreads && std::this_thread::get_id() != maker_) {
    ReportOncePerProcess(saidStrips,
                         "the host hands the filter strips of each frame (MLT's filter property "
                         "`threads`), and a strip corrected on its own matches nothing; strips "
                         "pass unchanged: set threads=1 or leave it unset");
    return PassThrough(in, out);
  }
  try {
    // Where this frame sits in the run, at the rate measured with its time,
    // and the ring deep enough for the window behind it.
    const ClockStep step = clock_.Advance(time);
    const uint32_t timeScale = TimeScaleFor(clock_.frameSeconds());
    const int32_t back = SmoothingFramesBack(SmoothingSeconds(), timeScale);
    ring_.SetCapacity(size_t(back) + 1);
    current_ = FrameInRun(step, current_, back, ring_);
    hostkit::RgbaImage* frame = ring_.Push(current_, int32_t(width_), int32_t(height_));
    std::memcpy(frame->bytes.data(), in, frame->bytes.size());

    // The clip the module sees ends at this frame.
    hostkit::Host& host = session_->host();
    host.in().timeScale = timeScale;
    host.in().totalTime = (current_ + 1) * kTimeStep;
    const FilterParams& params = module_->params;
    for (size_t i = 0; i < params.size(); ++i)
      session_->SetParam(params[i].effectIndex, EffectValue(i));

    if (KxErr err = session_->Render(current_, *frame, &output_)) {
      ReportOnce(engine::ModuleFailure("render", err, *session_) +
                 "; failing frames pass through unchanged");
      return PassThrough(in, out);
    }
    std::memcpy(out, output_.bytes.data(), output_.bytes.size());
  } catch (const std::exception& e) {
    ReportOnce(std::string("rendering failed: ") + e.what() +
               "; failing frames pass through unchanged");
    PassThrough(in, out);
  }
}

double FilterInstance::SmoothingSeconds() const {
  const int i = SmoothingIndex(module_->params);
  return i < 0 ? 0.0 : EffectValue(size_t(i));
}

double FilterInstance::EffectValue(size_t i) const {
  const FilterParam& param = module_->params[i];
  const double value = ToEffectValue(param, values_[i]);
  if (!habits_.instancePerThread || int(i) != SmoothingIndex(module_->params) || value == 0.0)
    return value;
  ReportOncePerProcess(saidPerFrame,
                       "smoothing needs the frames in order on one instance, and MLT's render "
                       "threads each update an instance of their own; every frame is corrected "
                       "on its own (MLT's native filter `autocolor` smooths)");
  return 0.0;
}

bool FilterInstance::ServeFrame(int32_t frame, hostkit::RgbaImage* image) const {
  // The ring's newest frame is the current one: later frames do not exist
  // yet, and earlier ones beyond the ring were not kept.
  const hostkit::RgbaImage* kept = ring_.Find(frame);
  if (!kept) return false;
  *image = *kept;
  return true;
}

void FilterInstance::PassThrough(const uint32_t* in, uint32_t* out) const {
  if (in != out) std::memcpy(out, in, size_t(width_) * size_t(height_) * 4);
}

void FilterInstance::ReportOnce(const std::string& message) {
  if (reported_) return;
  reported_ = true;
  Report(message);
}

}  // namespace autocolor::frei0r
