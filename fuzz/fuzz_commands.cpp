// Random command sequences against the effect, through a reference host
// that keeps to the lifecycle a host promises (global and parameter setup
// first, global setdown last) and varies everything else: the order of the
// sequence and render commands, parameter values and keyframes (NaN,
// infinities, huge and negative values), times, time steps (0 included),
// time scales, downsample factors, application codes, cancels, failing host
// calls, frames of any geometry and null records.  Nothing may crash, and
// when the host tears down, nothing it lent may be missing.
#include "fuzz_support.h"

namespace {

using namespace autocolor_fuzz;
using hostkit::Callback;

constexpr hostkit::HostKind kKinds[] = {
    hostkit::HostKind::kCompositing, hostkit::HostKind::kEditing, hostkit::HostKind::kEditingAlt};

void RandomRender(FuzzedDataProvider& fdp, hostkit::Host& host, int bits,
                  hostkit::PixelOrder order) {
  hostkit::HostFrame in = HostileFrame(fdp, 48, 2048, bits, order);
  const bool mismatch = fdp.ConsumeIntegralInRange(0, 7) == 0;
  const int32_t w = in.world()->width + (mismatch ? 1 : 0);
  hostkit::HostFrame out(w, in.world()->height, fdp.ConsumeIntegralInRange(0, 7) ? bits : 24 - bits,
                         order);
  host.Render(HostileInt(fdp), *in.world(),
              fdp.ConsumeIntegralInRange(0, 15) ? out.world() : nullptr);
}

void RandomParams(FuzzedDataProvider& fdp, hostkit::Host& host) {
  const int32_t index = fdp.ConsumeIntegralInRange(1, 6);
  if (fdp.ConsumeBool()) {
    host.SetParamValue(index, HostileDouble(fdp));
    return;
  }
  std::vector<hostkit::TimedKey> keys;
  const int n = fdp.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < n; ++i) keys.push_back({HostileInt(fdp), HostileDouble(fdp)});
  host.SetParamKeys(index, std::move(keys));
}

void RandomClock(FuzzedDataProvider& fdp, hostkit::Host& host) {
  InData& in = host.in();
  switch (fdp.ConsumeIntegralInRange(0, 3)) {
    case 0:
      in.timeStep = HostileInt(fdp);
      break;
    case 1:
      in.timeScale = fdp.ConsumeBool() ? 0u : fdp.ConsumeIntegral<uint32_t>();
      break;
    case 2:
      in.downsampleX = {fdp.ConsumeIntegralInRange<uint32_t>(0, 4),
                        fdp.ConsumeIntegralInRange<uint32_t>(0, 4)};
      break;
    default:
      in.downsampleY = {fdp.ConsumeIntegralInRange<uint32_t>(0, 4),
                        fdp.ConsumeIntegralInRange<uint32_t>(0, 4)};
      break;
  }
}

// A failing host call, never one that gives something back.
void RandomFault(FuzzedDataProvider& fdp, hostkit::Host& host) {
  constexpr Callback kFailing[] = {Callback::kCheckoutParam, Callback::kAbortRequested,
                                   Callback::kGetString,     Callback::kNewHandle,
                                   Callback::kAcquireSuite,  Callback::kUpdateParamUi,
                                   Callback::kFindKeyframe};
  const Callback cb = kFailing[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kFailing) - 1)];
  host.faults().FailNth(cb, fdp.ConsumeIntegralInRange(1, 4),
                        fdp.ConsumeBool() ? kKxErrOutOfMemory : 1234);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const hostkit::HostKind kind = kKinds[fdp.ConsumeIntegralInRange(0, 2)];
  const hostkit::PixelOrder order = kind == hostkit::HostKind::kCompositing
                                        ? hostkit::PixelOrder::kArgb
                                        : hostkit::PixelOrder::kBgra;
  const int bits = fdp.ConsumeBool() ? 16 : 8;
  hostkit::Host host(LinkedModule(), kind);
  const uint32_t clipSeed = fdp.ConsumeIntegral<uint32_t>();
  host.SetFrameSource([clipSeed, bits](int32_t frame, hostkit::RgbaImage* image) {
    if (frame < 0 || frame > 400) return false;
    *image = hostkit::RgbaImage::Make(8 + int32_t(clipSeed % 8), 6, bits);
    for (int32_t y = 0; y < image->height; ++y)
      for (int32_t x = 0; x < image->width; ++x)
        for (int c = 0; c < 4; ++c)
          image->Set(x, y, c, uint16_t((clipSeed >> c) + uint32_t(frame * (c + 1) + x * y) % 200));
    return true;
  });
  if (host.GlobalSetup() != kKxErrNone || host.Call(kKxCmdParamsSetup) != kKxErrNone) {
    host.faults().Reset();
    host.GlobalSetdown();
    RequireCleanLedger(host);
    return 0;
  }
  const int steps = fdp.ConsumeIntegralInRange(1, 24);
  for (int step = 0; step < steps && fdp.remaining_bytes() > 0; ++step) {
    switch (fdp.ConsumeIntegralInRange(0, 14)) {
      case 0:
        host.Call(kKxCmdSequenceSetup);
        break;
      case 1:
        host.Call(kKxCmdSequenceResetup);
        break;
      case 2:
        host.Call(kKxCmdSequenceFlatten);
        break;
      case 3:
        host.Call(kKxCmdSequenceSetdown);
        break;
      case 4:
      case 5:
      case 6:
        RandomRender(fdp, host, bits, order);
        break;
      case 7: {
        KxUserChangedParamExtra extra = {fdp.ConsumeIntegralInRange(-2, 9)};
        host.in().currentTime = HostileInt(fdp);
        host.Call(kKxCmdUserChangedParam, nullptr, fdp.ConsumeBool() ? &extra : nullptr);
        break;
      }
      case 8:
        host.Call(kKxCmdUpdateParamsUi);
        break;
      case 9:
        host.Call(kKxCmdAbout);
        break;
      case 10:
        RandomParams(fdp, host);
        break;
      case 11:
        RandomClock(fdp, host);
        break;
      case 12:
        host.CancelAtPoll(fdp.ConsumeIntegralInRange(0, 6));
        break;
      case 13:
        RandomFault(fdp, host);
        break;
      default: {
        // Commands the effect does not know, and records a host forgot.
        const int32_t command = fdp.ConsumeIntegralInRange(-3, 40);
        const bool dropIn = fdp.ConsumeBool(), dropOut = fdp.ConsumeBool();
        if (command == kKxCmdGlobalSetup || command == kKxCmdGlobalSetdown ||
            command == kKxCmdParamsSetup)
          break;  // the lifecycle a host promises
        if (dropIn || dropOut) {
          LinkedModule().entry()(command, dropIn ? nullptr : &host.in(),
                                 dropOut ? nullptr : &host.out(), nullptr, nullptr, nullptr);
        } else {
          host.Call(command);
        }
        break;
      }
    }
  }
  host.faults().Reset();
  host.CancelAtPoll(0);
  host.Call(kKxCmdSequenceSetdown);
  host.GlobalSetdown();
  RequireCleanLedger(host);
  return 0;
}
