// The entry point as a host meets it: the file's declarations, the one
// export, and commands that carry no meaning.
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>

#include "hostkit/property_list.h"
#include "module_fixture.h"

namespace {

using autocolor_test::TheModule;

TEST(PropertyList, ReadFromTheFileMatchesTheDeclaration) {
  std::string error;
  auto list = hostkit::ReadPropertyList(AUTOCOLOR_MODULE_PATH, &error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(list->kind, KX_KIND_VIDEO_EFFECT);
  EXPECT_STREQ(list->name, "$$$/Vantorium/QxFilters/QxAutoColor/Name=Auto Color");
  EXPECT_STREQ(list->category, "$$$/Vantorium/FiltersAndEffects/Category/Adjust=Adjust");
  EXPECT_STREQ(list->entryPoint, "EffectMain");
  EXPECT_EQ(list->listVersion, 2u);
  EXPECT_EQ(list->specVersion, 13u);
  EXPECT_EQ(list->effectVersion, 0x80600u);
  EXPECT_EQ(list->infoFlags, 0u);
  EXPECT_EQ(list->globalFlags, 33554450u);
  EXPECT_STREQ(list->matchName, "ZORV AutoColor");
  EXPECT_EQ(list->reservedInfo, 8u);
  EXPECT_EQ(hostkit::FileVersionText(*list), "9.0.0.247");
  EXPECT_EQ(hostkit::ProductVersionText(*list), "9.0.0");
  EXPECT_EQ(list->versionLanguage, 0x0409);
  EXPECT_EQ(list->versionCodePage, 1200);
}

TEST(Exports, EffectMainIsTheOnlyDynamicSymbol) {
  const std::string command =
      std::string("nm -D --defined-only '") + AUTOCOLOR_MODULE_PATH + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  std::array<char, 512> line;
  while (fgets(line.data(), int(line.size()), pipe)) {
    char address[64], type[8], name[400];
    if (std::sscanf(line.data(), "%63s %7s %399s", address, type, name) == 3) symbols.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(symbols, std::set<std::string>{"EffectMain"});
}

class MeaninglessCommand : public ::testing::TestWithParam<int32_t> {};

TEST_P(MeaninglessCommand, ReturnsZeroAndTouchesNothing) {
  hostkit::Host host(TheModule());
  ASSERT_EQ(host.GlobalSetup(), kKxErrNone);
  std::memset(&host.out(), 0x5A, sizeof(OutData));
  OutData before;
  std::memcpy(&before, &host.out(), sizeof before);
  const hostkit::Ledger ledgerBefore = host.ledger();

  EXPECT_EQ(host.CallRaw(GetParam()), kKxErrNone);
  EXPECT_EQ(std::memcmp(&before, &host.out(), sizeof before), 0);
  EXPECT_EQ(host.ledger().handlesAllocated, ledgerBefore.handlesAllocated);
  EXPECT_EQ(host.ledger().suitesAcquired, ledgerBefore.suitesAcquired);

  std::memset(&host.out(), 0, sizeof(OutData));
  host.out().globalData = host.in().globalData;
  EXPECT_EQ(host.GlobalSetdown(), kKxErrNone);
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

INSTANTIATE_TEST_SUITE_P(Unused, MeaninglessCommand,
                         ::testing::Values(2, 9, 10, 12, 15, 16, 100, INT_MAX, -1, INT_MIN));

TEST(Entry, NullRecordsNeverCrash) {
  hostkit::Host host(TheModule());
  KxEffectMainFn entry = TheModule().entry();
  for (int32_t command : {kKxCmdAbout, kKxCmdGlobalSetup, kKxCmdGlobalSetdown})
    EXPECT_EQ(entry(command, nullptr, nullptr, nullptr, nullptr, nullptr), kKxErrInternal)
        << "command " << command;
  EXPECT_TRUE(host.ledger().Clean()) << host.ledger().Report();
}

}  // namespace
