#include "media/video/file_length.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <optional>

namespace autocolor::media {
namespace {

// The file's bytes from an offset, read only as far as the length fields
// need.
class Bytes {
 public:
  explicit Bytes(const std::string& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = in_.tellg();
    }
  }
  int64_t size() const { return size_; }
  // `count` bytes at `offset`, or nothing past the end.
  std::optional<std::string> At(int64_t offset, size_t count) {
    if (offset < 0 || size_ < 0 || offset + int64_t(count) > size_) return std::nullopt;
    std::string bytes(count, '\0');
    in_.clear();
    in_.seekg(offset);
    if (!in_.read(bytes.data(), std::streamsize(count))) return std::nullopt;
    return bytes;
  }

 private:
  std::ifstream in_;
  int64_t size_ = -1;
};

uint64_t BigEndian(const std::string& bytes, size_t from, size_t count) {
  uint64_t v = 0;
  for (size_t i = 0; i < count; ++i) v = v << 8 | uint8_t(bytes[from + i]);
  return v;
}

uint64_t LittleEndian32(const std::string& bytes, size_t from) {
  uint64_t v = 0;
  for (size_t i = 4; i-- > 0;) v = v << 8 | uint8_t(bytes[from + i]);
  return v;
}

// An EBML number at `offset`: its length in bytes and its value, with the
// length marker kept (an element's ID) or masked off (its size).  A size
// whose value bits are all ones is unknown (a stream written live).
struct EbmlNumber {
  int length = 0;
  uint64_t value = 0;
  bool unknown = false;
};

std::optional<EbmlNumber> ReadEbml(Bytes& file, int64_t offset, bool keepMarker) {
  const std::optional<std::string> first = file.At(offset, 1);
  if (!first || uint8_t((*first)[0]) == 0) return std::nullopt;
  EbmlNumber n;
  const uint8_t lead = uint8_t((*first)[0]);
  while (!(lead & (0x80 >> n.length))) ++n.length;
  ++n.length;
  const std::optional<std::string> all = file.At(offset, size_t(n.length));
  if (!all) return std::nullopt;
  n.value = BigEndian(*all, 0, size_t(n.length));
  if (!keepMarker) {
    const uint64_t mask = (uint64_t(1) << (7 * n.length)) - 1;
    n.value &= mask;
    n.unknown = n.value == mask;
  }
  return n;
}

// "the file ends after 14180 bytes, inside its Matroska segment, which
// runs to byte 35453".
std::string Past(int64_t end, int64_t size, const std::string& what) {
  return "the file ends after " + std::to_string(size) + " bytes, inside " + what +
         ", which runs to byte " + std::to_string(end);
}

// The EBML header, then the segment, whose size covers everything else.
std::string MatroskaShort(Bytes& file) {
  const std::optional<EbmlNumber> headerId = ReadEbml(file, 0, true);
  if (!headerId || headerId->value != 0x1A45DFA3) return "";
  const std::optional<EbmlNumber> headerSize = ReadEbml(file, headerId->length, false);
  if (!headerSize || headerSize->unknown) return "";
  const int64_t segment = headerId->length + headerSize->length + int64_t(headerSize->value);
  const std::optional<EbmlNumber> segmentId = ReadEbml(file, segment, true);
  if (!segmentId || segmentId->value != 0x18538067) return "";
  const std::optional<EbmlNumber> segmentSize = ReadEbml(file, segment + segmentId->length, false);
  if (!segmentSize || segmentSize->unknown) return "";
  const int64_t end =
      segment + segmentId->length + segmentSize->length + int64_t(segmentSize->value);
  return end > file.size() ? Past(end, file.size(), "its Matroska segment") : "";
}

// Whether `type` can name a box: four letters, digits, spaces or '©'
// (Latin-1).  Bytes after the last box that name none (padding a camera
// left) say nothing of the file's length.
bool BoxType(const std::string& type) {
  for (char c : type) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && u != ' ' && u != 0xA9) return false;
  }
  return true;
}

// Top-level boxes back to back, each with its size; the last may run to
// the end of the file (size 0).
std::string IsoBoxesShort(Bytes& file) {
  int64_t offset = 0;
  while (offset < file.size()) {
    const std::optional<std::string> header = file.At(offset, 8);
    if (!header || !BoxType(header->substr(4, 4))) return "";
    uint64_t size = BigEndian(*header, 0, 4);
    if (size == 0) return "";
    if (size == 1) {
      const std::optional<std::string> large = file.At(offset + 8, 8);
      if (!large) return "";
      size = BigEndian(*large, 0, 8);
    }
    if (size < 8 || size > uint64_t(INT64_MAX - offset)) return "";
    const int64_t end = offset + int64_t(size);
    if (end > file.size()) return Past(end, file.size(), "its '" + header->substr(4, 4) + "' box");
    offset = end;
  }
  return "";
}

// "RIFF", the size of what follows, "AVI ".  A recording that stopped
// before its sizes were written says 0; a writer may leave out the pad byte
// that evens the last chunk, which the size counts.
std::string AviShort(Bytes& file) {
  const std::optional<std::string> header = file.At(0, 12);
  if (!header || header->compare(0, 4, "RIFF") != 0 || header->compare(8, 4, "AVI ") != 0)
    return "";
  const uint64_t size = LittleEndian32(*header, 4);
  const int64_t end = 8 + int64_t(size);
  return size > 0 && end > file.size() + 1 ? Past(end, file.size(), "its RIFF list") : "";
}

std::string Y4mShort(Bytes& file, int64_t dataEnd) {
  if (dataEnd < 0 || dataEnd >= file.size()) return "";
  return "the " + std::to_string(file.size() - dataEnd) +
         " bytes after its last whole frame are a frame cut short";
}

}  // namespace

std::string ShortOfItsLength(const std::string& path, const std::string& demuxer, int64_t dataEnd) {
  Bytes file(path);
  if (file.size() < 0) return "";
  if (demuxer == "matroska,webm") return MatroskaShort(file);
  if (demuxer.compare(0, 4, "mov,") == 0) return IsoBoxesShort(file);
  if (demuxer == "avi") return AviShort(file);
  if (demuxer == "yuv4mpegpipe") return Y4mShort(file, dataEnd);
  return "";
}

}  // namespace autocolor::media
