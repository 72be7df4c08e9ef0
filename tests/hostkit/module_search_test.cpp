// Where every host finds the module: one table of what exists and what is
// found.
#include "hostkit/module_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// The files that exist under a fresh folder, the search there, and the
// file it must find (relative to the folder), or the words of its refusal.
struct SearchCase {
  const char* name;
  std::vector<const char*> files;      // made under the folder
  const char* named;                   // AUTOCOLOR_MODULE, relative; null: unset
  std::vector<std::string> besideOwn;  // from the host's folder, host/
  const char* installed;               // relative; null: none
  const char* found;                   // relative; null: nothing is
  std::vector<const char*> refusal;    // words of the error when nothing is
};

class ModuleSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ModuleSearchTest, FindsTheFirstThatApplies) {
  const SearchCase& c = GetParam();
  const fs::path root = fs::temp_directory_path() / ("autocolor-search-" + std::string(c.name));
  fs::remove_all(root);
  fs::create_directories(root / "host");
  for (const char* file : c.files) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << "module";
  }
  hostkit::ModuleSearch search;
  search.named = c.named ? (root / c.named).string() : "";
  search.ownFolder = (root / "host").string();
  search.besideOwn = c.besideOwn;
  search.installed = c.installed ? (root / c.installed).string() : "";
  std::string error;
  const std::string found = hostkit::FindModule(search, &error);
  if (c.found) {
    EXPECT_EQ(found, (root / c.found).lexically_normal().string()) << error;
  } else {
    EXPECT_EQ(found, "");
    for (const char* word : c.refusal) EXPECT_NE(error.find(word), std::string::npos) << error;
  }
  fs::remove_all(root);
}

const std::vector<std::string> kBeside = {"libautocolor.so", "../lib/libautocolor.so"};

INSTANTIATE_TEST_SUITE_P(
    Table, ModuleSearchTest,
    ::testing::Values(
        // The variable wins over everything else, and alone: a name that is
        // no file fails rather than load another module.
        SearchCase{"VariableFirst",
                   {"env/m.so", "host/libautocolor.so", "inst/m.so"},
                   "env/m.so",
                   kBeside,
                   "inst/m.so",
                   "env/m.so",
                   {}},
        SearchCase{"VariableOfNoFile",
                   {"host/libautocolor.so"},
                   "env/none.so",
                   kBeside,
                   nullptr,
                   nullptr,
                   {"AUTOCOLOR_MODULE names", "env/none.so", "which is no file"}},
        // Beside the host, in the host's order, before the installed one.
        SearchCase{"BesideFirst",
                   {"host/libautocolor.so", "lib/libautocolor.so", "inst/m.so"},
                   nullptr,
                   kBeside,
                   "inst/m.so",
                   "host/libautocolor.so",
                   {}},
        SearchCase{"ThenTheFolderAbove",
                   {"lib/libautocolor.so", "inst/m.so"},
                   nullptr,
                   kBeside,
                   "inst/m.so",
                   "lib/libautocolor.so",
                   {}},
        // A host copied away from its module finds the installed one.
        SearchCase{"ThenInstalled", {"inst/m.so"}, nullptr, kBeside, "inst/m.so", "inst/m.so", {}},
        // A folder of the module's name is no module.
        SearchCase{"AFolderIsNoModule",
                   {"host/libautocolor.so/x", "inst/m.so"},
                   nullptr,
                   kBeside,
                   "inst/m.so",
                   "inst/m.so",
                   {}},
        SearchCase{"Nowhere",
                   {},
                   nullptr,
                   kBeside,
                   "inst/m.so",
                   nullptr,
                   {"no module found at", "host/libautocolor.so, ", "lib/libautocolor.so or ",
                    "inst/m.so; set AUTOCOLOR_MODULE to its path"}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// An empty variable is unset, and an empty relative path no place.
TEST(ModuleSearchTest, EmptyIsUnset) {
  hostkit::ModuleSearch search;
  search.ownFolder = "/opt/ac/bin";
  search.besideOwn = {"../lib/libautocolor.so", ""};
  search.installed = "/usr/lib/autocolor/libautocolor.so";
  EXPECT_EQ(hostkit::ModuleCandidates(search),
            (std::vector<std::string>{"/opt/ac/lib/libautocolor.so",
                                      "/usr/lib/autocolor/libautocolor.so"}));
  search.named = "/elsewhere/m.so";
  EXPECT_EQ(hostkit::ModuleCandidates(search), std::vector<std::string>{"/elsewhere/m.so"});
}

}  // namespace
