#include "render_plan.h"

#include <unistd.h>

#include <algorithm>

namespace autocolor::cli {
namespace {

// Frames decoded past the farthest frame any session has asked for, so that
// a session rarely waits for the decoder.
constexpr size_t kLookaheadFrames = 2;

// A unit's first render analyses about 2 * ahead frames that the units
// beside it analyse too, each at about 0.4 of a steady render's cost: the
// share of a unit's time that is spent again is about 0.8 * ahead / unit.
constexpr double kRepeatedShare = 0.8;

// Frames in decoding and conversion at once: enough converters to feed the
// sessions (a conversion costs a fraction of a render).
size_t ConversionTokens(int sessions) {
  return size_t(std::clamp(sessions / 2 + 2, 2, 8));
}

// Fills the frame counts of `plan` for its sessions and unit length.
void CountHeldFrames(const RenderNeeds& needs, RenderPlan* plan) {
  const size_t n = size_t(plan->sessions);
  const size_t unit = size_t(plan->unitFrames);
  plan->lookaheadFrames = kLookaheadFrames;
  // From the oldest session's first need to the newest one's farthest
  // frame: the units between them, the window around one frame, lookahead.
  plan->windowFrames = (n - 1) * unit + size_t(std::max(needs.margin, needs.behind)) +
                       size_t(needs.ahead) + 1 + kLookaheadFrames;
  // Sessions ahead of the oldest one are, on average, half through their
  // units; one more frame each in hand.
  plan->waitingFrames = n == 1 ? 1 : (n - 1) * unit / 2 + n;
  plan->conversionTokens = ConversionTokens(plan->sessions);
  // Each conversion holds the decoded picture, its samples and the host
  // frame; each session the frame it renders into and its copy prepared for
  // the encoder; the encoder the frame it encodes.
  plan->heldFrames =
      plan->windowFrames + plan->waitingFrames + 3 * plan->conversionTokens + 2 * n + 1;
  plan->heldBytes = uint64_t(plan->heldFrames) * uint64_t(needs.frameBytes);
}

}  // namespace

RenderPlan PlanWith(const RenderNeeds& needs, int sessions, int32_t unit) {
  RenderPlan plan;
  plan.sessions = sessions;
  plan.unitFrames = unit;
  plan.freshSessions = needs.ahead > 0 || needs.margin > 0 || needs.behind > 0;
  plan.ahead = needs.ahead;
  plan.behind = needs.behind;
  plan.margin = needs.margin;
  CountHeldFrames(needs, &plan);
  return plan;
}

namespace {

// How fast a plan renders, in steady renders at a time.
double Speed(const RenderPlan& plan) {
  if (plan.sessions == 1 || !plan.freshSessions) return plan.sessions;
  return plan.sessions / (1.0 + kRepeatedShare * plan.ahead / plan.unitFrames);
}

// The longest unit for `sessions` sessions that fits the budget (at most
// one share of the frames, and long enough that little is analysed twice),
// or 0 when none does.
int32_t LongestFittingUnit(const RenderNeeds& needs, int sessions) {
  const int32_t share = (needs.frames + sessions - 1) / sessions;
  const int32_t longest = std::min(share, 16 * (needs.ahead + 1));
  int32_t lo = 1, hi = longest, best = 0;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (PlanWith(needs, sessions, mid).heldBytes <= needs.budgetBytes) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

}  // namespace

RenderPlan PlanRender(const RenderNeeds& needs) {
  const int wanted = std::max(1, std::min(needs.sessionsWanted, needs.frames));
  const bool units = needs.ahead > 0 || needs.margin > 0 || needs.behind > 0;
  // One session renders everything in one unit: no analysis is repeated.
  RenderPlan best = PlanWith(needs, 1, units ? std::max(1, needs.frames) : 1);
  best.overBudget = best.heldBytes > needs.budgetBytes;
  bool limited = false;
  for (int n = 2; n <= wanted && !best.overBudget; ++n) {
    const int32_t unit = units ? LongestFittingUnit(needs, n) : 1;
    const RenderPlan plan = PlanWith(needs, n, std::max(unit, 1));
    if (unit == 0 || plan.heldBytes > needs.budgetBytes) {
      limited = true;
      break;
    }
    if (Speed(plan) > Speed(best)) best = plan;
  }
  best.fewerForMemory = limited && best.sessions < wanted;
  return best;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return uint64_t(pages) * uint64_t(pageSize);
}

}  // namespace autocolor::cli
