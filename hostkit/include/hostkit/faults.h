// Fault injection: make the k-th call of a chosen host callback fail with a
// chosen code.  Calls are counted per callback from the moment the plan is
// armed, so a test can walk k = 1, 2, ... through a scenario until a run no
// longer reaches the k-th call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kx_codes.h"

namespace hostkit {

// Every host callback and suite function the module can reach.
enum class Callback {
  kAddParam,
  kCheckoutParam,
  kCheckinParam,
  kAbortRequested,
  kRegisterTable,
  kGetString,
  kReleaseTable,
  kNewHandle,  // the InData utility and the handle suite alike
  kDisposeHandle,
  kFormatText,
  kCopyText,
  kAcquireSuite,
  kReleaseSuite,
  kUpdateParamUi,
  kFindKeyframe,
  kKeyframeQuery,  // count, time, check-out and check-in of keyframes
  kAddPixelFormat,
  kClearPixelFormats,
  kCount
};

const char* CallbackName(Callback callback);

class FaultPlan {
 public:
  // The `nth` call (1-based) of `callback` from now fails with `code`
  // (pointer-returning callbacks return null instead).  One plan per callback;
  // arming again replaces it.  nth 0 disarms.
  void FailNth(Callback callback, int64_t nth, KxErr code);
  // Forgets every plan and every count.
  void Reset();
  // Counts one call of `callback`; returns the code to fail with, or 0.
  KxErr OnCall(Callback callback);
  // Calls of `callback` counted since the last Reset.
  int64_t Calls(Callback callback) const { return calls_[Index(callback)]; }
  // Whether an armed fault has fired since it was armed.
  bool Fired(Callback callback) const { return fired_[Index(callback)]; }

 private:
  static std::size_t Index(Callback c) { return static_cast<std::size_t>(c); }
  static constexpr std::size_t kN = static_cast<std::size_t>(Callback::kCount);

  std::array<int64_t, kN> calls_{};  // calls counted per callback
  std::array<int64_t, kN> nth_{};    // call number that fails, 0 for none
  std::array<KxErr, kN> code_{};     // code of the failing call
  std::array<bool, kN> fired_{};     // the planned failure has happened
};

}  // namespace hostkit
