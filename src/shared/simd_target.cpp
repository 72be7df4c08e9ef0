// The instruction set of the pixel passes; see simd_target.h.
#include "shared/simd_target.h"

#include <atomic>

namespace autocolor {
namespace {

SimdTarget WidestAvailable() {
#if AUTOCOLOR_AVX2_PATHS
  // The compiler's check covers the operating system's side too: AVX2 is
  // reported only when the system saves the AVX registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdTarget::kAvx2;
#endif
  return SimdTarget::kBaseline;
}

// The target in force; read by every pass, written only by ForceSimdTarget.
std::atomic<int>& ActiveTarget() {
  static std::atomic<int> target{static_cast<int>(WidestAvailable())};
  return target;
}

}  // namespace

const char* SimdTargetName(SimdTarget target) {
  return target == SimdTarget::kAvx2 ? "avx2" : "baseline";
}

bool SimdTargetAvailable(SimdTarget target) {
  static const SimdTarget widest = WidestAvailable();
  return static_cast<int>(target) <= static_cast<int>(widest);
}

SimdTarget ActiveSimdTarget() {
  return static_cast<SimdTarget>(ActiveTarget().load(std::memory_order_relaxed));
}

bool ForceSimdTarget(SimdTarget target) {
  if (!SimdTargetAvailable(target)) return false;
  ActiveTarget().store(static_cast<int>(target), std::memory_order_relaxed);
  return true;
}

}  // namespace autocolor
