#include "hostkit/faults.h"

namespace hostkit {

const char* CallbackName(Callback callback) {
  static const char* const kNames[] = {
      "addParam",      "checkoutParam",  "checkinParam",     "abortRequested", "registerTable",
      "getString",     "releaseTable",   "newHandle",        "disposeHandle",  "formatText",
      "copyText",      "acquireSuite",   "releaseSuite",     "updateParamUi",  "findKeyframe",
      "keyframeQuery", "addPixelFormat", "clearPixelFormats"};
  static_assert(sizeof kNames / sizeof kNames[0] == size_t(Callback::kCount), "one name each");
  return kNames[size_t(callback)];
}

void FaultPlan::FailNth(Callback callback, int64_t nth, KxErr code) {
  const size_t i = Index(callback);
  calls_[i] = 0;
  nth_[i] = nth;
  code_[i] = code;
  fired_[i] = false;
}

void FaultPlan::Reset() {
  *this = FaultPlan();
}

KxErr FaultPlan::OnCall(Callback callback) {
  const size_t i = Index(callback);
  if (++calls_[i] != nth_[i] || nth_[i] == 0) return kKxErrNone;
  fired_[i] = true;
  return code_[i];
}

}  // namespace hostkit
