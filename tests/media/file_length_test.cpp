// A file is cut when it ends short of the byte lengths its container
// writes, and only then: bytes after the last box, a recording whose
// sizes were never written, a missing pad byte and a stream written live
// say nothing of a cut.  Each case is a few bytes of the container's
// structure, written here.
#include "media/video/file_length.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace autocolor::media {
namespace {

std::string BigEndian32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string LittleEndian32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string Box(const std::string& type, const std::string& body, uint32_t claimed = 0) {
  return BigEndian32(claimed ? claimed : uint32_t(8 + body.size())) + type + body;
}

// The EBML header and a segment claiming `size` bytes (8-byte size field;
// all ones: unknown), then `body`.
std::string Matroska(uint64_t size, const std::string& body) {
  std::string s = "\x1A\x45\xDF\xA3\x84" + std::string("abcd");
  s += "\x18\x53\x80\x67\x01";
  for (int i = 6; i >= 0; --i) s += char(size >> (8 * i));
  return s + body;
}

std::string Avi(uint32_t riffSize, const std::string& body) {
  return "RIFF" + LittleEndian32(riffSize) + "AVI " + body;
}

struct LengthCase {
  const char* name;
  const char* demuxer;
  std::string bytes;
  int64_t dataEnd;  // where the last packet ends (-1: unsaid)
  bool cut;
};

class FileLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FileLengthTest, ACutIsToldByTheContainersOwnLengths) {
  const LengthCase& c = GetParam();
  const std::string path =
      ::testing::TempDir() + "length_" + c.name + "_" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << c.bytes;
  const std::string why = ShortOfItsLength(path, c.demuxer, c.dataEnd);
  std::remove(path.c_str());
  EXPECT_EQ(!why.empty(), c.cut) << why;
}

const std::string kMp4 = Box("ftyp", "isom0000") + Box("moov", "x") + Box("mdat", "0123456789");
const std::string kMov = "mov,mp4,m4a,3gp,3g2,mj2";

INSTANTIATE_TEST_SUITE_P(
    Containers, FileLengthTest,
    ::testing::Values(
        LengthCase{"Mp4Whole", kMov.c_str(), kMp4, -1, false},
        LengthCase{"Mp4CutInItsData", kMov.c_str(), kMp4.substr(0, kMp4.size() - 3), -1, true},
        LengthCase{"Mp4CutInATrailingBoxHeader", kMov.c_str(), kMp4 + Box("free", "").substr(0, 5),
                   -1, false},
        LengthCase{"Mp4PaddedWithJunk", kMov.c_str(), kMp4 + std::string(12, '\xFF'), -1, false},
        LengthCase{"Mp4LastBoxToTheEnd", kMov.c_str(), kMp4 + std::string(4, '\0') + "mdat" + "abc",
                   -1, false},
        LengthCase{"MatroskaWhole", "matroska,webm", Matroska(6, "abcdef"), -1, false},
        LengthCase{"MatroskaCut", "matroska,webm", Matroska(600, "abcdef"), -1, true},
        LengthCase{"MatroskaWrittenLive", "matroska,webm", Matroska(0x00FFFFFFFFFFFFFF, "abc"), -1,
                   false},
        LengthCase{"AviWhole", "avi", Avi(12, "abcdefgh"), -1, false},
        LengthCase{"AviWithoutItsPadByte", "avi", Avi(13, "abcdefgh"), -1, false},
        LengthCase{"AviCut", "avi", Avi(800, "abcdefgh"), -1, true},
        LengthCase{"AviNeverFinished", "avi", Avi(0, "abcdefgh"), -1, false},
        LengthCase{"Y4mWhole", "yuv4mpegpipe", std::string(40, 'y'), 40, false},
        LengthCase{"Y4mFrameCutShort", "yuv4mpegpipe", std::string(40, 'y'), 30, true},
        LengthCase{"OtherContainersSayNothing", "mpegts", std::string(40, 't'), 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace autocolor::media
