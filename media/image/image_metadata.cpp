#include "media/image/image_metadata.h"

#include <OpenImageIO/tiffutils.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <new>

namespace autocolor::media {
namespace {

namespace oiio = OIIO;

// Prefixes of metadata proper: EXIF and its GPS part, IPTC, time codes, and
// the XMP schemas OpenImageIO decodes.  Any other prefix names a format
// ("jpeg:", "tiff:", "openexr:") or OpenImageIO itself ("oiio:").
constexpr const char* kMetadataPrefixes[] = {
    "Exif",        "GPS",       "IPTC",  "XMP",  "smpte", "photoshop", "xmp",
    "xmpMM",       "xmpRights", "xmpDM", "dc",   "crs",   "aux",       "Iptc4xmpCore",
    "Iptc4xmpExt", "pdf",       "lr",    "exif", "stEvt", "stRef"};

// Attributes that tell how the file was encoded: without a prefix, and the
// versions of the EXIF blocks, which their writers set.
constexpr const char* kEncodingNames[] = {
    "compression",      "Compression",          "CompressionQuality", "planarconfig",
    "Exif:ExifVersion", "Exif:FlashPixVersion", "GPS:VersionID"};

bool OneOf(const std::string& name, const char* const* begin, const char* const* end) {
  return std::any_of(begin, end, [&](const char* n) { return name == n; });
}

// Values a reader fills in when its file says nothing (OpenEXR's screen
// window, a square pixel aspect): they are no part of the image, and
// carried they would be noted as lost by every format without them.
bool IsReadersDefault(const oiio::ParamValue& p) {
  const std::string name = p.name().string();
  if (name == "PixelAspectRatio") return p.get_float() == 1.0f;
  if (name == "screenWindowWidth") return p.get_float() == 1.0f;
  if (name == "screenWindowCenter" && p.type().basetype == oiio::TypeDesc::FLOAT &&
      p.type().size() == 2 * sizeof(float)) {
    const float* c = static_cast<const float*>(p.data());
    return c[0] == 0.0f && c[1] == 0.0f;
  }
  return false;
}

// Whether attribute `p` travels to the output.  OpenImageIO's colour space
// is its own guess unless the file had a gamma tag, which it reports as
// "oiio:Gamma" beside the space it implies.
bool Carried(const oiio::ParamValue& p, bool gammaTagged) {
  const std::string name = p.name().string();
  if (OneOf(name, std::begin(kEncodingNames), std::end(kEncodingNames))) return false;
  const size_t colon = name.find(':');
  if (colon == std::string::npos) return !IsReadersDefault(p);
  const std::string prefix = name.substr(0, colon);
  if (prefix == "oiio") return gammaTagged && (name == "oiio:Gamma" || name == "oiio:ColorSpace");
  return OneOf(prefix, std::begin(kMetadataPrefixes), std::end(kMetadataPrefixes));
}

// The kinds of metadata a note tells apart, by the attributes that hold
// them; the rest are named one by one.
struct MetadataKind {
  const char* what;                // as the note says it
  std::vector<const char*> names;  // its attributes
};

const std::vector<MetadataKind>& Kinds() {
  static const std::vector<MetadataKind> kinds = {
      {"ICC profile", {"ICCProfile"}},
      {"EXIF orientation", {"Orientation"}},
      {"resolution", {"XResolution", "YResolution", "ResolutionUnit"}},
      {"gamma tag", {"oiio:Gamma", "oiio:ColorSpace"}},
  };
  return kinds;
}

// The groups of metadata a note names, by the prefixes of their attributes
// (and for EXIF, the TIFF tags OpenImageIO names without one).
struct MetadataGroup {
  const char* whole;                  // "its GPS position"
  const char* part;                   // "its GPS tags"
  std::vector<const char*> prefixes;  // of its attributes
};

const std::vector<MetadataGroup>& Groups() {
  static const std::vector<MetadataGroup> groups = {
      {"its EXIF", "its EXIF tags", {"Exif"}},
      {"its GPS position", "its GPS tags", {"GPS"}},
      {"its IPTC", "its IPTC fields", {"IPTC"}},
      {"its XMP",
       "its XMP fields",
       {"XMP", "xmp", "xmpMM", "xmpRights", "xmpDM", "dc", "crs", "aux", "photoshop",
        "Iptc4xmpCore", "Iptc4xmpExt", "pdf", "lr", "exif", "stEvt", "stRef"}},
  };
  return groups;
}

// The group of attribute `name`, or null for one of none (a profile, a
// PNG's text).
const MetadataGroup* GroupOf(const std::string& name) {
  const size_t colon = name.find(':');
  // OpenImageIO names a TIFF tag and some EXIF ones without a prefix, and
  // IPTC's keywords.
  if (colon == std::string::npos) {
    if (name == "Keywords") return &Groups()[2];
    return oiio::tag_lookup("TIFF", name) || oiio::tag_lookup("Exif", name) ? &Groups().front()
                                                                            : nullptr;
  }
  const std::string prefix = name.substr(0, colon);
  for (const MetadataGroup& group : Groups())
    for (const char* p : group.prefixes)
      if (prefix == p) return &group;
  return nullptr;
}

// The kind of attribute `name`, or null.
const MetadataKind* KindOf(const std::string& name) {
  const auto kind = std::find_if(Kinds().begin(), Kinds().end(), [&](const MetadataKind& k) {
    return std::any_of(k.names.begin(), k.names.end(), [&](const char* n) { return name == n; });
  });
  return kind == Kinds().end() ? nullptr : &*kind;
}

// The CRC-32 of PNG chunks (ISO 3309), over `bytes`.
uint32_t Crc32(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string BigEndian32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Whether `spec` holds what EXIF stores and PNG's own chunks do not.
bool HasExif(const oiio::ImageSpec& spec) {
  for (const oiio::ParamValue& p : spec.extra_attribs) {
    const std::string name = p.name().string();
    if (name == "Orientation" || name.rfind("Exif:", 0) == 0 || name.rfind("GPS:", 0) == 0)
      return true;
  }
  return false;
}

// A PNG chunk of `type` holding `data`: its length, type, data and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return BigEndian32(uint32_t(data.size())) + body + BigEndian32(Crc32(body));
}

// What an iCCP chunk holds: the profile's name, the compression method
// (0, zlib) and the profile compressed.
std::string IccpData(const oiio::ParamValue& profile) {
  const auto* bytes = static_cast<const Bytef*>(profile.data());
  const uLong size = uLong(profile.type().size());
  std::string packed(compressBound(size), '\0');
  uLongf packedSize = uLongf(packed.size());
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, bytes, size,
                Z_BEST_COMPRESSION) != Z_OK)
    throw std::bad_alloc();  // the one failure of compress2 with room enough
  packed.resize(packedSize);
  return std::string("Embedded Profile") + '\0' + '\0' + packed;
}

// Puts `chunks` after the header chunk of the PNG file written in `file`,
// moving the rest along.
void InsertAfterPngHeader(const std::string& chunks, OutputFile& file) {
  // The signature (8 bytes) and the header chunk (length, type, 13 bytes of
  // data, CRC) come first in every PNG file.
  constexpr int64_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  char head[16];
  const auto broken = [&] {
    return RunError(file.finalPath() +
                    ": cannot be written: the png writer's file does not read back");
  };
  if (file.ReadAt(head, sizeof head, 0) != sizeof head || std::string(head + 12, 4) != "IHDR")
    throw broken();
  // From the end backwards, so that nothing is overwritten before it moved.
  std::vector<char> block(size_t(1) << 20);
  const int64_t shift = int64_t(chunks.size());
  for (int64_t end = file.OnDisk().size; end > kAfterHeader;) {
    const int64_t start = std::max(kAfterHeader, end - int64_t(block.size()));
    const size_t n = size_t(end - start);
    if (file.ReadAt(block.data(), n, start) != n) throw broken();
    file.WriteAt(block.data(), n, start + shift);
    end = start;
  }
  file.WriteAt(chunks.data(), chunks.size(), kAfterHeader);
}

}  // namespace

std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kShown = 5;
  std::string list;
  for (size_t i = 0; i < names.size() && i < kShown; ++i) list += (i ? ", " : "") + names[i];
  if (names.size() > kShown) list += " and " + std::to_string(names.size() - kShown) + " more";
  return list;
}

std::string LossNote(const std::string& input, const std::string& format, const std::string& whole,
                     const std::string& part, const std::vector<std::string>& lost, size_t count) {
  // "its maker notes are", "its XMP is".
  if (lost.size() >= count)
    return input + ": " + whole + (whole.back() == 's' ? " are" : " is") + " not kept: the " +
           format + " writer stores none";
  // "its EXIF tags" names one tag as "its EXIF tag".
  const std::string named =
      lost.size() > 1 || part.back() != 's' ? part : part.substr(0, part.size() - 1);
  return input + ": " + named + " " + NameList(lost) + (lost.size() > 1 ? " are" : " is") +
         " not kept: the " + format + " writer does not store " + (lost.size() > 1 ? "them" : "it");
}

bool InMetadataGroup(const std::string& name) {
  return !KindOf(name) && GroupOf(name);
}

void AddPngChunks(const oiio::ImageSpec& spec, const oiio::ParamValue* profile,
                  const MetadataBlocks* blocks, OutputFile& file) {
  std::string chunks;
  if (profile) chunks += PngChunk("iCCP", IccpData(*profile));
  const std::string blockExif = blocks ? ExifBytes(*blocks) : "";
  if (!blockExif.empty()) {
    chunks += PngChunk("eXIf", blockExif);
  } else if (HasExif(spec)) {
    std::vector<char> exif;
    oiio::encode_exif(spec, exif);
    chunks += PngChunk("eXIf", std::string(exif.begin(), exif.end()));
  }
  // XMP in an iTXt chunk: its keyword, no compression, no language and no
  // translated keyword, then the packet.
  if (blocks && !XmpPacket(*blocks).empty())
    chunks += PngChunk(
        "iTXt", std::string("XML:com.adobe.xmp") + std::string(5, '\0') + XmpPacket(*blocks));
  if (!chunks.empty()) InsertAfterPngHeader(chunks, file);
}

oiio::ParamValueList CarriedMetadata(const oiio::ImageSpec& spec) {
  const bool gammaTagged = spec.extra_attribs.find("oiio:Gamma") != spec.extra_attribs.cend();
  oiio::ParamValueList carried;
  for (const oiio::ParamValue& p : spec.extra_attribs)
    if (Carried(p, gammaTagged)) carried.push_back(p);
  return carried;
}

void AddMetadata(const oiio::ParamValueList& metadata, const oiio::ImageSpec* kept,
                 oiio::ImageSpec* spec) {
  for (const oiio::ParamValue& p : metadata)
    if (!kept || kept->extra_attribs.find(p.name()) != kept->extra_attribs.cend())
      spec->attribute(p.name(), p.type(), p.data());
}

oiio::ParamValueList Without(const oiio::ParamValueList& metadata, const std::string& name) {
  oiio::ParamValueList rest;
  for (const oiio::ParamValue& p : metadata)
    if (p.name() != name) rest.push_back(p);
  return rest;
}

std::vector<std::string> MetadataLossNotes(const std::string& input, const std::string& format,
                                           const oiio::ParamValueList& metadata,
                                           const oiio::ImageSpec& kept) {
  std::vector<std::string> lostKinds;
  std::map<const MetadataGroup*, std::pair<std::vector<std::string>, size_t>> groups;
  std::vector<std::string> lostNames;
  for (const oiio::ParamValue& p : metadata) {
    const std::string name = p.name().string();
    const MetadataKind* kind = KindOf(name);
    const MetadataGroup* group = kind ? nullptr : GroupOf(name);
    if (group) ++groups[group].second;
    if (kept.extra_attribs.find(name) != kept.extra_attribs.cend()) continue;
    if (group)
      groups[group].first.push_back(name.substr(name.find(':') + 1));
    else if (!kind)
      lostNames.push_back(name);
    else if (std::find(lostKinds.begin(), lostKinds.end(), kind->what) == lostKinds.end())
      lostKinds.push_back(kind->what);
  }
  std::vector<std::string> notes;
  for (const std::string& kind : lostKinds)
    notes.push_back(input + ": its " + kind + " is not kept: the " + format +
                    " writer stores none");
  for (const MetadataGroup& group : Groups()) {
    const auto found = groups.find(&group);
    if (found != groups.end() && !found->second.first.empty())
      notes.push_back(LossNote(input, format, group.whole, group.part, found->second.first,
                               found->second.second));
  }
  if (!lostNames.empty())
    notes.push_back(input + ": its metadata " + NameList(lostNames) +
                    (lostNames.size() > 1 ? " are" : " is") + " not kept: the " + format +
                    " writer does not store " + (lostNames.size() > 1 ? "them" : "it"));
  return notes;
}

}  // namespace autocolor::media
