// The DLL as a Windows host meets it: the property list read through the
// system's resource loader from a data-file mapping, the version through the
// version API, and files whose resources are missing, damaged or disagree
// refused before any of their code could run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "dll_files.h"
#include "host/plugin_properties.h"
#include "hostkit/module.h"
#include "hostkit/property_list.h"
#include "pe_resources.h"

namespace {

using autocolor_test::FindBytes;
using autocolor_test::ReadFileBytes;
using autocolor_test::ScratchDll;

// Whether the file at `path` is loaded in this process as a module.
bool IsLoaded(const std::string& path) {
  return GetModuleHandleW(hostkit::WidePath(path).c_str()) != nullptr;
}

TEST(VersionResource, ReadsAsDeclaredThroughTheVersionApi) {
  std::string error;
  auto info = hostkit::ReadPeVersion(AUTOCOLOR_MODULE_PATH, &error);
  ASSERT_TRUE(info) << error;
  const uint16_t file[4] = {9, 0, 0, 247}, product[4] = {9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(info->fileVersion, file, sizeof file), 0);
  EXPECT_EQ(std::memcmp(info->productVersion, product, sizeof product), 0);
  ASSERT_EQ(info->translations.size(), 1u);
  EXPECT_EQ(info->translations[0].first, 0x0409);  // United States English
  EXPECT_EQ(info->translations[0].second, 1200);   // Unicode
  EXPECT_EQ(info->texts["FileVersion"], "9.0.0.247");
  EXPECT_EQ(info->texts["ProductVersion"], "9.0.0");
  EXPECT_EQ(info->texts["ProductName"], "Auto Color");
  EXPECT_EQ(info->texts["OriginalFilename"], "AutoColor.dll");
  EXPECT_EQ(info->texts["InternalName"], "ZORV AutoColor");
  EXPECT_EQ(hostkit::CheckVersionResource(AUTOCOLOR_MODULE_PATH, autocolor::kPluginProperties), "");
}

TEST(PropertyResource, ReadsAsDeclaredThroughTheResourceLoader) {
  std::string error;
  auto bytes = hostkit::ReadPeResource(AUTOCOLOR_MODULE_PATH, KX_PROPERTY_MAGIC,
                                       KX_PROPERTY_SECTION, &error);
  ASSERT_TRUE(bytes) << error;
  ASSERT_EQ(bytes->size(), sizeof(KxPropertyList));
  EXPECT_EQ(std::memcmp(bytes->data(), &autocolor::kPluginProperties, sizeof(KxPropertyList)), 0);
  // hostkit's reading (record and version resource both) accepts it.
  auto list = hostkit::ReadPropertyList(AUTOCOLOR_MODULE_PATH, &error);
  ASSERT_TRUE(list) << error;
  EXPECT_STREQ(list->matchName, "ZORV AutoColor");
}

TEST(DllPropertyList, FilesThatAreNoModuleAreRefusedWithAReason) {
  const std::vector<uint8_t> module = ReadFileBytes(AUTOCOLOR_MODULE_PATH);
  ASSERT_GT(module.size(), 4096u);
  const std::vector<std::vector<uint8_t>> damaged = {
      {},
      {'n', 'o', 't', ' ', 'a', ' ', 'd', 'l', 'l'},
      std::vector<uint8_t>(module.begin(), module.begin() + 0x40),               // header only
      std::vector<uint8_t>(module.begin(), module.begin() + module.size() / 2),  // cut
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    ScratchDll file(damaged[i]);
    std::string error;
    EXPECT_FALSE(hostkit::ReadPropertyList(file.path(), &error)) << "case " << i;
    EXPECT_FALSE(error.empty()) << "case " << i;
    EXPECT_EQ(hostkit::Module::Load(file.path(), &error), nullptr) << "case " << i;
  }
  std::string error;
  EXPECT_FALSE(hostkit::ReadPropertyList("C:\\nonexistent\\module.dll", &error));
}

TEST(DllPropertyList, AModuleWithoutTheResourceIsRefused) {
  // This test program is a valid image with no property list.
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  char utf8[4 * MAX_PATH];
  ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, self, -1, utf8, int(sizeof utf8), nullptr, nullptr), 0);
  std::string error;
  EXPECT_FALSE(hostkit::ReadPropertyList(utf8, &error));
  EXPECT_NE(error.find("no KXPL resource"), std::string::npos) << error;
}

// The module with one byte changed where `pattern` first occurs, at
// `offset` from its start.
std::vector<uint8_t> Tampered(const void* pattern, size_t size, size_t offset, uint8_t value) {
  std::vector<uint8_t> module = ReadFileBytes(AUTOCOLOR_MODULE_PATH);
  const size_t at = FindBytes(module, pattern, size);
  if (at == std::string::npos) {
    ADD_FAILURE() << "pattern not found in the module";
    return module;
  }
  module[at + offset] = value;
  return module;
}

TEST(DllPropertyList, ATamperedRecordIsRefusedAndTheModuleNeverLoaded) {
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
    ScratchDll file(
        Tampered(&autocolor::kPluginProperties, sizeof(KxPropertyList), t.offset, t.value));
    std::string error;
    EXPECT_EQ(hostkit::Module::Load(file.path(), &error), nullptr) << "offset " << t.offset;
    EXPECT_NE(error.find("property list"), std::string::npos) << error;
    EXPECT_FALSE(IsLoaded(file.path())) << "offset " << t.offset;
  }
}

TEST(DllPropertyList, AVersionResourceThatDisagreesIsRefused) {
  // The fixed file information: signature, structure version, then the file
  // version's high and low words (9.0 and 0.247).
  const uint32_t fixedStart[3] = {0xFEEF04BDu, 0x00010000u, 0x00090000u};
  std::string error;
  {
    ScratchDll file(Tampered(fixedStart, sizeof fixedStart, 12, 0xF6));  // 9.0.0.246
    EXPECT_FALSE(hostkit::ReadPropertyList(file.path(), &error));
    EXPECT_NE(error.find("file version is 9.0.0.246"), std::string::npos) << error;
  }
  {
    ScratchDll file(Tampered(fixedStart, sizeof fixedStart, 8 + 2, 8));  // 8.0.0.247
    EXPECT_EQ(hostkit::Module::Load(file.path(), &error), nullptr);
    EXPECT_NE(error.find("file version is 8.0.0.247"), std::string::npos) << error;
    EXPECT_FALSE(IsLoaded(file.path()));
  }
  {
    // The text "9.0.0.247" in UTF-16 (the string table's FileVersion).
    const wchar_t text[] = L"9.0.0.247";
    ScratchDll file(Tampered(text, sizeof text - sizeof(wchar_t), 0, '7'));
    EXPECT_FALSE(hostkit::ReadPropertyList(file.path(), &error));
    EXPECT_NE(error.find("version texts"), std::string::npos) << error;
  }
}

TEST(Module, LoadsThroughLoadLibraryAndRunsAfterTheChecks) {
  std::string error;
  auto module = hostkit::Module::Load(AUTOCOLOR_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_TRUE(IsLoaded(AUTOCOLOR_MODULE_PATH));
  EXPECT_EQ(reinterpret_cast<void*>(module->entry()),
            reinterpret_cast<void*>(GetProcAddress(
                GetModuleHandleW(hostkit::WidePath(AUTOCOLOR_MODULE_PATH).c_str()), "EffectMain")));
}

}  // namespace
