#include "engine/engine.h"

#include "engine/errors.h"
#include "smoothing/temporal_smoothing.h"

namespace autocolor::engine {

int32_t SmoothingHalf(hostkit::TimeBase clock, double seconds) {
  InData in = {};
  in.timeScale = clock.scale;
  in.timeStep = clock.step;
  const int32_t length = SmoothingLength(in, seconds);
  if (length < 1) return 0;
  return int32_t((int64_t(length) + 1) / 2);
}

WindowReach ReachOf(const ParamTable& table, const ParamTimelines& params, hostkit::TimeBase clock,
                    bool midClip) {
  WindowReach reach;
  const double seconds = MaximumSmoothing(table, params);
  if (seconds <= 0.0) return reach;
  const bool revisits =
      midClip ? RevisitsFramesBehind(table, params) : AnalysisParamsKeyed(table, params);
  return ReachOfHalf(SmoothingHalf(clock, seconds), revisits);
}

WindowReach ReachOfHalf(int32_t half, bool revisits) {
  WindowReach reach;
  reach.ahead = half;
  reach.behind = revisits ? half + 1 : 1;
  reach.margin = half + 1;
  return reach;
}

namespace {

// The session set up and started; `lend` hands it its source of frames.
template <typename Lend>
std::unique_ptr<hostkit::EffectSession> Started(const hostkit::Module& module,
                                                const hostkit::SessionOptions& options,
                                                const ParamTimelines& params, Lend&& lend) {
  auto session = std::make_unique<hostkit::EffectSession>(module, options);
  SetTimelines(*session, params);
  lend(*session);
  if (KxErr err = session->Start()) throw RunError(ModuleFailure("setup", err, *session));
  return session;
}

}  // namespace

std::unique_ptr<hostkit::EffectSession> StartSession(const hostkit::Module& module,
                                                     const hostkit::SessionOptions& options,
                                                     const ParamTimelines& params,
                                                     hostkit::SharedFrameSource source) {
  return Started(module, options, params, [&](hostkit::EffectSession& s) {
    if (source) s.SetSharedFrameSource(std::move(source));
  });
}

std::unique_ptr<hostkit::EffectSession> StartSession(const hostkit::Module& module,
                                                     const hostkit::SessionOptions& options,
                                                     const ParamTimelines& params,
                                                     hostkit::FrameSource source) {
  return Started(module, options, params, [&](hostkit::EffectSession& s) {
    if (source) s.SetFrameSource(std::move(source));
  });
}

std::string ModuleFailure(const std::string& what, KxErr err,
                          const hostkit::EffectSession& session) {
  // Out of memory is said so; other results by number, with the module's
  // own message.
  std::string line = "the module's " + what + " failed";
  line += err == kKxErrOutOfMemory ? ": out of memory (result " + std::to_string(err) + ")"
                                   : " with result " + std::to_string(err);
  const std::string message = session.LastMessage();
  if (!message.empty()) line += ": " + message;
  return line;
}

}  // namespace autocolor::engine
