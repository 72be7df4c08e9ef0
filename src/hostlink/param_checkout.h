// Parameters read from the host at other times.
//
// Smoothing reads the input frame and the analysis parameters at the times
// of neighbouring frames through the host's check-out callback.  Whatever is
// checked out must be checked back in, on every way out of the code that
// asked for it, an exception included; a ParamCheckout does that.  The
// explicit CheckIn exists because the host's answer to the check-in is part
// of the result of the operation that made it.
#pragma once

#include <cstdint>

#include "kx_records.h"

namespace autocolor {

// One parameter checked out of the host, checked in when this goes.
class ParamCheckout {
 public:
  explicit ParamCheckout(const InData* inData) : inData_(inData) {}
  ~ParamCheckout();
  ParamCheckout(const ParamCheckout&) = delete;
  ParamCheckout& operator=(const ParamCheckout&) = delete;

  // Checks parameter `index` out at `time`, passing the time step and time
  // scale of InData as they stand.  Returns the host's answer; 512 when the
  // host offers no check-out or something is checked out here already.
  KxErr CheckOut(int32_t index, int32_t time);

  // Checks the parameter back in and returns the host's answer; 0 when
  // nothing is checked out.
  KxErr CheckIn();

  // What the host handed out; meaningful only while checked out.
  const ParamDef& def() const { return def_; }

 private:
  const InData* inData_;  // the host's record of the command, not owned
  ParamDef def_ = {};     // the checked-out parameter
  bool held_ = false;     // def_ is checked out and not yet back
};

// Whether the host says that the user cancelled: its answer (517 when so),
// 0 when it offers no way to ask.
KxErr UserCancelled(const InData* inData);

}  // namespace autocolor
