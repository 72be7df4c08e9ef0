#include "host/result_step.h"

namespace autocolor {

KxErr FinishCommand(int32_t command, KxErr result, OutData* out) {
  if (result == kKxErrNone || result == kKxErrUserCancelled || !out) return result;
  out->flags = kKxOutFlagShowMessage;
  if (command != kKxCmdGlobalSetup) out->returnMessage[0] = '\0';
  return result;
}

}  // namespace autocolor
