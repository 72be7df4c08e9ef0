// What a Windows host reads of a DLL without running it: a named resource's
// bytes and the version resource, both through the system's own resource
// loader on a data-file mapping of the file (no DllMain, no imports
// resolved).  Windows builds of hostkit only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kx_properties.h"

namespace hostkit {

// The bytes of the resource of `type` and `name` in the DLL at `path` (a
// UTF-8 path), or nullopt with the reason in `error` when the file cannot be
// mapped as an image or has no such resource.
std::optional<std::vector<uint8_t>> ReadPeResource(const std::string& path, const char* type,
                                                   const char* name, std::string* error);

// The version resource as the version API presents it.
struct PeVersionInfo {
  uint16_t fileVersion[4] = {};                             // binary file version, major first
  uint16_t productVersion[4] = {};                          // binary product version, major first
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // (language, code page) pairs
  std::map<std::string, std::string> texts;  // the first translation's texts, UTF-8, by key
};

// The version resource of the file at `path`, or nullopt with the reason in
// `error` when it has none or the resource is malformed.  `texts` holds those
// of the usual keys (ProductName, FileDescription, FileVersion,
// ProductVersion, InternalName, OriginalFilename, CompanyName,
// LegalCopyright) that the first translation's string table has.
std::optional<PeVersionInfo> ReadPeVersion(const std::string& path, std::string* error);

// Whether the version resource of the file at `path` says what `list` says:
// the same file and product versions, in binary and as text, and the list's
// language and code page as the first translation.  Empty when it does,
// else the reason, naming the file.
std::string CheckVersionResource(const std::string& path, const KxPropertyList& list);

// `path` (UTF-8) in the system's wide encoding.
std::wstring WidePath(const std::string& path);

// The system's text for the calling thread's last error, and its number.
std::string LastErrorText();

}  // namespace hostkit
