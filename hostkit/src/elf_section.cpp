// A minimal ELF reader: just enough to find one section by name.  The host
// reads a module's property list this way so that nothing of the module runs
// before the host has decided to load it.  The file is untrusted: every
// offset and size is checked against the file's length first.
#include "hostkit/elf_section.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace hostkit {
namespace {

constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

// Field offsets of the 64-bit ELF header and section header.
constexpr size_t kEhdrSize = 64, kShoff = 0x28, kShentsize = 0x3A, kShnum = 0x3C, kShstrndx = 0x3E;
constexpr size_t kShdrSize = 64, kShName = 0x00, kShType = 0x04, kShOffset = 0x18, kShSize = 0x20;
constexpr uint32_t kShtNobits = 8;

template <typename T>
T ReadLe(const std::vector<uint8_t>& bytes, uint64_t at) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= T(bytes[at + i]) << (8 * i);
  return value;
}

bool Fits(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return Fail(error, "cannot open " + path);
  const std::streamoff size = file.tellg();
  if (size < 0 || uint64_t(size) > kMaxFileBytes) return Fail(error, "cannot size " + path);
  bytes->resize(size_t(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes->data()), size))
    return Fail(error, "cannot read " + path);
  return true;
}

// Finds section `name` in the file image `f`.
std::optional<ElfSectionRange> FindSection(const std::vector<uint8_t>& f, const std::string& path,
                                           const std::string& name, std::string* error) {
  if (f.size() < kEhdrSize || std::memcmp(f.data(),
                                          "\x7f"
                                          "ELF",
                                          4) != 0) {
    Fail(error, path + " is not an ELF file");
    return std::nullopt;
  }
  if (f[4] != 2 || f[5] != 1) {
    Fail(error, path + " is not a 64-bit little-endian ELF file");
    return std::nullopt;
  }
  const uint64_t shoff = ReadLe<uint64_t>(f, kShoff);
  const uint16_t shentsize = ReadLe<uint16_t>(f, kShentsize);
  const uint16_t shnum = ReadLe<uint16_t>(f, kShnum);
  const uint16_t shstrndx = ReadLe<uint16_t>(f, kShstrndx);
  if (shentsize < kShdrSize || shstrndx >= shnum || !Fits(f, shoff, uint64_t(shnum) * shentsize)) {
    Fail(error, path + " has a damaged section table");
    return std::nullopt;
  }
  auto header = [&](uint16_t i) { return shoff + uint64_t(i) * shentsize; };
  const uint64_t strOffset = ReadLe<uint64_t>(f, header(shstrndx) + kShOffset);
  const uint64_t strSize = ReadLe<uint64_t>(f, header(shstrndx) + kShSize);
  if (!Fits(f, strOffset, strSize)) {
    Fail(error, path + " has a damaged section-name table");
    return std::nullopt;
  }
  for (uint16_t i = 0; i < shnum; ++i) {
    const uint64_t h = header(i);
    const uint32_t nameAt = ReadLe<uint32_t>(f, h + kShName);
    if (nameAt >= strSize) continue;
    const char* sectionName = reinterpret_cast<const char*>(f.data() + strOffset + nameAt);
    const size_t maxLen = size_t(strSize - nameAt);
    if (strnlen(sectionName, maxLen) != name.size() ||
        std::memcmp(sectionName, name.data(), name.size()) != 0)
      continue;
    const uint64_t offset = ReadLe<uint64_t>(f, h + kShOffset);
    const uint64_t size = ReadLe<uint64_t>(f, h + kShSize);
    if (ReadLe<uint32_t>(f, h + kShType) == kShtNobits || !Fits(f, offset, size)) {
      Fail(error, path + ": section " + name + " has no contents in the file");
      return std::nullopt;
    }
    return ElfSectionRange{offset, size};
  }
  Fail(error, path + " has no section " + name);
  return std::nullopt;
}

}  // namespace

std::optional<ElfSectionRange> LocateElfSection(const std::string& path, const std::string& name,
                                                std::string* error) {
  std::vector<uint8_t> f;
  if (!ReadWholeFile(path, &f, error)) return std::nullopt;
  return FindSection(f, path, name, error);
}

std::optional<std::vector<uint8_t>> ReadElfSection(const std::string& path, const std::string& name,
                                                   std::string* error) {
  std::vector<uint8_t> f;
  if (!ReadWholeFile(path, &f, error)) return std::nullopt;
  auto range = FindSection(f, path, name, error);
  if (!range) return std::nullopt;
  return std::vector<uint8_t>(f.begin() + range->offset, f.begin() + range->offset + range->size);
}

}  // namespace hostkit
