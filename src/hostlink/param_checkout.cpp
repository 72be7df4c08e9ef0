// Check-out and check-in of parameters; see param_checkout.h.
#include "hostlink/param_checkout.h"

namespace autocolor {

ParamCheckout::~ParamCheckout() {
  // Leaving by an exception: the host's answer has no one to go to.
  if (held_) inData_->params->checkinParam(inData_->effectRef, &def_);
}

KxErr ParamCheckout::CheckOut(int32_t index, int32_t time) {
  if (held_ || !inData_ || !inData_->params || !inData_->params->checkoutParam ||
      !inData_->params->checkinParam)
    return kKxErrInternal;
  def_ = ParamDef{};
  const KxErr err = inData_->params->checkoutParam(inData_->effectRef, index, time,
                                                   inData_->timeStep, inData_->timeScale, &def_);
  held_ = err == kKxErrNone;
  return err;
}

KxErr ParamCheckout::CheckIn() {
  if (!held_) return kKxErrNone;
  held_ = false;
  return inData_->params->checkinParam(inData_->effectRef, &def_);
}

KxErr UserCancelled(const InData* inData) {
  if (!inData || !inData->params || !inData->params->abortRequested) return kKxErrNone;
  return inData->params->abortRequested(inData->effectRef);
}

}  // namespace autocolor
