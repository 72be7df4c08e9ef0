// The media layer: what reads and writes the files of a clip (media.h), on
// the engine, whose frames, failures and notes it speaks in as its own.
#pragma once

#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/notes.h"
#include "engine/pipeline/stages.h"
#include "hostkit/frames.h"

namespace autocolor::media {

using engine::FrameRange;
using engine::FrameRate;
using engine::Interrupted;
using engine::Note;
using engine::PendingFrame;
using engine::PreparedFrame;
using engine::RunError;
using engine::UsageError;
using hostkit::HostPixels;

}  // namespace autocolor::media
