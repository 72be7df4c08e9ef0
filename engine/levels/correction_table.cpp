#include "engine/levels/correction_table.h"

#include <memory>

#include "engine/errors.h"
#include "framestore/frame_store.h"
#include "hostkit/frames.h"
#include "params/param_units.h"

namespace autocolor::engine {
namespace {

void Check(KxErr err, const char* what) {
  if (err)
    throw RunError(std::string("the frame store's ") + what + " of a ramp failed with result " +
                   std::to_string(err));
}

}  // namespace

CorrectionTable CorrectionTableOf(const FrameLevels& levels, int bits, double blendPercent) {
  const int32_t count = (bits == 16 ? hostkit::kHostMax16 : hostkit::kHostMax8) + 1;
  // One row of every sample value, opaque, in the order check-outs serve.
  hostkit::RgbaImage ramp = hostkit::RgbaImage::Make(count, 1, bits);
  for (int32_t v = 0; v < count; ++v)
    for (int c = 0; c < 4; ++c) ramp.Set(v, 0, c, uint16_t(c == 3 ? count - 1 : v));
  hostkit::HostFrame in = hostkit::HostFrame::FromRgba(ramp, hostkit::PixelOrder::kArgb);
  hostkit::HostFrame out(count, 1, bits, hostkit::PixelOrder::kArgb);

  LevelsBlock block;
  for (size_t c = 0; c < 3; ++c) block.channel[kRedLevels + c] = levels[c];
  // As a render stores the corrected planes into an output that is not its
  // input: the blend mixed in on the same pass.
  const int32_t factor = BlendFactorOf(blendPercent);
  std::unique_ptr<CFrameStoreBase> store;
  Check(CreateFrameStore(bits, ARGB, 1, &store), "creation");
  Check(store->Attach(in.world()), "attach");
  Check(store->Load(), "load");
  Check(factor > 0 ? store->StoreCorrectedMixed(out.world(), block.channel, factor)
                   : store->StoreCorrected(out.world(), block.channel),
        "store");

  CorrectionTable table;
  table.bits = bits;
  table.transparentKeepsColour = factor > 0;
  const hostkit::RgbaImage corrected = out.ToRgba();
  for (int c = 0; c < 3; ++c) {
    std::vector<uint16_t>& t = table.channel[size_t(c)];
    t.resize(size_t(count));
    for (int32_t v = 0; v < count; ++v) t[size_t(v)] = corrected.Get(v, 0, c);
  }
  return table;
}

}  // namespace autocolor::engine
