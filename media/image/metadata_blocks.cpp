#include "media/image/metadata_blocks.h"

#include "media/image/image_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <mutex>

namespace autocolor::media {

struct MetadataBlocks {
  Exiv2::ExifData exif;  // the tags that describe the picture (EXIF, GPS, maker notes)
  Exiv2::IptcData iptc;  // IPTC datasets
  std::string xmp;       // the XMP packet as it was, empty when none
};

namespace {

// Exiv2 set up once: silent, since the tool says in its own words what it
// could not keep, and its XMP toolkit, which is not thread-safe, behind a
// lock, since frames are written several at once.
void SetUpExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    static std::mutex xmpMutex;
    Exiv2::XmpParser::initialize(
        [](void* mutex, bool lock) {
          if (lock)
            static_cast<std::mutex*>(mutex)->lock();
          else
            static_cast<std::mutex*>(mutex)->unlock();
        },
        &xmpMutex);
  });
}

// The groups of EXIF a note tells apart.
enum class ExifGroup { kExif, kGps, kMakerNotes, kNone };

// Tags of the first directory that describe the file's own samples, the
// other blocks' places, or the directories' links: no other file's.
bool DescribesTheFile(const std::string& tag) {
  static const char* const kTags[] = {"ImageWidth",
                                      "ImageLength",
                                      "BitsPerSample",
                                      "Compression",
                                      "PhotometricInterpretation",
                                      "FillOrder",
                                      "StripOffsets",
                                      "SamplesPerPixel",
                                      "RowsPerStrip",
                                      "StripByteCounts",
                                      "PlanarConfiguration",
                                      "Predictor",
                                      "TileWidth",
                                      "TileLength",
                                      "TileOffsets",
                                      "TileByteCounts",
                                      "ExtraSamples",
                                      "SampleFormat",
                                      "SubIFDs",
                                      "JPEGTables",
                                      "NewSubfileType",
                                      "SubfileType",
                                      "YCbCrSubSampling",
                                      "ColorMap",
                                      "InterColorProfile",
                                      "XMLPacket",
                                      "IPTCNAA",
                                      "ImageResources",
                                      "ExifTag",
                                      "GPSTag",
                                      "InteroperabilityTag",
                                      "YCbCrPositioning",
                                      "YCbCrCoefficients",
                                      "ReferenceBlackWhite"};
  return std::any_of(std::begin(kTags), std::end(kTags), [&](const char* t) { return tag == t; });
}

// The group of a tag, kNone for what no output is given: a thumbnail (it
// shows the picture before correction), images the source held besides
// (a raw file's previews), and the tags that describe the source file.
ExifGroup GroupOf(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  if (group == "GPSInfo") return ExifGroup::kGps;
  if (Exiv2::ExifTags::isMakerGroup(group) || datum.key() == "Exif.Photo.MakerNote")
    return ExifGroup::kMakerNotes;
  if (group == "Photo" || group == "Iop") return ExifGroup::kExif;
  if (group == "Image" && !DescribesTheFile(datum.tagName())) return ExifGroup::kExif;
  return ExifGroup::kNone;
}

std::shared_ptr<const MetadataBlocks> BlocksOf(Exiv2::Image& image) {
  image.readMetadata();
  auto blocks = std::make_shared<MetadataBlocks>();
  for (const Exiv2::Exifdatum& datum : image.exifData())
    if (GroupOf(datum) != ExifGroup::kNone) blocks->exif.add(datum);
  blocks->iptc = image.iptcData();
  // The packet as the file holds it, not Exiv2's serialisation of it,
  // where Exiv2 keeps it (it decodes a TIFF's straight away).
  image.writeXmpFromPacket(true);
  blocks->xmp = image.xmpPacket();
  if (blocks->xmp.empty() && !image.xmpData().empty()) {
    image.writeXmpFromPacket(false);
    blocks->xmp = image.xmpPacket();
  }
  if (blocks->exif.empty() && blocks->iptc.empty() && blocks->xmp.empty()) return nullptr;
  return blocks;
}

// Runs `open` and reads the blocks of the image it opens; none when Exiv2
// does not know the format or cannot read its metadata.
template <typename Open>
std::shared_ptr<const MetadataBlocks> ReadWith(Open open) {
  SetUpExiv2();
  try {
    std::unique_ptr<Exiv2::Image> image(open().release());
    return image ? BlocksOf(*image) : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The whole file written in `file`.
std::string WholeFile(OutputFile& file) {
  std::string bytes(size_t(file.OnDisk().size), '\0');
  if (file.ReadAt(&bytes[0], bytes.size(), 0) != bytes.size())
    throw RunError(file.finalPath() + ": cannot be written: the file does not read back");
  return bytes;
}

// Whether `blocks` hold maker notes.
bool HasMakerNotes(const MetadataBlocks& blocks) {
  return std::any_of(blocks.exif.begin(), blocks.exif.end(), [](const Exiv2::Exifdatum& d) {
    return GroupOf(d) == ExifGroup::kMakerNotes;
  });
}

}  // namespace

std::shared_ptr<const MetadataBlocks> ReadMetadataBlocks(const std::string& path) {
  return ReadWith([&] { return Exiv2::ImageFactory::open(path, false); });
}

std::shared_ptr<const MetadataBlocks> ReadMetadataBlocks(const std::string& bytes,
                                                         const std::string&) {
  return ReadWith([&] {
    return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                     long(bytes.size()));
  });
}

bool WritesMetadataBlocks(const std::string& format) {
  return format == "jpeg" || format == "tiff" || format == "png" || format == "webp";
}

void WriteMetadataBlocks(const MetadataBlocks& blocks, OutputFile& file) {
  SetUpExiv2();
  const std::string bytes = WholeFile(file);
  std::string rewritten;
  try {
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                  long(bytes.size()))
            .release());
    image->readMetadata();
    // The source's tags over the writer's: the writer's own (its software,
    // the file's structure) stay where the source has none.
    Exiv2::ExifData& exif = image->exifData();
    for (const Exiv2::Exifdatum& datum : blocks.exif) {
      const auto at = exif.findKey(Exiv2::ExifKey(datum.key()));
      if (at != exif.end()) exif.erase(at);
      exif.add(datum);
    }
    if (!blocks.iptc.empty()) image->setIptcData(blocks.iptc);
    if (!blocks.xmp.empty()) {
      image->setXmpPacket(blocks.xmp);
      image->writeXmpFromPacket(true);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    if (io.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "memory");
    const Exiv2::DataBuf whole = io.read(long(io.size()));
    rewritten.assign(reinterpret_cast<const char*>(whole.pData_), size_t(whole.size_));
    io.close();
  } catch (const std::exception& e) {
    throw RunError(file.finalPath() + ": cannot be written: its EXIF, IPTC and XMP do not go in (" +
                   e.what() + ")");
  }
  if (!file.Rewrite(rewritten.data(), rewritten.size())) throw file.Failure();
}

std::string ExifBytes(const MetadataBlocks& blocks) {
  if (blocks.exif.empty()) return "";
  SetUpExiv2();
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, blocks.exif);
  return std::string(blob.begin(), blob.end());
}

const std::string& XmpPacket(const MetadataBlocks& blocks) {
  return blocks.xmp;
}

std::vector<std::string> KindsHeld(const MetadataBlocks& blocks) {
  std::vector<std::string> held;
  for (const char* tag : {"Orientation", "XResolution", "YResolution", "ResolutionUnit"})
    if (blocks.exif.findKey(Exiv2::ExifKey(std::string("Exif.Image.") + tag)) != blocks.exif.end())
      held.push_back(tag);
  return held;
}

std::vector<std::string> BlockLossNotes(const std::string& input, const std::string& format,
                                        const MetadataBlocks& source, const MetadataBlocks* kept) {
  static const MetadataBlocks kNothing;
  const MetadataBlocks& back = kept ? *kept : kNothing;
  std::vector<std::string> notes;
  struct Group {
    ExifGroup group;
    const char* whole;  // the group in a note
    const char* part;   // some of its tags
  };
  for (const Group& g : {Group{ExifGroup::kExif, "its EXIF", "its EXIF tags"},
                         Group{ExifGroup::kGps, "its GPS position", "its GPS tags"}}) {
    std::vector<std::string> lost;
    size_t count = 0;
    for (const Exiv2::Exifdatum& datum : source.exif) {
      if (GroupOf(datum) != g.group) continue;
      ++count;
      if (back.exif.findKey(Exiv2::ExifKey(datum.key())) == back.exif.end())
        lost.push_back(datum.tagName());
    }
    if (!lost.empty()) notes.push_back(LossNote(input, format, g.whole, g.part, lost, count));
  }
  // Maker notes, IPTC and XMP are kept or lost whole: a writer re-encodes
  // maker notes, and the others go as they were.
  const auto whole = [&](bool lost, const char* what) {
    if (lost) notes.push_back(LossNote(input, format, what, what, {what}, 1));
  };
  whole(HasMakerNotes(source) && !HasMakerNotes(back), "its maker notes");
  whole(!source.iptc.empty() && back.iptc.empty(), "its IPTC");
  whole(!source.xmp.empty() && back.xmp.empty(), "its XMP");
  return notes;
}

std::vector<std::string> UnwrittenBlockNotes(const std::string& input, const std::string& format,
                                             const MetadataBlocks& blocks,
                                             const std::vector<std::string>& noted) {
  std::vector<std::string> notes;
  if (HasMakerNotes(blocks))
    notes.push_back(LossNote(input, format, "its maker notes", "", {""}, 1));
  const bool xmpNoted = std::any_of(noted.begin(), noted.end(), [&](const std::string& n) {
    return n.rfind(input + ": its XMP", 0) == 0;
  });
  if (!blocks.xmp.empty() && !xmpNoted)
    notes.push_back(LossNote(input, format, "its XMP", "", {""}, 1));
  return notes;
}

}  // namespace autocolor::media
