// The module's one export.  The host sends every command through EffectMain;
// this file routes each to its handler, keeps exceptions from crossing into
// the host, and applies the result step every failed command shares.
// Command numbers that carry no meaning return 0 and touch nothing.
#include "cache/sequence_commands.h"
#include "host/global_commands.h"
#include "host/result_step.h"
#include "hostlink/run_guarded.h"
#include "kx_records.h"
#include "params/params.h"
#include "render/render.h"

#if defined(_WIN32)
#define AUTOCOLOR_EXPORT extern "C" __declspec(dllexport)
#else
#define AUTOCOLOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace autocolor {
namespace {

KxErr Dispatch(int32_t command, InData* in, OutData* out, ParamDef* params[], World* output,
               void* extra) {
  switch (command) {
    case kKxCmdAbout:
      return About(in, out);
    case kKxCmdGlobalSetup:
      return GlobalSetup(in, out);
    case kKxCmdGlobalSetdown:
      return GlobalSetdown(in, out);
    case kKxCmdParamsSetup:
      return ParamsSetup(in, out);
    case kKxCmdSequenceSetup:
    case kKxCmdSequenceResetup:
      return SequenceSetup(in, out);
    case kKxCmdSequenceFlatten:
    case kKxCmdSequenceSetdown:
      return SequenceSetdown(in, out);
    case kKxCmdRender:
      return Render(in, out, params, output);
    case kKxCmdUserChangedParam:
      return UserChangedParam(in, out, extra);
    case kKxCmdUpdateParamsUi:
      return UpdateParamsUi(in, out, params);
    default:
      return kKxErrNone;
  }
}

bool IsKnownCommand(int32_t command) {
  switch (command) {
    case kKxCmdUnused2:
    case kKxCmdUnused9:
    case kKxCmdUnused10:
    case kKxCmdUnused12:
      return false;
    default:
      return command >= kKxCmdAbout && command < kKxCmdCount;
  }
}

}  // namespace
}  // namespace autocolor

AUTOCOLOR_EXPORT KxErr EffectMain(int32_t command, InData* in, OutData* out, ParamDef* params[],
                                  World* output, void* extra) {
  using namespace autocolor;
  if (!IsKnownCommand(command)) return kKxErrNone;
  const KxErr result =
      RunGuarded([&] { return Dispatch(command, in, out, params, output, extra); });
  return FinishCommand(command, result, out);
}
