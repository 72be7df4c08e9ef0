// Which host is running the module.
//
// The editing host differs from the compositing host in two ways the module
// must follow: its pixels are blue, green, red, alpha instead of alpha, red,
// green, blue, and it asks an effect at global setup which pixel layouts it
// takes.  It is told apart by its application code.
#pragma once

#include "kx_records.h"

namespace autocolor {

// Whether `in` comes from the editing host (application code QdLk or QQdk).
inline bool IsEditingHost(const InData& in) {
  return in.appId == KX_APP_EDITING || in.appId == KX_APP_EDITING_ALT;
}

}  // namespace autocolor
