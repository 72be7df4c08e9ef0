// One render of a hostile frame: any size from 0 to 4097 in each direction
// (the area bounded to keep runs fast), padded or bottom-up rows, 16-bit
// samples above the host range, stray flag bits, an output that may not
// match, and hostile parameter values.  Nothing may crash or leak, and a
// successful render without blending leaves alpha as it was.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace autocolor_fuzz;
  FuzzedDataProvider fdp(data, size);
  const bool editing = fdp.ConsumeBool();
  const hostkit::PixelOrder order =
      editing ? hostkit::PixelOrder::kBgra : hostkit::PixelOrder::kArgb;
  const int bits = fdp.ConsumeBool() ? 16 : 8;
  hostkit::Host host(LinkedModule(),
                     editing ? hostkit::HostKind::kEditing : hostkit::HostKind::kCompositing);
  if (host.GlobalSetup() || host.Call(kKxCmdParamsSetup) || host.Call(kKxCmdSequenceSetup))
    std::abort();
  host.SetParamValue(3, HostileDouble(fdp));
  host.SetParamValue(4, HostileDouble(fdp));
  host.SetParamValue(5, fdp.ConsumeBool());
  const bool blend = fdp.ConsumeBool();
  host.SetParamValue(6, blend ? HostileDouble(fdp) : 0.0);

  hostkit::HostFrame in = HostileFrame(fdp, 4097, 1 << 16, bits, order);
  const bool sameSize = fdp.ConsumeIntegralInRange(0, 9) != 0;
  hostkit::HostFrame out(in.world()->width + (sameSize ? 0 : 1), in.world()->height, bits, order,
                         2 * fdp.ConsumeIntegralInRange(0, 8), fdp.ConsumeBool());
  const KxErr err = host.Render(0, *in.world(), out.world());
  if (err == kKxErrNone && !blend) {
    const hostkit::RgbaImage a = in.ToRgba(), b = out.ToRgba();
    for (int32_t y = 0; y < a.height; ++y)
      for (int32_t x = 0; x < a.width; ++x)
        if (a.Get(x, y, 3) != b.Get(x, y, 3)) {
          std::fprintf(stderr, "alpha changed at %d,%d\n", x, y);
          std::abort();
        }
  }
  host.Call(kKxCmdSequenceSetdown);
  host.GlobalSetdown();
  RequireCleanLedger(host);
  return 0;
}
