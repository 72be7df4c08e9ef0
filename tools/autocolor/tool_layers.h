// The layers the tool stands on.  The tool is a host over the engine (what
// runs a clip through the module) and the media layer (what reads and
// writes files); it speaks their names as its own.
#pragma once

namespace autocolor::engine {}
namespace autocolor::media {}

namespace autocolor::cli {
using namespace ::autocolor::engine;
using namespace ::autocolor::media;
}  // namespace autocolor::cli
