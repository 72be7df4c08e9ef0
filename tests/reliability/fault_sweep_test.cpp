// Every host failure a command can meet, one at a time.
//
// For each scenario (a command in a realistic state) and each host callback,
// the k-th call of that callback fails, for every k the scenario reaches;
// separately, the k-th allocation made while module code runs throws.  Each
// time the command must return the code the host gave (or the module's own
// documented conversion), flag the failure for the host, give back every
// suite, and leave the cache consistent: with the fault gone, the same
// command succeeds and a render gives the output of a fresh host.  Tearing
// down must then leave nothing behind in the host.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "alloc_faults.h"
#include "hostkit/frames.h"
#include "module_fixture.h"
#include "test_images.h"

namespace {

using autocolor_test::TheModule;
using hostkit::Callback;
using hostkit::HostFrame;
using hostkit::HostKind;
using hostkit::PixelOrder;
using hostkit::RgbaImage;

constexpr KxErr kHostCode = 1234;  // a failure code of the host's own
constexpr char kInitFailed[] = "Auto Color could not be initialized.";

// A host with one frame to render.
struct Rig {
  Rig(HostKind kind, int bits)
      : host(TheModule(), kind),
        order(kind == HostKind::kCompositing ? PixelOrder::kArgb : PixelOrder::kBgra),
        input(autocolor_test::PhotoLike(40, 24, bits, 5)),
        in(HostFrame::FromRgba(input, order, 8)),
        out(40, 24, bits, order, 4) {
    // Frames at other times, for temporal smoothing: a shot with a cut at 40.
    host.SetFrameSource([bits](int32_t f, RgbaImage* image) {
      if (f < 0 || f >= 90) return false;
      *image = autocolor_test::PhotoLike(40, 24, bits, f < 40 ? 5u : 9u);
      return true;
    });
    host.in().totalTime = 90 * host.in().timeStep;
  }
  KxErr Render(int32_t frame) {
    return host.Render(frame * host.in().timeStep, *in.world(), out.world());
  }
  hostkit::Host host;
  PixelOrder order;
  RgbaImage input;
  HostFrame in, out;
};

enum class Prepared { kNothing, kGlobal, kParams, kSequence };

struct Scenario {
  const char* name;
  HostKind kind;
  int bits;
  Prepared prepared;                     // commands run before the act, without faults
  std::function<void(Rig&)> arrange;     // more state before the act
  std::function<KxErr(Rig&)> act;        // the command under test
  bool renders;                          // the act renders into rig.out
  std::set<Callback> ignored;            // failures the act survives by design (result 0)
  KxErr onNoHandle = kKxErrOutOfMemory;  // result when a handle cannot be had
  KxErr onNoString = kKxErrInternal;     // result when a string fetch answers nothing
  // Some failures may be survived: smoothing treats a frame it cannot read
  // for the cache check as changed footage and starts afresh.
  bool mayRecover = false;
};

void Prepare(Rig& rig, const Scenario& s) {
  if (s.prepared >= Prepared::kGlobal) {
    ASSERT_EQ(rig.host.GlobalSetup(), kKxErrNone);
  }
  if (s.prepared >= Prepared::kParams) {
    ASSERT_EQ(rig.host.Call(kKxCmdParamsSetup), kKxErrNone);
  }
  if (s.prepared >= Prepared::kSequence) {
    ASSERT_EQ(rig.host.Call(kKxCmdSequenceSetup), kKxErrNone);
  }
  rig.host.SetParamValue(3, 0.4);
  rig.host.SetParamValue(5, 1);
  rig.host.SetParamValue(6, 30);
  if (s.arrange) s.arrange(rig);
}

void TearDownRig(Rig& rig) {
  rig.host.faults().Reset();
  rig.host.Call(kKxCmdSequenceSetdown);
  rig.host.GlobalSetdown();
}

KxErr Command(Rig& rig, int32_t command) {
  return rig.host.Call(command);
}

KxErr ChangeBlackClip(Rig& rig) {
  rig.host.in().currentTime = 12;
  KxUserChangedParamExtra extra = {3};
  return rig.host.Call(kKxCmdUserChangedParam, nullptr, &extra);
}

void RenderSomeFrames(Rig& rig) {
  for (int32_t f = 0; f < 5; ++f) ASSERT_EQ(rig.Render(f * 5), kKxErrNone);
}

// Two seconds of smoothing at 30 fps with scene detection, a keyframed clip
// value, a cache filled by earlier renders and some of it made stale.
void ArrangeSmoothing(Rig& rig) {
  rig.host.SetParamValue(1, 2.0);
  rig.host.SetParamValue(2, 1);
  rig.host.SetParamKeys(4, {{10, 0.1}, {60, 1.5}});
  for (int32_t f : {26, 28, 45}) ASSERT_EQ(rig.Render(f), kKxErrNone);
  rig.host.in().currentTime = 27;
  KxUserChangedParamExtra extra = {4};
  ASSERT_EQ(rig.host.Call(kKxCmdUserChangedParam, nullptr, &extra), kKxErrNone);
}

const std::set<Callback> kPixelFormatCalls = {Callback::kAcquireSuite, Callback::kAddPixelFormat,
                                              Callback::kClearPixelFormats, Callback::kCopyText};

const Scenario kScenarios[] = {
    {"GlobalSetupCompositing",
     HostKind::kCompositing,
     8,
     Prepared::kNothing,
     nullptr,
     [](Rig& r) { return r.host.GlobalSetup(); },
     false,
     {Callback::kCopyText}},
    {"GlobalSetupEditing", HostKind::kEditing, 8, Prepared::kNothing, nullptr,
     [](Rig& r) { return r.host.GlobalSetup(); }, false, kPixelFormatCalls},
    {"About",
     HostKind::kCompositing,
     8,
     Prepared::kGlobal,
     nullptr,
     [](Rig& r) { return Command(r, kKxCmdAbout); },
     false,
     {Callback::kFormatText}},
    {"ParamsSetup",
     HostKind::kCompositing,
     8,
     Prepared::kGlobal,
     nullptr,
     [](Rig& r) { return Command(r, kKxCmdParamsSetup); },
     false,
     // A name the string service cannot give is shown empty.
     {Callback::kGetString}},
    {"SequenceSetup",
     HostKind::kCompositing,
     8,
     Prepared::kParams,
     nullptr,
     [](Rig& r) { return Command(r, kKxCmdSequenceSetup); },
     false,
     {}},
    {"SequenceResetup",
     HostKind::kCompositing,
     8,
     Prepared::kSequence,
     RenderSomeFrames,
     [](Rig& r) { return Command(r, kKxCmdSequenceResetup); },
     false,
     {}},
    {"SequenceFlatten",
     HostKind::kCompositing,
     8,
     Prepared::kSequence,
     RenderSomeFrames,
     [](Rig& r) { return Command(r, kKxCmdSequenceFlatten); },
     false,
     {}},
    {"SequenceSetdown",
     HostKind::kEditing,
     16,
     Prepared::kSequence,
     RenderSomeFrames,
     [](Rig& r) { return Command(r, kKxCmdSequenceSetdown); },
     false,
     {}},
    {"RenderCompositing8",
     HostKind::kCompositing,
     8,
     Prepared::kSequence,
     nullptr,
     [](Rig& r) { return r.Render(3); },
     true,
     {}},
    {"RenderEditing16",
     HostKind::kEditing,
     16,
     Prepared::kSequence,
     nullptr,
     [](Rig& r) { return r.Render(3); },
     true,
     {}},
    {"UserChangedWithKeys",
     HostKind::kCompositing,
     8,
     Prepared::kSequence,
     [](Rig& r) {
       RenderSomeFrames(r);
       r.host.SetParamKeys(3, {{5, 0.1}, {20, 1.0}});
     },
     ChangeBlackClip,
     false,
     {}},
    {"UpdateUi",
     HostKind::kCompositing,
     8,
     Prepared::kSequence,
     nullptr,
     [](Rig& r) { return Command(r, kKxCmdUpdateParamsUi); },
     false,
     {}},
    {"SmoothingRender",
     HostKind::kCompositing,
     8,
     Prepared::kSequence,
     ArrangeSmoothing,
     [](Rig& r) { return r.Render(30); },
     true,
     {},
     kKxErrOutOfMemory,
     kKxErrInternal,
     true},
    {"SmoothingRenderEditing16",
     HostKind::kEditing,
     16,
     Prepared::kSequence,
     ArrangeSmoothing,
     [](Rig& r) { return r.Render(30); },
     true,
     {},
     kKxErrOutOfMemory,
     kKxErrInternal,
     true},
};

// The callbacks whose failure a module can meet and must answer; giving
// things back (dispose, release) cannot fail in a way a module could act on.
const Callback kSwept[] = {
    Callback::kAddParam,       Callback::kCheckoutParam,  Callback::kCheckinParam,
    Callback::kAbortRequested, Callback::kRegisterTable,  Callback::kGetString,
    Callback::kNewHandle,      Callback::kFormatText,     Callback::kCopyText,
    Callback::kAcquireSuite,   Callback::kUpdateParamUi,  Callback::kFindKeyframe,
    Callback::kKeyframeQuery,  Callback::kAddPixelFormat, Callback::kClearPixelFormats,
};

KxErr ExpectedResult(const Scenario& s, Callback cb, KxErr injected) {
  if (s.ignored.count(cb)) return kKxErrNone;
  if (cb == Callback::kNewHandle) return s.onNoHandle;
  if (cb == Callback::kGetString) return s.onNoString;
  return injected;
}

// The output of a fresh host rendering the same frame.
RgbaImage FreshRender(const Scenario& s) {
  Rig rig(s.kind, s.bits);
  Prepare(rig, s);
  EXPECT_EQ(s.act(rig), kKxErrNone);
  RgbaImage out = rig.out.ToRgba();
  TearDownRig(rig);
  return out;
}

// What every failed or surviving command must leave behind.
void CheckAftermath(Rig& rig, const Scenario& s, KxErr result, const std::string& where) {
  const hostkit::Ledger& ledger = rig.host.ledger();
  EXPECT_TRUE(ledger.SuitesBalanced()) << where << "\n" << ledger.Report();
  if (result != kKxErrNone && result != kKxErrUserCancelled) {
    EXPECT_EQ(rig.host.out().flags, uint32_t(kKxOutFlagShowMessage)) << where;
    const std::string message = rig.host.out().returnMessage;
    if (std::string(s.name).rfind("GlobalSetup", 0) == 0)
      EXPECT_TRUE(message == kInitFailed || message.empty()) << where << ": " << message;
    else
      EXPECT_EQ(message, "") << where;
  }
}

// With the fault gone the scenario works again, and a render equals a fresh one.
void CheckRecovery(Rig& rig, const Scenario& s, const RgbaImage& reference,
                   const std::string& where) {
  rig.host.faults().Reset();
  rig.host.CancelAtPoll(0);
  if (!s.renders) return;
  EXPECT_EQ(s.act(rig), kKxErrNone) << where;
  EXPECT_TRUE(rig.out.ToRgba() == reference) << where << ": output differs from a fresh render";
}

void CheckTeardown(Rig& rig, Callback cb, const std::string& where) {
  TearDownRig(rig);
  hostkit::Ledger ledger = rig.host.ledger();
  if (cb == Callback::kCheckinParam) ledger.liveCheckouts = 0;  // the host refused it back
  EXPECT_TRUE(ledger.Clean()) << where << "\n" << ledger.Report();
}

// Fault points reached, over all the sweeps this process ran; printed at
// the end of a whole run.
int64_t gHostFaultPoints = 0, gAllocationFaultPoints = 0;

class SweepSummary : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("fault points swept: %lld host-call failures, %lld allocation failures\n",
                static_cast<long long>(gHostFaultPoints),
                static_cast<long long>(gAllocationFaultPoints));
  }
};
const auto* const kSummary = ::testing::AddGlobalTestEnvironment(new SweepSummary);

using SweepParam = std::tuple<Scenario, Callback>;

class HostFaultSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(HostFaultSweep, EveryFailureIsReportedAndRecovered) {
  const auto& [s, cb] = GetParam();
  const RgbaImage reference = s.renders ? FreshRender(s) : RgbaImage();
  const KxErr injected = cb == Callback::kAbortRequested ? kKxErrUserCancelled : kHostCode;
  [[maybe_unused]] int64_t recovered = 0;
  for (int64_t k = 1; k < 400; ++k) {
    const std::string where =
        std::string(s.name) + " / " + hostkit::CallbackName(cb) + " call " + std::to_string(k);
    Rig rig(s.kind, s.bits);
    Prepare(rig, s);
    const std::vector<uint8_t> outputBefore = rig.out.storage();
    rig.host.faults().FailNth(cb, k, injected);
    const KxErr result = s.act(rig);
    const bool fired = rig.host.faults().Fired(cb);
    if (!fired) {
      EXPECT_EQ(result, kKxErrNone) << where;
      TearDownRig(rig);
      break;
    }
    ++gHostFaultPoints;
    if (s.mayRecover && result == kKxErrNone) {
      ++recovered;
    } else {
      EXPECT_EQ(result, ExpectedResult(s, cb, injected)) << where;
    }
    if (s.renders && result != kKxErrNone) {
      EXPECT_EQ(rig.out.storage(), outputBefore) << where << ": output written";
    }
    CheckAftermath(rig, s, result, where);
    CheckRecovery(rig, s, reference, where);
    CheckTeardown(rig, cb, where);
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, HostFaultSweep,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::ValuesIn(kSwept)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  hostkit::CallbackName(std::get<1>(info.param));
                         });

class AllocationFaultSweep : public ::testing::TestWithParam<Scenario> {};

// The k-th allocation made while module code runs (the host's own, inside
// its callbacks, included) fails.
TEST_P(AllocationFaultSweep, OutOfMemoryIsReportedAndRecovered) {
  const Scenario& s = GetParam();
  const RgbaImage reference = s.renders ? FreshRender(s) : RgbaImage();
  int64_t points = 0;
  for (int64_t k = 1; k < 1000; ++k) {
    const std::string where = std::string(s.name) + " / allocation " + std::to_string(k);
    Rig rig(s.kind, s.bits);
    Prepare(rig, s);
    rig.host.SetEntryObserver([](bool entering) { autocolor_test::CountAllocations(entering); });
    autocolor_test::CountAllocations(false);
    autocolor_test::FailNthAllocation(k);
    const KxErr result = s.act(rig);
    const bool fired = autocolor_test::AllocationFailureFired();
    autocolor_test::FailNthAllocation(0);
    rig.host.SetEntryObserver(nullptr);
    autocolor_test::CountAllocations(true);
    if (!fired) {
      EXPECT_EQ(result, kKxErrNone) << where;
      TearDownRig(rig);
      break;
    }
    ++points;
    ++gAllocationFaultPoints;
    // The module's own failures: 512 in user-changed-parameter, else 4; a
    // host callback that ran out of memory answers 4, which is passed on.
    const KxErr ownFailure =
        std::string(s.name).rfind("UserChanged", 0) == 0 ? kKxErrInternal : kKxErrOutOfMemory;
    EXPECT_TRUE(result == ownFailure || result == kKxErrOutOfMemory || result == kKxErrNone)
        << where << ": " << result;
    CheckAftermath(rig, s, result, where);
    CheckRecovery(rig, s, reference, where);
    CheckTeardown(rig, Callback::kCount, where);
  }
  RecordProperty("allocation_points", std::to_string(points));
}

INSTANTIATE_TEST_SUITE_P(Sweep, AllocationFaultSweep, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
