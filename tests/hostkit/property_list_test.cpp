// Reading a module's property list from a file that may be anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "hostkit/elf_section.h"
#include "hostkit/module.h"
#include "hostkit/property_list.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class ScratchFile {
 public:
  explicit ScratchFile(const std::vector<uint8_t>& bytes) {
    path_ = ::testing::TempDir() + "hostkit_plist_" + std::to_string(counter_++) + ".bin";
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

TEST(ReadPropertyList, DamagedFilesAreRefusedWithAReason) {
  const std::vector<uint8_t> module = ReadFile(AUTOCOLOR_MODULE_PATH);
  ASSERT_GT(module.size(), 4096u);
  std::vector<std::vector<uint8_t>> damaged = {
      {},
      {'n', 'o', 't', ' ', 'e', 'l', 'f'},
      std::vector<uint8_t>(module.begin(), module.begin() + 64),                 // header only
      std::vector<uint8_t>(module.begin(), module.begin() + module.size() / 2),  // cut
  };
  std::vector<uint8_t> badTable = module;  // section table pointing past the end
  std::memset(badTable.data() + 0x28, 0xff, 8);
  damaged.push_back(badTable);
  std::vector<uint8_t> wrongClass = module;  // 32-bit
  wrongClass[4] = 1;
  damaged.push_back(wrongClass);
  for (size_t i = 0; i < damaged.size(); ++i) {
    ScratchFile file(damaged[i]);
    std::string error;
    EXPECT_FALSE(hostkit::ReadPropertyList(file.path(), &error)) << "case " << i;
    EXPECT_FALSE(error.empty()) << "case " << i;
    EXPECT_EQ(hostkit::Module::Load(file.path(), &error), nullptr) << "case " << i;
  }
}

TEST(ReadPropertyList, AnElfFileWithoutOneIsRefused) {
  std::string error;
  EXPECT_FALSE(hostkit::ReadPropertyList("/proc/self/exe", &error));
  EXPECT_NE(error.find("no section"), std::string::npos) << error;
  EXPECT_FALSE(hostkit::ReadPropertyList("/nonexistent/module.so", &error));
}

TEST(ReadPropertyList, ATamperedRecordIsRefusedBeforeAnyCodeRuns) {
  std::string error;
  auto list = hostkit::ReadPropertyList(AUTOCOLOR_MODULE_PATH, &error);
  ASSERT_TRUE(list) << error;
  const std::vector<uint8_t> module = ReadFile(AUTOCOLOR_MODULE_PATH);
  auto range = hostkit::LocateElfSection(AUTOCOLOR_MODULE_PATH, KX_PROPERTY_SECTION);
  ASSERT_TRUE(range);
  ASSERT_EQ(range->size, sizeof(KxPropertyList));
  const size_t at = size_t(range->offset);

  struct Tamper {
    size_t offset;
    uint8_t value;
  };
  const Tamper tampers[] = {
      {offsetof(KxPropertyList, magic), 'X'},    {offsetof(KxPropertyList, size), 3},
      {offsetof(KxPropertyList, format), 9},     {offsetof(KxPropertyList, kind), 0},
      {offsetof(KxPropertyList, entryPoint), 0}, {offsetof(KxPropertyList, matchName), 0},
  };
  for (const Tamper& t : tampers) {
    std::vector<uint8_t> copy = module;
    copy[at + t.offset] = t.value;
    ScratchFile file(copy);
    EXPECT_FALSE(hostkit::ReadPropertyList(file.path(), &error)) << "offset " << t.offset;
  }
  // Texts that run to the end of their field without a terminator.
  KxPropertyList unterminated = *list;
  std::memset(unterminated.name, 'A', sizeof unterminated.name);
  EXPECT_EQ(hostkit::ValidatePropertyList(unterminated), "unterminated text");
}

TEST(ReadElfSection, FindsTheRecordAsBytes) {
  auto bytes = hostkit::ReadElfSection(AUTOCOLOR_MODULE_PATH, KX_PROPERTY_SECTION);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), sizeof(KxPropertyList));
  EXPECT_EQ(std::memcmp(bytes->data(), "KXPL", 4), 0);
}

TEST(FormatPropertyList, ShowsEveryProperty) {
  std::string error;
  auto list = hostkit::ReadPropertyList(AUTOCOLOR_MODULE_PATH, &error);
  ASSERT_TRUE(list) << error;
  const std::string text = hostkit::FormatPropertyList(*list);
  for (const char* expected : {"video effect", "ZORV AutoColor", "EffectMain", "33554450",
                               "9.0.0.247", "9.0.0\n", "Adjust=Adjust", "code page 1200"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

}  // namespace
