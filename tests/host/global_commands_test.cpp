// About, global setup and global setdown through the reference host, in
// every host variant, and with the host's calls failing.
#include "module_fixture.h"

namespace {

using autocolor_test::TheModule;
using hostkit::Callback;
using hostkit::Host;
using hostkit::HostKind;

constexpr char kAboutText[] =
    "Auto Color\nAutomatically adjust color by searching for shadows, midtones and highlights.\n";
constexpr char kInitFailed[] = "Auto Color could not be initialized.";

struct HostCase {
  HostKind kind;
  std::vector<uint32_t> formats;  // pixel formats declared after global setup
};

class GlobalSetup : public ::testing::TestWithParam<HostCase> {};

TEST_P(GlobalSetup, DeclaresTheEffectAndRegistersTheStrings) {
  Host host(TheModule(), GetParam().kind);
  host.out() = {};
  host.out().flags = 0x1;  // the module ORs its flags into what is there
  ASSERT_EQ(host.CallRaw(kKxCmdGlobalSetup), kKxErrNone);

  EXPECT_EQ(host.out().flags, 0x2000012u | 0x1u);
  EXPECT_EQ(host.out().version, 0x80600u);
  EXPECT_EQ(host.pixelFormats(), GetParam().formats);
  ASSERT_EQ(host.tableRegistrations().size(), 1u);
  const hostkit::TableRegistration& table = host.tableRegistrations()[0];
  EXPECT_EQ(table.kind, "FX");
  EXPECT_EQ(table.count, 9);
  EXPECT_EQ(table.tableId, 4215);
  ASSERT_EQ(table.keys.size(), 8u);
  EXPECT_EQ(table.keys[0], "$$$/Vantorium/QxFilters/QxAutoColor/kStrAbout");
  EXPECT_EQ(table.texts[7], "Blend With Original");

  // The global handle, in both records, holds the host's table reference.
  KxHandle global = host.out().globalData;
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(host.in().globalData, global);
  EXPECT_TRUE(host.IsRegisteredTable(*static_cast<void**>(*global)));
  EXPECT_EQ(host.ledger().liveHandles, 1);
  EXPECT_EQ(host.ledger().liveTables, 1);
  EXPECT_TRUE(host.ledger().SuitesBalanced()) << host.ledger().Report();

  host.out().sequenceData = host.in().sequenceData = reinterpret_cast<KxHandle>(&host);
  ASSERT_EQ(host.CallRaw(kKxCmdGlobalSetdown), kKxErrNone);
  EXPECT_EQ(host.in().globalData, nullptr);
  EXPECT_EQ(host.out().globalData, nullptr);
  EXPECT_EQ(host.in().sequenceData, nullptr);
  EXPECT_EQ(host.out().sequenceData, nullptr);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

INSTANTIATE_TEST_SUITE_P(Hosts, GlobalSetup,
                         ::testing::Values(HostCase{HostKind::kCompositing, {}},
                                           HostCase{HostKind::kEditing, {1634887522u}},
                                           HostCase{HostKind::kEditingAlt, {1634887522u}}));

TEST(About, WritesTheLocalisedTextWithItsLineBreaks) {
  Host host(TheModule());
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  std::string text;
  EXPECT_EQ(host.About(&text), kKxErrNone);
  EXPECT_EQ(text, kAboutText);
  EXPECT_EQ(host.lastStringReserved(), std::make_pair(0, 0));
  EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

TEST(About, TranslationWithPercentSignsArrivesVerbatim) {
  Host host(TheModule());
  const std::string translated = "Couleur auto 100 %s %n %d %% %x";
  host.SetTranslation("$$$/Vantorium/QxFilters/QxAutoColor/kStrAbout", translated);
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  std::string text;
  EXPECT_EQ(host.About(&text), kKxErrNone);
  EXPECT_EQ(text, translated);
  host.GlobalSetdown();
}

TEST(About, NoStringServiceAnswerIsAFailureWithAnEmptyMessage) {
  Host host(TheModule());
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  host.faults().FailNth(Callback::kGetString, 1, kKxErrInternal);
  std::string text = "stale";
  EXPECT_EQ(host.About(&text), kKxErrInternal);
  EXPECT_EQ(text, "");
  EXPECT_EQ(host.out().flags, uint32_t(kKxOutFlagShowMessage));
  host.GlobalSetdown();
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

struct SetupFault {
  const char* name;
  Callback callback;
  KxErr injected;  // what the host's call answers
  KxErr expected;  // what global setup returns
};

class GlobalSetupFault : public ::testing::TestWithParam<SetupFault> {};

TEST_P(GlobalSetupFault, ReportsTheCodeLeaksNothingAndTellsTheUser) {
  Host host(TheModule(), HostKind::kEditing);
  host.faults().FailNth(GetParam().callback, 1, GetParam().injected);
  EXPECT_EQ(host.GlobalSetup(), GetParam().expected);
  EXPECT_TRUE(host.faults().Fired(GetParam().callback));
  EXPECT_EQ(host.out().flags, uint32_t(kKxOutFlagShowMessage));
  EXPECT_STREQ(host.out().returnMessage, kInitFailed);
  ASSERT_EQ(host.shownMessages().size(), 1u);
  EXPECT_EQ(host.shownMessages()[0], kInitFailed);
  EXPECT_EQ(host.in().globalData, nullptr);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GlobalSetupFault,
    ::testing::Values(SetupFault{"RegistrationRefused", Callback::kRegisterTable, 1234, 1234},
                      SetupFault{"RegistrationOutOfMemory", Callback::kRegisterTable,
                                 kKxErrOutOfMemory, kKxErrOutOfMemory},
                      SetupFault{"NoHandle", Callback::kNewHandle, kKxErrOutOfMemory,
                                 kKxErrOutOfMemory}),
    [](const auto& info) { return std::string(info.param.name); });

struct IgnoredFault {
  const char* name;
  Callback callback;
};

class GlobalSetupIgnoredFault : public ::testing::TestWithParam<IgnoredFault> {};

// The pixel-format declaration is a courtesy to the editing host; when it
// fails the effect still sets up, and no suite stays acquired.
TEST_P(GlobalSetupIgnoredFault, SetupStillSucceeds) {
  Host host(TheModule(), HostKind::kEditing);
  host.faults().FailNth(GetParam().callback, 1, kKxErrInternal);
  EXPECT_EQ(host.GlobalSetup(), kKxErrNone);
  EXPECT_TRUE(host.faults().Fired(GetParam().callback));
  EXPECT_EQ(host.out().flags, 0x2000012u);
  EXPECT_TRUE(host.ledger().SuitesBalanced()) << host.ledger().Report();
  EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

INSTANTIATE_TEST_SUITE_P(Faults, GlobalSetupIgnoredFault,
                         ::testing::Values(IgnoredFault{"Acquire", Callback::kAcquireSuite},
                                           IgnoredFault{"Clear", Callback::kClearPixelFormats},
                                           IgnoredFault{"Add", Callback::kAddPixelFormat}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GlobalSetup, WithoutASuiteBrokerStillSucceeds) {
  Host host(TheModule(), HostKind::kEditing);
  host.in().broker = nullptr;
  EXPECT_EQ(host.GlobalSetup(), kKxErrNone);
  EXPECT_TRUE(host.pixelFormats().empty());
  EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

TEST(GlobalSetdown, WithoutSetupDoesNothingHarmful) {
  Host host(TheModule());
  EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

}  // namespace
