// Reading a PE32+ file's header, export and import tables and resource tree
// straight from its bytes.  The layout is the documented one: the DOS header
// points at the PE signature, the COFF header and the optional header follow,
// whose data directories give the tables as relative virtual addresses
// (RVAs); the section table maps RVAs back to file offsets.  The resource
// tree has three levels (type, name, language) below the directory at the
// start of the resource section.
#include "pe_image.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace autocolor_test {
namespace {

constexpr uint32_t kExportDirectory = 0;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kHighBit = 0x80000000u;

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where one section's bytes lie, in memory and in the file.
struct Section {
  uint32_t virtualAddress;  // RVA of the first byte
  uint32_t virtualSize;     // bytes in memory
  uint32_t rawOffset;       // file offset of the first byte
  uint32_t rawSize;         // bytes in the file
};

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint16_t U16(uint64_t offset) const { return uint16_t(Little(offset, 2)); }
  uint32_t U32(uint64_t offset) const { return uint32_t(Little(offset, 4)); }

  void Need(uint64_t offset, uint64_t size) const {
    if (offset > bytes_.size() || size > bytes_.size() - offset)
      throw ParseError("a table lies outside the file");
  }
  const uint8_t* At(uint64_t offset, uint64_t size) const {
    Need(offset, size);
    return bytes_.data() + offset;
  }
  // A NUL-terminated text starting at `offset`.
  std::string Text(uint64_t offset) const {
    std::string text;
    for (;; ++offset) {
      const char c = char(*At(offset, 1));
      if (c == '\0') return text;
      text += c;
    }
  }

  void AddSection(const Section& s) { sections_.push_back(s); }
  // The file offset of `size` bytes at `rva`, which must lie in one section.
  uint64_t FileOffset(uint32_t rva, uint64_t size = 1) const {
    for (const Section& s : sections_) {
      const uint64_t span = s.rawSize < s.virtualSize ? s.rawSize : s.virtualSize;
      if (rva >= s.virtualAddress && uint64_t(rva) - s.virtualAddress + size <= span) {
        const uint64_t offset = uint64_t(s.rawOffset) + (rva - s.virtualAddress);
        Need(offset, size);
        return offset;
      }
    }
    throw ParseError("an address lies in no section");
  }

 private:
  uint64_t Little(uint64_t offset, int size) const {
    const uint8_t* p = At(offset, uint64_t(size));
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
  }

  const std::vector<uint8_t>& bytes_;  // the whole file
  std::vector<Section> sections_;      // the section table
};

// Data directory `index`: RVA and size, zero when absent.
struct Directory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

std::vector<std::string> ReadExports(const Reader& r, const Directory& d) {
  if (d.rva == 0) return {};
  const uint64_t table = r.FileOffset(d.rva, 40);
  const uint32_t count = r.U32(table + 24);
  const uint64_t names = r.FileOffset(r.U32(table + 32), uint64_t(count) * 4);
  std::vector<std::string> exports;
  for (uint32_t i = 0; i < count; ++i)
    exports.push_back(r.Text(r.FileOffset(r.U32(names + 4 * i))));
  return exports;
}

std::vector<std::string> ReadImports(const Reader& r, const Directory& d) {
  std::vector<std::string> libraries;
  if (d.rva == 0) return libraries;
  for (uint64_t entry = r.FileOffset(d.rva, 20);; entry += 20) {
    r.Need(entry, 20);
    const uint32_t name = r.U32(entry + 12);
    if (name == 0 && r.U32(entry + 16) == 0) return libraries;
    libraries.push_back(r.Text(r.FileOffset(name)));
  }
}

// A directory entry's name or id, as "#n" for ids.
std::string EntryName(const Reader& r, uint64_t root, uint32_t field) {
  if (!(field & kHighBit)) return "#" + std::to_string(field);
  const uint64_t at = root + (field & ~kHighBit);
  const uint16_t length = r.U16(at);
  std::string name;
  for (uint16_t i = 0; i < length; ++i) {
    const uint16_t unit = r.U16(at + 2 + 2 * uint64_t(i));
    name += unit < 128 ? char(unit) : '?';
  }
  return name;
}

// Calls `visit(name field, offset field)` for each entry of the directory at
// `offset` from the resource root.
template <typename Visit>
void ForEachEntry(const Reader& r, uint64_t root, uint32_t offset, Visit visit) {
  const uint64_t directory = root + offset;
  const uint32_t count = uint32_t(r.U16(directory + 12)) + r.U16(directory + 14);
  r.Need(directory + 16, uint64_t(count) * 8);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = directory + 16 + 8 * uint64_t(i);
    visit(r.U32(entry), r.U32(entry + 4));
  }
}

uint32_t Subdirectory(uint32_t field) {
  if (!(field & kHighBit)) throw ParseError("the resource tree is not three levels deep");
  return field & ~kHighBit;
}

std::vector<PeResource> ReadResources(const Reader& r, const Directory& d) {
  std::vector<PeResource> resources;
  if (d.rva == 0) return resources;
  const uint64_t root = r.FileOffset(d.rva, 16);
  ForEachEntry(r, root, 0, [&](uint32_t typeName, uint32_t typeAt) {
    ForEachEntry(r, root, Subdirectory(typeAt), [&](uint32_t name, uint32_t nameAt) {
      ForEachEntry(r, root, Subdirectory(nameAt), [&](uint32_t language, uint32_t dataAt) {
        if (dataAt & kHighBit) throw ParseError("the resource tree is deeper than three levels");
        const uint64_t entry = root + dataAt;
        const uint32_t size = r.U32(entry + 4);
        const uint8_t* data = r.At(r.FileOffset(r.U32(entry), size), size);
        resources.push_back({EntryName(r, root, typeName), EntryName(r, root, name),
                             uint16_t(language), std::vector<uint8_t>(data, data + size)});
      });
    });
  });
  return resources;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<PeImage> ReadPeImage(const std::vector<uint8_t>& bytes, std::string* error) {
  try {
    Reader r(bytes);
    if (std::memcmp(r.At(0, 2), "MZ", 2) != 0) throw ParseError("no DOS header");
    const uint32_t pe = r.U32(0x3c);
    if (std::memcmp(r.At(pe, 4), "PE\0\0", 4) != 0) throw ParseError("no PE signature");
    PeImage image;
    const uint64_t coff = uint64_t(pe) + 4;
    image.machine = r.U16(coff);
    const uint16_t sectionCount = r.U16(coff + 2);
    const uint16_t optionalSize = r.U16(coff + 16);
    image.characteristics = r.U16(coff + 18);
    const uint64_t optional = coff + 20;
    image.optionalMagic = r.U16(optional);
    if (image.optionalMagic != 0x20b) throw ParseError("not a 64-bit (PE32+) image");
    const uint32_t directoryCount = r.U32(optional + 108);
    if (optionalSize < 112 + 8 * uint64_t(directoryCount))
      throw ParseError("the optional header is too short for its directories");
    auto directory = [&](uint32_t index) {
      Directory d;
      if (index < directoryCount) {
        d.rva = r.U32(optional + 112 + 8 * index);
        d.size = r.U32(optional + 116 + 8 * index);
      }
      return d;
    };
    const uint64_t sections = optional + optionalSize;
    r.Need(sections, uint64_t(sectionCount) * 40);
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const uint64_t s = sections + 40 * uint64_t(i);
      const Section section = {r.U32(s + 12), r.U32(s + 8), r.U32(s + 20), r.U32(s + 16)};
      r.Need(section.rawOffset, section.rawSize);  // a cut file loses a section's end
      r.AddSection(section);
    }
    image.exports = ReadExports(r, directory(kExportDirectory));
    image.importedLibraries = ReadImports(r, directory(kImportDirectory));
    image.resources = ReadResources(r, directory(kResourceDirectory));
    return image;
  } catch (const ParseError& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

const PeResource* FindPeResource(const PeImage& image, const std::string& type,
                                 const std::string& name) {
  for (const PeResource& resource : image.resources)
    if (SameText(resource.type, type) && SameText(resource.name, name)) return &resource;
  return nullptr;
}

}  // namespace autocolor_test
