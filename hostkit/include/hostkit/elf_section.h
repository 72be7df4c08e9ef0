// Reading one named section out of an ELF file without loading it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostkit {

// The bytes of section `name` of the ELF file at `path`, or nullopt when the
// file is not a readable 64-bit little-endian ELF file or has no such
// section.  `error` (optional) receives the reason.  Every offset in the file
// is checked against its size before it is used.
// Where a section's contents lie in its file.
struct ElfSectionRange {
  uint64_t offset;  // first byte, from the start of the file
  uint64_t size;    // bytes
};

// The range of section `name` of the ELF file at `path`; nullopt as below.
std::optional<ElfSectionRange> LocateElfSection(const std::string& path, const std::string& name,
                                                std::string* error = nullptr);

std::optional<std::vector<uint8_t>> ReadElfSection(const std::string& path, const std::string& name,
                                                   std::string* error = nullptr);

}  // namespace hostkit
