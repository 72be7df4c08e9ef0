// The reference host's own services: the string service, handles, suites
// and fault injection, driven through its C tables as a module would.
#include <gtest/gtest.h>

#include <cstring>

#include "host_internal.h"
#include "hostkit/describe.h"

namespace {

using hostkit::Callback;
using hostkit::FaultPlan;

TEST(SplitLocalisedEntry, TakesTheDefaultAndTurnsCaretNIntoLineBreaks) {
  std::string key, text;
  hostkit::SplitLocalisedEntry("$$$/A/b=One^nTwo^n", &key, &text);
  EXPECT_EQ(key, "$$$/A/b");
  EXPECT_EQ(text, "One\nTwo\n");
  hostkit::SplitLocalisedEntry("k=a=b^", &key, &text);
  EXPECT_EQ(text, "a=b^");
  hostkit::SplitLocalisedEntry("no-default", &key, &text);
  EXPECT_EQ(key, "no-default");
  EXPECT_EQ(text, "");
}

TEST(ReadTableDescriptor, RefusesMalformedTables) {
  const KxStringEntry good[] = {{"k=v", {0, 0, 0}}, {nullptr, {~0ull, ~0ull, 0}}};
  const KxStringEntry noTerminator[] = {{"k=v", {0, 0, 0}}, {"x=y", {0, 0, 0}}};
  const KxStringEntry hole[] = {{nullptr, {0, 0, 0}}, {nullptr, {~0ull, ~0ull, 0}}};
  struct Case {
    KxStringTableDesc desc;
    bool ok;
  } cases[] = {
      {{"FX", 2, good}, true},     {{"FX", 2, noTerminator}, false}, {{"FX", 2, hole}, false},
      {{nullptr, 2, good}, false}, {{"FX", 0, good}, false},         {{"FX", 1 << 20, good}, false},
      {{"FX", 2, nullptr}, false},
  };
  for (const Case& c : cases) {
    hostkit::TableRegistration out;
    std::string error;
    EXPECT_EQ(hostkit::ReadTableDescriptor(&c.desc, &out, &error), c.ok) << error;
  }
  hostkit::TableRegistration out;
  std::string error;
  EXPECT_FALSE(hostkit::ReadTableDescriptor(nullptr, &out, &error));
}

TEST(FaultPlan, FailsExactlyTheNthCallOfOneCallback) {
  FaultPlan plan;
  plan.FailNth(Callback::kNewHandle, 3, kKxErrOutOfMemory);
  EXPECT_EQ(plan.OnCall(Callback::kNewHandle), kKxErrNone);
  EXPECT_EQ(plan.OnCall(Callback::kCopyText), kKxErrNone);
  EXPECT_EQ(plan.OnCall(Callback::kNewHandle), kKxErrNone);
  EXPECT_FALSE(plan.Fired(Callback::kNewHandle));
  EXPECT_EQ(plan.OnCall(Callback::kNewHandle), kKxErrOutOfMemory);
  EXPECT_TRUE(plan.Fired(Callback::kNewHandle));
  EXPECT_EQ(plan.OnCall(Callback::kNewHandle), kKxErrNone);
  EXPECT_EQ(plan.Calls(Callback::kNewHandle), 4);
  EXPECT_EQ(plan.Calls(Callback::kCopyText), 1);
  plan.Reset();
  EXPECT_EQ(plan.Calls(Callback::kNewHandle), 0);
}

TEST(CallbackName, NamesEveryCallback) {
  for (int i = 0; i < int(Callback::kCount); ++i)
    EXPECT_STRNE(hostkit::CallbackName(Callback(i)), "");
}

class HostServices : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module_ = hostkit::Module::Load(AUTOCOLOR_MODULE_PATH, &error);
    ASSERT_TRUE(module_) << error;
    host_ = std::make_unique<hostkit::Host>(*module_);
  }
  using CB = hostkit::Host::Callbacks;
  std::unique_ptr<hostkit::Module> module_;
  std::unique_ptr<hostkit::Host> host_;
};

TEST_F(HostServices, LedgerCountsHandlesAndCatchesDoubleDispose) {
  hostkit::ActiveHostScope scope(host_.get());
  KxHandle a = CB::kUtils.newHandle(8);
  KxHandle b = CB::kHandleSuite.newHandle(100);
  ASSERT_TRUE(a && b && *a && *b);
  EXPECT_EQ(host_->ledger().liveHandles, 2);
  EXPECT_EQ(host_->ledger().liveHandleBytes, 108);
  EXPECT_EQ(CB::kHandleSuite.getHandleSize(b), 100u);
  CB::kUtils.disposeHandle(a);
  CB::kHandleSuite.disposeHandle(b);
  EXPECT_TRUE(host_->ledger().Clean()) << host_->ledger().Report();
  CB::kUtils.disposeHandle(a);
  EXPECT_FALSE(host_->ledger().Clean());
  EXPECT_EQ(host_->ledger().violations.size(), 1u);
}

TEST_F(HostServices, SuitesAreCountedPerNameAndVersion) {
  hostkit::ActiveHostScope scope(host_.get());
  const void* suite = nullptr;
  EXPECT_EQ(CB::kBroker.acquireSuite(KX_HANDLE_SUITE, 2, &suite), kKxErrNone);
  EXPECT_EQ(suite, &CB::kHandleSuite);
  EXPECT_EQ(CB::kBroker.acquireSuite(KX_HANDLE_SUITE, 1, &suite), kKxErrUnsupported);
  EXPECT_EQ(CB::kBroker.acquireSuite("Nope", 1, &suite), kKxErrUnsupported);
  EXPECT_FALSE(host_->ledger().SuitesBalanced());
  EXPECT_EQ(CB::kBroker.releaseSuite(KX_HANDLE_SUITE, 2), kKxErrNone);
  EXPECT_TRUE(host_->ledger().SuitesBalanced());
  EXPECT_EQ(CB::kBroker.releaseSuite(KX_PIXEL_FORMAT_SUITE, 1), kKxErrInternal);
  EXPECT_FALSE(host_->ledger().SuitesBalanced());
}

TEST_F(HostServices, TextCallbacksStayInsideTheirBuffer) {
  hostkit::ActiveHostScope scope(host_.get());
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  CB::kUtils.copyText(buf, 4, "abcdefgh");
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'x');
  CB::kUtils.formatText(buf, 6, "%s-%d", "ab", 1234);
  EXPECT_STREQ(buf, "ab-12");
}

TEST(DescribeModule, PrintsPropertiesVersionAndAbout) {
  std::string text, error;
  ASSERT_TRUE(hostkit::DescribeModule(AUTOCOLOR_MODULE_PATH, &text, &error)) << error;
  EXPECT_NE(text.find("ZORV AutoColor"), std::string::npos);
  EXPECT_NE(text.find("Version 9.0.0.247 (product 9.0.0)"), std::string::npos);
  EXPECT_NE(text.find("Automatically adjust color by searching for shadows, midtones and "
                      "highlights.\n"),
            std::string::npos);
  EXPECT_FALSE(hostkit::DescribeModule("/nonexistent.so", &text, &error));
}

}  // namespace
