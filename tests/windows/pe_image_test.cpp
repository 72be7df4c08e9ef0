// The DLL as a packaging check sees it, read from the file's bytes: a 64-bit
// DLL exporting EffectMain and nothing else, needing no library but the
// system's, and carrying the property list and the version resource.
#include "pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "dll_files.h"
#include "host/plugin_properties.h"

namespace {

using autocolor_test::FindPeResource;
using autocolor_test::PeImage;
using autocolor_test::PeResource;

const PeImage& TheImage() {
  static const PeImage image = [] {
    std::string error;
    auto parsed =
        autocolor_test::ReadPeImage(autocolor_test::ReadFileBytes(AUTOCOLOR_MODULE_PATH), &error);
    if (!parsed) {
      ADD_FAILURE() << AUTOCOLOR_MODULE_PATH << ": " << error;
      return PeImage();
    }
    return *parsed;
  }();
  return image;
}

uint32_t Word32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

TEST(DllImage, IsA64BitDll) {
  EXPECT_EQ(TheImage().machine, 0x8664);              // x86-64
  EXPECT_EQ(TheImage().optionalMagic, 0x20b);         // PE32+
  EXPECT_NE(TheImage().characteristics & 0x2000, 0);  // IMAGE_FILE_DLL
}

TEST(DllImage, ExportsEffectMainAndNothingElse) {
  EXPECT_EQ(TheImage().exports, std::vector<std::string>{"EffectMain"});
}

TEST(DllImage, NeedsNoRuntimeLibraryBesideIt) {
  // The C++ runtime is linked in; what is left are libraries every Windows
  // installation has.
  std::set<std::string> libraries;
  for (std::string name : TheImage().importedLibraries) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    libraries.insert(name);
  }
  EXPECT_EQ(libraries, (std::set<std::string>{"kernel32.dll", "msvcrt.dll"}));
}

TEST(DllImage, CarriesThePropertyListByteForByte) {
  const PeResource* list = FindPeResource(TheImage(), KX_PROPERTY_MAGIC, KX_PROPERTY_SECTION);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->bytes.size(), sizeof(KxPropertyList));
  EXPECT_EQ(std::memcmp(list->bytes.data(), &autocolor::kPluginProperties, sizeof(KxPropertyList)),
            0);
}

TEST(DllImage, CarriesOneUsEnglishVersionResource) {
  int count = 0;
  for (const PeResource& r : TheImage().resources) count += r.type == "#16";
  EXPECT_EQ(count, 1);
  const PeResource* version = FindPeResource(TheImage(), "#16", "#1");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->language, 0x0409);
  // VS_VERSIONINFO: a header, the key "VS_VERSION_INFO" in UTF-16, padding,
  // then the fixed file information.
  ASSERT_GE(version->bytes.size(), 40u + 52u);
  EXPECT_EQ(Word32(version->bytes, 40), 0xFEEF04BDu);  // signature
  EXPECT_EQ(Word32(version->bytes, 48), 0x00090000u);  // file version 9.0
  EXPECT_EQ(Word32(version->bytes, 52), 0x000000F7u);  //   .0.247
  EXPECT_EQ(Word32(version->bytes, 56), 0x00090000u);  // product version 9.0
  EXPECT_EQ(Word32(version->bytes, 60), 0x00000000u);  //   .0.0
  EXPECT_EQ(Word32(version->bytes, 40 + 36), 2u);      // VFT_DLL
}

TEST(ReadPeImage, DamagedFilesGiveAReasonNotACrash) {
  const std::vector<uint8_t> module = autocolor_test::ReadFileBytes(AUTOCOLOR_MODULE_PATH);
  ASSERT_GT(module.size(), 4096u);
  std::vector<std::vector<uint8_t>> damaged = {
      {},
      {'M', 'Z'},
      std::vector<uint8_t>(module.begin(), module.begin() + 0x40),
      std::vector<uint8_t>(module.begin(), module.begin() + module.size() / 2),
  };
  std::vector<uint8_t> farHeader = module;  // PE header past the end
  std::memset(farHeader.data() + 0x3c, 0x7f, 4);
  damaged.push_back(farHeader);
  for (size_t i = 0; i < damaged.size(); ++i) {
    std::string error;
    EXPECT_FALSE(autocolor_test::ReadPeImage(damaged[i], &error)) << "case " << i;
    EXPECT_FALSE(error.empty()) << "case " << i;
  }
}

}  // namespace
