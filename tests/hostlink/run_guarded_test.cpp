// The guard that keeps exceptions inside the module.
#include "hostlink/run_guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace autocolor {
namespace {

TEST(RunGuarded, TurnsExceptionsIntoResultCodes) {
  EXPECT_EQ(RunGuarded([] { return KxErr(7); }), 7);
  EXPECT_EQ(RunGuarded([]() -> KxErr { throw std::bad_alloc(); }), kKxErrOutOfMemory);
  EXPECT_EQ(RunGuarded([]() -> KxErr { throw std::runtime_error("x"); }), kKxErrInternal);
  EXPECT_EQ(RunGuarded([]() -> KxErr { throw 3; }), kKxErrInternal);
}

}  // namespace
}  // namespace autocolor
