// The result step every command goes through.
#include "host/result_step.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using autocolor::FinishCommand;

OutData FilledOut() {
  OutData out = {};
  out.flags = 0x2000012 | 0x4;
  std::strcpy(out.returnMessage, "half-written");
  return out;
}

struct StepCase {
  int32_t command;
  KxErr result;
  uint32_t flags;       // flags word afterwards
  const char* message;  // return message afterwards
};

class ResultStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ResultStep, SetsFlagsAndMessageAsTheResultRequires) {
  OutData out = FilledOut();
  EXPECT_EQ(FinishCommand(GetParam().command, GetParam().result, &out), GetParam().result);
  EXPECT_EQ(out.flags, GetParam().flags);
  EXPECT_STREQ(out.returnMessage, GetParam().message);
}

constexpr uint32_t kKept = 0x2000012 | 0x4;

INSTANTIATE_TEST_SUITE_P(
    Results, ResultStep,
    ::testing::Values(StepCase{kKxCmdRender, kKxErrNone, kKept, "half-written"},
                      StepCase{kKxCmdRender, kKxErrUserCancelled, kKept, "half-written"},
                      StepCase{kKxCmdRender, kKxErrOutOfMemory, 256, ""},
                      StepCase{kKxCmdRender, kKxErrInternal, 256, ""},
                      StepCase{kKxCmdUserChangedParam, kKxErrKeyframeLookup, 256, ""},
                      StepCase{kKxCmdAbout, kKxErrNoSuiteBroker, 256, ""},
                      StepCase{kKxCmdSequenceSetup, 1234, 256, ""},
                      // Global setup's own failure text is meant for the user.
                      StepCase{kKxCmdGlobalSetup, kKxErrOutOfMemory, 256, "half-written"}));

TEST(ResultStep, NullOutDataIsLeftAlone) {
  EXPECT_EQ(FinishCommand(kKxCmdRender, kKxErrInternal, nullptr), kKxErrInternal);
}

}  // namespace
