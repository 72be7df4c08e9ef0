// Reading a DLL's resources the way a Windows host does before it loads a
// module: the file is mapped with LoadLibraryEx as a data file and an image
// resource, which runs none of its code and resolves none of its imports,
// and FindResource / LoadResource hand back the bytes in place.  The version
// resource goes through GetFileVersionInfo / VerQueryValue, the API every
// Windows tool that shows a file's version uses, so what we check is what
// users will see.
#include "pe_resources.h"

#include <windows.h>

#include <memory>
#include <sstream>
#include <type_traits>

#include "hostkit/property_list.h"

namespace hostkit {
namespace {

// A data-file mapping, released with the handle.
struct MappingCloser {
  void operator()(HMODULE mapping) const { FreeLibrary(mapping); }
};
using Mapping = std::unique_ptr<std::remove_pointer_t<HMODULE>, MappingCloser>;

std::string Utf8(const wchar_t* text, size_t count) {
  if (count == 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(count), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, int(count), &out[0], bytes, nullptr, nullptr);
  return out;
}

// VerQueryValue on a block the version API filled in.
template <typename T>
bool QueryVersionValue(const std::vector<uint8_t>& block, const std::wstring& key, const T** value,
                       UINT* length) {
  void* data = nullptr;
  if (!VerQueryValueW(block.data(), key.c_str(), &data, length) || !data) return false;
  *value = static_cast<const T*>(data);
  return true;
}

// The four 16-bit parts of a version held as two 32-bit words, major first.
void SplitVersion(DWORD high, DWORD low, uint16_t (&parts)[4]) {
  parts[0] = uint16_t(high >> 16);
  parts[1] = uint16_t(high & 0xffff);
  parts[2] = uint16_t(low >> 16);
  parts[3] = uint16_t(low & 0xffff);
}

std::wstring StringTableKey(uint16_t language, uint16_t codePage, const char* name) {
  wchar_t prefix[32];
  swprintf(prefix, 32, L"\\StringFileInfo\\%04x%04x\\", unsigned(language), unsigned(codePage));
  std::wstring key = prefix;
  for (const char* c = name; *c; ++c) key += wchar_t(*c);
  return key;
}

// "9.0.0.247": a binary version as text.
std::string Dotted(const uint16_t (&parts)[4]) {
  std::ostringstream s;
  s << parts[0] << '.' << parts[1] << '.' << parts[2] << '.' << parts[3];
  return s.str();
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  const int count = MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), nullptr, 0);
  std::wstring wide(size_t(count > 0 ? count : 0), L'\0');
  if (count > 0) MultiByteToWideChar(CP_UTF8, 0, path.data(), int(path.size()), &wide[0], count);
  return wide;
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Utf8(text, length) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return (message.empty() ? "system error" : message) + " (" + std::to_string(code) + ")";
}

std::optional<std::vector<uint8_t>> ReadPeResource(const std::string& path, const char* type,
                                                   const char* name, std::string* error) {
  Mapping mapping(LoadLibraryExW(WidePath(path).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!mapping) {
    if (error) *error = path + ": cannot map as a module image: " + LastErrorText();
    return std::nullopt;
  }
  HRSRC found = FindResourceA(mapping.get(), name, type);
  if (!found) {
    if (error) *error = path + ": no " + type + " resource named " + name;
    return std::nullopt;
  }
  const DWORD size = SizeofResource(mapping.get(), found);
  HGLOBAL loaded = LoadResource(mapping.get(), found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes && size != 0) {
    if (error) *error = path + ": cannot load the " + name + " resource: " + LastErrorText();
    return std::nullopt;
  }
  const uint8_t* first = static_cast<const uint8_t*>(bytes);
  return std::vector<uint8_t>(first, first + size);
}

std::optional<PeVersionInfo> ReadPeVersion(const std::string& path, std::string* error) {
  const std::wstring wide = WidePath(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
  std::vector<uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) {
    if (error) *error = path + ": no version resource: " + LastErrorText();
    return std::nullopt;
  }

  PeVersionInfo info;
  const VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!QueryVersionValue(block, L"\\", &fixed, &length) || length < sizeof *fixed ||
      fixed->dwSignature != VS_FFI_SIGNATURE) {
    if (error) *error = path + ": version resource without its fixed part";
    return std::nullopt;
  }
  SplitVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS, info.fileVersion);
  SplitVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS, info.productVersion);

  const WORD* pairs = nullptr;
  if (QueryVersionValue(block, L"\\VarFileInfo\\Translation", &pairs, &length))
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
      info.translations.emplace_back(pairs[i], pairs[i + 1]);
  if (info.translations.empty()) return info;

  const auto [language, codePage] = info.translations.front();
  for (const char* key : {"ProductName", "FileDescription", "FileVersion", "ProductVersion",
                          "InternalName", "OriginalFilename", "CompanyName", "LegalCopyright"}) {
    const wchar_t* text = nullptr;
    if (!QueryVersionValue(block, StringTableKey(language, codePage, key), &text, &length))
      continue;
    size_t count = 0;  // `length` counts characters, the terminator included or not
    while (count < length && text[count]) ++count;
    info.texts[key] = Utf8(text, count);
  }
  return info;
}

std::string CheckVersionResource(const std::string& path, const KxPropertyList& list) {
  std::string error;
  auto info = ReadPeVersion(path, &error);
  if (!info) return error;
  const std::string fileVersion = FileVersionText(list);
  const std::string productVersion = ProductVersionText(list);
  if (Dotted(info->fileVersion) != fileVersion)
    return path + ": the version resource's file version is " + Dotted(info->fileVersion) +
           ", the property list's " + fileVersion;
  // The product version has three parts; the fourth binary part is zero.
  if (Dotted(info->productVersion) != productVersion + ".0")
    return path + ": the version resource's product version is " + Dotted(info->productVersion) +
           ", the property list's " + productVersion;
  if (info->translations.empty() ||
      info->translations.front() != std::make_pair(list.versionLanguage, list.versionCodePage))
    return path +
           ": the version resource has no texts in the property list's language and code page";
  if (info->texts["FileVersion"] != fileVersion || info->texts["ProductVersion"] != productVersion)
    return path + ": the version resource's version texts disagree with its binary versions";
  return {};
}

}  // namespace hostkit
