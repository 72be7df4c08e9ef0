// A small reader of 64-bit Windows executables (PE32+), for tests that look
// at a DLL the way a linker or a packaging check would: its header, the
// names it exports, the libraries it imports and the resources it carries.
// It reads the file's bytes only; nothing is loaded.  Every offset is checked
// against the file's size before it is used, so a damaged file gives an
// error, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace autocolor_test {

// One leaf of the resource tree.
struct PeResource {
  std::string type;            // a named type ("KXPL"), or "#n" for numeric type n
  std::string name;            // a name (".KXPROPS"), or "#n" for numeric id n
  uint16_t language = 0;       // language id of this leaf
  std::vector<uint8_t> bytes;  // the resource's data
};

struct PeImage {
  uint16_t machine = 0;                        // COFF machine, 0x8664 for x86-64
  uint16_t characteristics = 0;                // COFF characteristics (0x2000: DLL)
  uint16_t optionalMagic = 0;                  // 0x20b for PE32+
  std::vector<std::string> exports;            // exported names, in table order
  std::vector<std::string> importedLibraries;  // DLL names, in import-table order
  std::vector<PeResource> resources;           // every resource leaf
};

// Parses `bytes` as a PE32+ image file; nullopt with the reason in `error`
// when it is not one or any of its tables points outside the file.
std::optional<PeImage> ReadPeImage(const std::vector<uint8_t>& bytes, std::string* error);

// The first resource of `type` and `name` (compared without regard to case,
// as Windows does), or null.
const PeResource* FindPeResource(const PeImage& image, const std::string& type,
                                 const std::string& name);

}  // namespace autocolor_test
