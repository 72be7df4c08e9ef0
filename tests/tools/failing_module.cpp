// A module with the real property list whose render always fails with 512
// and a message, as a module does when it cannot render; built with
// FAIL_OUT_OF_MEMORY, with 4 (out of memory) and no message; built with
// SLOW_RENDER, a render that succeeds after 20 ms without touching the
// output, for tests that need a run to last while they act on it.
#include <unistd.h>

#include <cstring>

#include "host/plugin_properties.h"
#include "kx_sdk.h"

__attribute__((section(KX_PROPERTY_SECTION), used)) const KxPropertyList kEmbeddedPropertyList =
    autocolor::kPluginProperties;

extern "C" __attribute__((visibility("default"))) KxErr EffectMain(int32_t command, InData*,
                                                                   OutData* out, ParamDef**, World*,
                                                                   void*) {
  if (command != kKxCmdRender) return kKxErrNone;
#if defined(SLOW_RENDER)
  (void)out;
  usleep(20000);
  return kKxErrNone;
#elif defined(FAIL_OUT_OF_MEMORY)
  (void)out;
  return kKxErrOutOfMemory;
#else
  std::strncpy(out->returnMessage, "no frames today", sizeof out->returnMessage - 1);
  out->flags = kKxOutFlagShowMessage;
  return kKxErrInternal;
#endif
}
