// The module the package carries, and effect sessions of it set up by the
// engine as the command-line tool's are: the same host, clock and parameter
// timelines, so that a frame comes out of Python as it comes out of
// `autocolor apply`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "array_frames.h"
#include "engine/engine.h"
#include "engine/render/push_renderer.h"
#include "hostkit/module.h"
#include "hostkit/session.h"

namespace autocolor::python {

using engine::ClipSettings;

// Loads the module file once for the process; later calls keep the module
// already loaded.  Throws std::runtime_error naming the file and the reason.
void LoadModule(const std::string& path);

// The loaded module.  Throws std::logic_error before LoadModule succeeded.
const hostkit::Module& LoadedModule();

// The parameters the loaded module declares, as the hosts offer them.
// Throws std::logic_error before LoadModule succeeded.
const engine::ParamTable& LoadedParams();

// "compositing" or "editing", as the tool's --host takes them.  Throws
// std::invalid_argument for anything else.
hostkit::HostKind ParseHostKind(const std::string& name);

// A started session of the loaded module for a clip of `frameCount` frames.
// Throws std::runtime_error when the module's setup fails.
std::unique_ptr<hostkit::EffectSession> StartSession(const ClipSettings& settings,
                                                     int32_t frameCount,
                                                     hostkit::FrameSource source = {});

// One image as a clip of one frame, rendered in a session of its own; the
// alpha kept aside stays with it.  Throws std::runtime_error when the module
// fails.
HostFrameData RenderStill(HostFrameData input, const ClipSettings& settings);

}  // namespace autocolor::python
