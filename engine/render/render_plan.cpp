#include "engine/render/render_plan.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace autocolor::engine {
namespace {

// Frames in decoding and conversion at once: enough converters to feed the
// sessions (a conversion costs about a render, and four keep up with any
// video decoder the tool reads; a sequence's frame is read and decoded in
// its conversion, which then takes as many as the sessions).  As many are
// decoded past the farthest frame any session has asked for, so that a
// session rarely waits for its frame: a frame is decoded only once the
// window has room for it, and is in the window's count while it is
// converted.
size_t ConversionTokens(int sessions, bool decodesInConversion) {
  return decodesInConversion ? size_t(std::clamp(sessions, 2, 16))
                             : size_t(std::clamp(sessions / 4 + 2, 2, 4));
}

// Fills the frame counts of `plan` for its sessions and unit length, with
// at most `conversions` frames in conversion at once (0: as many as pay).
void CountHeldFrames(const RenderNeeds& needs, size_t conversions, RenderPlan* plan) {
  const size_t n = size_t(plan->sessions);
  const size_t unit = size_t(plan->unitFrames);
  // The frames that are ever decoded: the ones rendered and those around
  // them that smoothing reads.
  const size_t decoded =
      size_t(needs.frames) + size_t(std::max(needs.margin, needs.behind)) + size_t(needs.ahead);
  const size_t tokens = ConversionTokens(plan->sessions, needs.decodesInConversion);
  plan->conversionTokens = std::min(decoded, conversions > 0 ? conversions : tokens);
  plan->lookaheadFrames = plan->conversionTokens;
  // From the oldest session's first need to the newest one's farthest
  // frame: the units between them, the window around one frame, lookahead.
  plan->windowFrames =
      std::min(decoded, (n - 1) * unit + size_t(std::max(needs.margin, needs.behind)) +
                            size_t(needs.ahead) + 1 + plan->lookaheadFrames);
  plan->waitingFrames = WaitingFramesFor(*plan, plan->sessions, needs.frames);
  // A smoothing session's module also holds the planes of the neighbour it
  // analyses while the rendered frame's planes wait for the correction.
  const size_t planes = plan->freshSessions ? 2 : 1;
  plan->heldFrames = plan->windowFrames + plan->waitingFrames + (1 + planes) * n;
  // The window's frames in host samples, those in conversion also as
  // decoded; each session the frame it renders into, the module's own
  // planes (as many bytes a frame) and what preparing it takes; the writer
  // the frames waiting for it; the decoder and encoder their own.
  const uint64_t host = needs.frameBytes;
  const uint64_t decodedBytes = needs.decodedBytes > 0 ? needs.decodedBytes : host;
  plan->heldBytes =
      uint64_t(plan->windowFrames) * host + uint64_t(plan->conversionTokens) * decodedBytes +
      uint64_t(n) * ((1 + planes) * host + needs.preparingBytes) +
      uint64_t(plan->waitingFrames) * needs.preparedBytes + needs.decoderBytes + needs.fixedBytes;
}

// Host frames a session holds when frames are decoded again: the frame it
// renders into, the module's own copy of the frame it renders and of the
// neighbour it analyses (their planes, as many bytes each), its current
// frame and the one before it (kept converted), and the frame a check-out
// converts for its analysis.
constexpr size_t kAgainHostFrames = 6;
// Decoders a session decodes frames again with.
constexpr int kAgainDecoders = 2;

}  // namespace

size_t WaitingFramesFor(const RenderPlan& plan, int sessions, int32_t frames) {
  // Sessions ahead of the oldest one are, on average, half through their
  // units; one more frame each in hand.
  const size_t n = size_t(sessions), unit = size_t(plan.unitFrames);
  return std::min(size_t(frames), n == 1 ? size_t(1) : (n - 1) * unit / 2 + n);
}

RenderPlan PlanWith(const RenderNeeds& needs, int sessions, int32_t unit, size_t conversions) {
  RenderPlan plan;
  plan.sessions = sessions;
  plan.unitFrames = unit;
  plan.freshSessions = needs.ahead > 0 || needs.margin > 0 || needs.behind > 0;
  plan.ahead = needs.ahead;
  plan.behind = needs.behind;
  plan.margin = needs.margin;
  CountHeldFrames(needs, conversions, &plan);
  return plan;
}

RenderPlan LeanestPlan(const RenderNeeds& needs) {
  const bool units = needs.ahead > 0 || needs.margin > 0 || needs.behind > 0;
  return PlanWith(needs, 1, units ? std::max(1, needs.frames) : 1, 1);
}

RenderPlan PlanDecodingAgain(const RenderNeeds& needs, int sessions, int32_t unit,
                             size_t keptFrames) {
  RenderPlan plan = PlanWith(needs, sessions, unit);
  const uint64_t n = uint64_t(sessions);
  const uint64_t decodedBytes = needs.decodedBytes > 0 ? needs.decodedBytes : needs.frameBytes;
  plan.decodesAgain = true;
  plan.againDecoders = kAgainDecoders * sessions;
  plan.keptFrames = keptFrames;
  plan.windowFrames = 0;
  plan.lookaheadFrames = 0;
  plan.conversionTokens = 0;
  plan.heldFrames = kAgainHostFrames * n + keptFrames + plan.waitingFrames;
  plan.heldBytes = kAgainHostFrames * n * needs.frameBytes + n * needs.preparingBytes +
                   uint64_t(keptFrames) * decodedBytes +
                   uint64_t(plan.againDecoders) * needs.againDecoderBytes +
                   uint64_t(plan.waitingFrames) * needs.preparedBytes + needs.fixedBytes;
  return plan;
}

namespace {

// The unit length a smoothing run aims for: eight times the frames a side,
// so that about a tenth of a unit's renders repeat analyses that the units
// beside it make too (a unit's first render analyses about 2 * ahead frames
// that its neighbours analyse, each at about 0.4 of a steady render).
int32_t AimedUnit(const RenderNeeds& needs) {
  return std::max(8, 8 * needs.ahead);
}

// The shortest unit worth a session of its own: one side of the window.
int32_t ShortestUnit(const RenderNeeds& needs) {
  return std::max(1, needs.ahead);
}

// The unit for `sessions` sessions: the aimed length (at most one share of
// the frames), shortened as far as ShortestUnit to fit the budget; 0 when
// even that does not fit.
int32_t UnitFor(const RenderNeeds& needs, int sessions) {
  const int32_t share = (needs.frames + sessions - 1) / sessions;
  const int32_t aimed = std::max(std::min(AimedUnit(needs), share), ShortestUnit(needs));
  const int32_t shortest = ShortestUnit(needs);
  for (int32_t lo = shortest, hi = aimed; lo <= hi;) {
    const int32_t mid = lo + (hi - lo + 1) / 2;
    if (PlanWith(needs, sessions, mid).heldBytes <= needs.budgetBytes) {
      if (mid == hi) return mid;
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

// The most sessions that fit decoding frames again, each on the unit it
// would have holding its window, and as many frames kept as decoded as the
// rest of the budget holds (no more than one window's).  Over budget when
// even one session with no frame kept does not fit.
RenderPlan PlanAgain(const RenderNeeds& needs, int wanted) {
  const uint64_t decodedBytes = needs.decodedBytes > 0 ? needs.decodedBytes : needs.frameBytes;
  for (int n = wanted; n >= 1; --n) {
    const int32_t share = (needs.frames + n - 1) / n;
    const int32_t unit = n == 1 ? std::max(1, needs.frames)
                                : std::max(std::min(AimedUnit(needs), share), ShortestUnit(needs));
    const RenderPlan bare = PlanDecodingAgain(needs, n, unit, 0);
    if (bare.heldBytes > needs.budgetBytes) continue;
    const size_t window = PlanWith(needs, n, unit).windowFrames;
    const size_t room = size_t(std::min<uint64_t>(
        window, (needs.budgetBytes - bare.heldBytes) / std::max<uint64_t>(decodedBytes, 1)));
    RenderPlan plan = PlanDecodingAgain(needs, n, unit, room);
    plan.fewerForMemory = n < wanted;
    return plan;
  }
  RenderPlan plan = PlanDecodingAgain(needs, 1, std::max(1, needs.frames), 0);
  plan.fewerForMemory = wanted > 1;
  plan.overBudget = true;
  return plan;
}

}  // namespace

RenderPlan PlanRender(const RenderNeeds& needs) {
  const bool units = needs.ahead > 0 || needs.margin > 0 || needs.behind > 0;
  // No more sessions than there are units of the shortest length.
  const int32_t most = units ? needs.frames / ShortestUnit(needs) : needs.frames;
  const int wanted = std::max(1, std::min(needs.sessionsWanted, most));
  // The most sessions that fit, each on the longest unit that fits; one
  // session renders everything in one unit, so repeats no analysis.
  for (int n = wanted; n >= 2; --n) {
    const int32_t unit = units ? UnitFor(needs, n) : 1;
    if (unit == 0) continue;
    RenderPlan plan = PlanWith(needs, n, unit);
    if (plan.heldBytes > needs.budgetBytes) continue;
    plan.fewerForMemory = n < wanted;
    return plan;
  }
  // One session; where its frames do not fit, one frame converted at a
  // time rather than a refusal (the frames are the same, only later).
  RenderPlan plan = PlanWith(needs, 1, units ? std::max(1, needs.frames) : 1);
  if (plan.heldBytes > needs.budgetBytes) plan = LeanestPlan(needs);
  plan.fewerForMemory = wanted > 1;
  plan.overBudget = plan.heldBytes > needs.budgetBytes;
  if (plan.overBudget && needs.ahead > 0 && needs.againDecoderBytes > 0) {
    RenderPlan again = PlanAgain(needs, wanted);
    if (!again.overBudget) return again;
  }
  return plan;
}
int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

}  // namespace autocolor::engine
