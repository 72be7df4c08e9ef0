#include "media/video/piece_seal.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/murmur3.h>
}

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "media/output/output_file.h"
#include "media/video/av_support.h"

namespace autocolor::media {
namespace {

std::string HexOf(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// Bytes of a checksum (PacketChecksum): MurmurHash3's 128 bits.
constexpr size_t kChecksumBytes = 16;

// A demuxer's reading of a file being written, through its open temporary,
// which notes every place where `mark` is in the bytes it reads.  A tag is
// read where it is, in the header or the index, so that the places of the
// placeholder are found by reading the piece back for its checksum.
class MarkedReader {
 public:
  MarkedReader(OutputFile& file, std::string mark) : file_(file), mark_(std::move(mark)) {
    constexpr int kBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) throw std::bad_alloc();
    avio_.reset(avio_alloc_context(buffer, kBufferBytes, 0, this, &Read, nullptr, &Seek));
    if (!avio_) {
      av_free(buffer);
      throw std::bad_alloc();
    }
  }

  AVIOContext* context() const { return avio_.get(); }
  const std::set<int64_t>& places() const { return places_; }

 private:
  static int Read(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<MarkedReader*>(opaque);
    const size_t n = self->file_.ReadAt(data, size_t(size), self->position_);
    if (n == 0) return AVERROR_EOF;
    self->Scan(data, n);
    self->position_ += int64_t(n);
    return int(n);
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MarkedReader*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return self->file_.size();
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += self->position_;
        break;
      case SEEK_END:
        offset += self->file_.size();
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->position_ = offset;
    self->tail_.clear();
    return offset;
  }

  // The places of the mark in `n` bytes read at position_, one that
  // straddles the read before included.
  void Scan(const uint8_t* data, size_t n) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const size_t keep = mark_.size() - 1;
    const std::string seam = tail_ + std::string(bytes, std::min(n, keep));
    for (size_t at = seam.find(mark_); at != std::string::npos; at = seam.find(mark_, at + 1))
      places_.insert(position_ - int64_t(tail_.size()) + int64_t(at));
    for (const char* at = bytes;
         (at = static_cast<const char*>(
              memmem(at, n - size_t(at - bytes), mark_.data(), mark_.size()))) != nullptr;
         ++at)
      places_.insert(position_ + (at - bytes));
    tail_ = n >= keep ? std::string(bytes + n - keep, keep) : tail_ + std::string(bytes, n);
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }

  OutputFile& file_;
  std::string mark_;          // what is looked for
  AvioPtr avio_;              // the demuxer's reading
  int64_t position_ = 0;      // where the next read starts
  std::string tail_;          // the last bytes read, up to the mark's length less one
  std::set<int64_t> places_;  // where the mark was read
};

}  // namespace

std::string ChecksumPlaceholder() {
  std::random_device device;
  uint8_t bytes[kChecksumBytes];
  for (uint8_t& b : bytes) b = uint8_t(device());
  return HexOf(bytes, sizeof bytes);
}

PacketChecksum::PacketChecksum() : state_(av_murmur3_alloc()) {
  if (!state_) throw std::bad_alloc();
  av_murmur3_init(state_);
}

PacketChecksum::~PacketChecksum() {
  av_free(state_);
}

void PacketChecksum::Add(const AVPacket& packet) {
  // The size too, so that bytes moved from one packet to the next count.
  uint8_t head[9];
  const uint64_t size = uint64_t(std::max(packet.size, 0));
  for (int i = 0; i < 8; ++i) head[i] = uint8_t(size >> (8 * i));
  head[8] = (packet.flags & AV_PKT_FLAG_KEY) ? 1 : 0;
  av_murmur3_update(state_, head, sizeof head);
  if (packet.size > 0) av_murmur3_update(state_, packet.data, packet.size);
}

std::string PacketChecksum::Finish() {
  uint8_t sum[kChecksumBytes];
  av_murmur3_final(state_, sum);
  return HexOf(sum, sizeof sum);
}

void SealPiece(OutputFile& file, const std::string& placeholder) {
  const std::string& path = file.finalPath();
  MarkedReader reader(file, placeholder);
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) throw std::bad_alloc();
  raw->pb = reader.context();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  const RunError unread(path + ": internal: the piece cannot be read back for its checksum");
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) throw unread;
  InputPtr input(raw);
  PacketChecksum checksum;
  PacketPtr packet = NewPacket();
  for (int r; (r = av_read_frame(input.get(), packet.get())) != AVERROR_EOF;) {
    if (r < 0) throw unread;
    if (packet->stream_index == 0) checksum.Add(*packet);
    av_packet_unref(packet.get());
  }
  const std::string sum = checksum.Finish();
  size_t sealed = 0;
  for (int64_t at : reader.places()) {
    std::string there(placeholder.size(), '\0');
    if (file.ReadAt(there.data(), there.size(), at) != there.size() || there != placeholder)
      continue;
    if (!file.WriteAt(sum.data(), sum.size(), at)) throw file.Failure();
    ++sealed;
  }
  if (sealed == 0) throw RunError(path + ": internal: the piece's tag is not where it was written");
}

}  // namespace autocolor::media
