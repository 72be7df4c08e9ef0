// Where the filter looks for the module.
#include "module_slot.h"

#include <gtest/gtest.h>

namespace autocolor::frei0r {
namespace {

TEST(ModuleCandidates, TheVariableAloneWhenSet) {
  EXPECT_EQ(ModuleCandidates("/opt/ac/libautocolor.so", "/usr/lib/frei0r-1"),
            std::vector<std::string>{"/opt/ac/libautocolor.so"});
}

TEST(ModuleCandidates, BesideTheAdapterThenOneFolderUp) {
  const std::vector<std::string> expected = {"/usr/lib/frei0r-1/libautocolor.so",
                                             "/usr/lib/frei0r-1/../libautocolor.so"};
  EXPECT_EQ(ModuleCandidates(nullptr, "/usr/lib/frei0r-1"), expected);
  EXPECT_EQ(ModuleCandidates("", "/usr/lib/frei0r-1"), expected);  // set but empty
  EXPECT_EQ(ModuleCandidates(nullptr, "").front(), "./libautocolor.so");
}

}  // namespace
}  // namespace autocolor::frei0r
