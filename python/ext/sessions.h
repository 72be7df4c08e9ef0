// The module the package carries, and effect sessions of it set up as the
// command-line tool sets up its own: the same host, clock and parameter
// timelines (the tool's own param_timeline), so that a frame comes out of
// Python as it comes out of `autocolor apply`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "array_frames.h"
#include "hostkit/module.h"
#include "hostkit/session.h"
#include "param_timeline.h"

namespace autocolor::python {

// Loads the module file once for the process; later calls keep the module
// already loaded.  Throws std::runtime_error naming the file and the reason.
void LoadModule(const std::string& path);

// The loaded module.  Throws std::logic_error before LoadModule succeeded.
const hostkit::Module& LoadedModule();

// The parameters the loaded module declares, as the tool's options take
// them.  Throws std::logic_error before LoadModule succeeded.
const cli::ParamTable& LoadedParams();

// "compositing" or "editing", as the tool's --host takes them.  Throws
// std::invalid_argument for anything else.
hostkit::HostKind ParseHostKind(const std::string& name);

// What every session of one clip shares.
struct ClipSettings {
  hostkit::HostKind host = hostkit::HostKind::kCompositing;  // which host to play
  hostkit::TimeBase time = {25, 1};                          // the clip's clock
  cli::ParamTimelines params;  // by the module's index; the others keep its defaults
};

// The most frames a clip may have on the host's 32-bit clock.
int32_t MaxClipFrames(const hostkit::TimeBase& time);

// A started session of the loaded module for a clip of `frameCount` frames.
// Throws std::runtime_error when the module's setup fails.
std::unique_ptr<hostkit::EffectSession> StartSession(const ClipSettings& settings,
                                                     int32_t frameCount,
                                                     hostkit::FrameSource source = {});

// One image as a clip of one frame, rendered in a session of its own; the
// alpha kept aside stays with it.  Throws std::runtime_error when the module
// fails.
HostFrameData RenderStill(HostFrameData input, const ClipSettings& settings);

// "the module's render of frame 3 failed with result 512: ...": a failed
// command as one line, with the message the module left.
std::string ModuleFailure(const std::string& what, KxErr err,
                          const hostkit::EffectSession& session);

}  // namespace autocolor::python
