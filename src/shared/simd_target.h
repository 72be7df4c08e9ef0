// Which instruction set the pixel passes run on, chosen once per process.
//
// The passes are written for the x86-64 baseline (SSE2, which every such
// processor has) and, where it pays, also for AVX2, compiled into the same
// library with a target attribute so that the module still loads and runs
// on any x86-64 processor.  Each pass asks ActiveSimdTarget() which of its
// variants to run; the answer is the widest set the processor and the
// operating system support.  Every variant gives exactly the same results:
// the choice is one of speed only, and tests force each available target in
// turn to hold every variant against the same plain reference.
//
// The AVX2 variants are compiled out on Windows: the 64-bit Windows
// compilers of this build keep the stack 16-byte aligned, and GCC there may
// spill 32-byte AVX registers with aligned moves that fault.  The DLL runs
// the baseline passes.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define AUTOCOLOR_AVX2_PATHS 1
#else
#define AUTOCOLOR_AVX2_PATHS 0
#endif

#if AUTOCOLOR_AVX2_PATHS
// The attribute that compiles one function for AVX2.
#define AUTOCOLOR_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace autocolor {

enum class SimdTarget : int {
  kBaseline = 0,  // SSE2 on x86-64, plain loops elsewhere
  kAvx2 = 1,      // AVX2 and everything below it
};

// The name of a target, for messages and test names: "baseline", "avx2".
const char* SimdTargetName(SimdTarget target);

// Whether this build and this processor can run `target`.
bool SimdTargetAvailable(SimdTarget target);

// The target the passes run on: the widest available one, unless a test has
// forced another.
SimdTarget ActiveSimdTarget();

// Makes the passes run on `target` from now on (for tests, which hold each
// target's variants against the reference).  Returns false, changing
// nothing, when the target is not available.
bool ForceSimdTarget(SimdTarget target);

}  // namespace autocolor
