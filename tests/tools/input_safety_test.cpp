// What the tool does with inputs that are damaged, hostile or merely
// unusual, on files made here: damaged TIFF and JPEG frames, headers that
// claim huge frames, videos whose frames differ from their packets, pictures
// that change within a clip, inputs that are not files, files the user may
// not read, and what of a file cannot be kept.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>

#include "cli_errors.h"
#include "command_line/cli_options.h"
#include "commands.h"
#include "engine/pipeline/frame_supply.h"
#include "engine/render/frame_window.h"
#include "engine/render/render_plan.h"
#include "media/media.h"
#include "media/pixel_convert.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

using testing::ReadFile;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;
using testing::TestImage;
using testing::WriteFile;
using testing::WriteImageFile;

// Runs the tool with `args`, killed by SIGALRM after `seconds` so that a run
// that blocks fails instead of hanging the suite; as user `uid` when it is
// not negative.
RunResult RunBounded(const std::vector<std::string>& args, int seconds, int uid = -1) {
  TempDir capture;
  const std::string outName = capture / "out", errName = capture / "err";
  std::vector<std::string> argv = {AUTOCOLOR_TOOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const int outFd = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int errFd = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (uid >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0))
      _exit(126);
    alarm(unsigned(seconds));
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(outFd);
  close(errFd);
  RunResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  result.out = ReadFile(outName);
  result.err = ReadFile(errName);
  return result;
}

// A refusal as every refusal must look: exit 1, one line, naming the file
// and giving the reason.
void ExpectRefusal(const RunResult& r, const std::string& file, const std::string& reason) {
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.rfind("autocolor: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
}

uint16_t GetU16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t GetU32(const std::string& b, size_t at) {
  return uint32_t(GetU16(b, at)) | uint32_t(GetU16(b, at + 2)) << 16;
}
void PutU16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = char(v & 0xff);
  (*b)[at + 1] = char(v >> 8);
}
void PutU32(std::string* b, size_t at, uint32_t v) {
  PutU16(b, at, uint16_t(v & 0xffff));
  PutU16(b, at + 2, uint16_t(v >> 16));
}
void PutBigU16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = char(v >> 8);
  (*b)[at + 1] = char(v & 0xff);
}
void PutBigU32(std::string* b, size_t at, uint32_t v) {
  PutBigU16(b, at, uint16_t(v >> 16));
  PutBigU16(b, at + 2, uint16_t(v & 0xffff));
}

// A field of the first directory of a little-endian TIFF: where its values
// sit (in the entry itself when they fit, else at the offset it holds) and
// whether they are shorts or longs.
struct TiffField {
  size_t at = 0;        // offset of the first value
  bool shorts = false;  // 16-bit values, else 32-bit
};

TiffField FindTiffField(const std::string& tiff, uint16_t tag) {
  EXPECT_EQ(tiff.substr(0, 2), "II");
  const size_t directory = GetU32(tiff, 4);
  for (size_t i = 0, n = GetU16(tiff, directory); i < n; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    if (GetU16(tiff, entry) != tag) continue;
    const bool shorts = GetU16(tiff, entry + 2) == 3;
    const size_t bytes = (shorts ? 2 : 4) * GetU32(tiff, entry + 4);
    return {bytes <= 4 ? entry + 8 : GetU32(tiff, entry + 8), shorts};
  }
  ADD_FAILURE() << "no TIFF tag " << tag;
  return {};
}

// Value `n` of field `tag`.
uint32_t GetTiff(const std::string& tiff, uint16_t tag, size_t n = 0) {
  const TiffField f = FindTiffField(tiff, tag);
  return f.shorts ? GetU16(tiff, f.at + 2 * n) : GetU32(tiff, f.at + 4 * n);
}

void PutTiff(std::string* tiff, uint16_t tag, size_t n, uint32_t value) {
  const TiffField f = FindTiffField(*tiff, tag);
  if (f.shorts)
    PutU16(tiff, f.at + 2 * n, uint16_t(value));
  else
    PutU32(tiff, f.at + 4 * n, value);
}

constexpr uint16_t kImageWidth = 256, kImageLength = 257, kCompression = 259;
constexpr uint16_t kStripOffsets = 273, kRowsPerStrip = 278, kStripByteCounts = 279;
constexpr uint16_t kTileOffsets = 324, kTileByteCounts = 325;

// The bytes of strip or tile `n` overwritten with a pattern no decoder
// accepts as its own.
std::string Scrambled(std::string tiff, uint16_t offsetsTag, uint16_t countsTag, size_t n) {
  const size_t start = GetTiff(tiff, offsetsTag, n);
  const size_t end = std::min(tiff.size(), start + GetTiff(tiff, countsTag, n));
  for (size_t i = start; i < end; ++i) tiff[i] = char(i * 37 + 11);
  return tiff;
}

// A 64x48 TIFF in strips of 8 rows, or in tiles of 16 when `tiled`.
void WriteTiff(const std::string& path, const char* compression, bool tiled) {
  const hostkit::RgbaImage image = TestImage(64, 48, 8, false);
  std::vector<uint8_t> samples(size_t(64) * 48 * 3);
  HostToFile(image, 3, samples.data());
  OIIO::ImageSpec spec(64, 48, 3, OIIO::TypeDesc::UINT8);
  spec.attribute("compression", compression);
  if (tiled)
    spec.tile_width = spec.tile_height = 16;
  else
    spec.attribute("tiff:RowsPerStrip", 8);
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, samples.data()));
  ASSERT_TRUE(out->close());
}

constexpr uint16_t kLzw = 5, kDeflate = 8;

// Raw strips tagged with another compression.
std::function<std::string(std::string)> TaggedAs(uint16_t compression) {
  return [compression](std::string b) {
    PutTiff(&b, kCompression, 0, compression);
    return b;
  };
}

// The file with byte `at` set to `value`.
std::function<std::string(std::string)> ByteSet(size_t at, uint8_t value) {
  return [at, value](std::string b) { return b.replace(at, 1, 1, char(value)); };
}

// The file with its EXR data window moved to start at column INT_MIN.
std::string ExrWindowAtIntMin(std::string exr) {
  const std::string attribute("dataWindow\0box2i\0", 17);
  const size_t at = exr.find(attribute) + attribute.size() + 4;
  const uint32_t width = GetU32(exr, at + 8) - GetU32(exr, at);
  PutU32(&exr, at, 0x80000000u);
  PutU32(&exr, at + 8, 0x80000000u + width);
  return exr;
}

// A damaged still: the intact file it is made from and how.
struct DamagedStill {
  const char* name;                                // for the test's name
  const char* intact;                              // strips.tif, ..., photo.dpx (below)
  std::function<std::string(std::string)> damage;  // the damaged bytes from the intact ones
  const char* reason;                              // a piece of the refusal
};

void PrintTo(const DamagedStill& still, std::ostream* out) {
  *out << still.name;
}

class DamagedStillTest : public ::testing::TestWithParam<DamagedStill> {};

// Each reader patches over these and reports success: a partly or wholly
// black or grey frame.  Those OpenImageIO refuses FFmpeg's libraries take
// for a clip that has no frame (which crashed the survey of its times) or
// decode as black.  The intact file is read, the damaged one refused.
TEST_P(DamagedStillTest, IsRefusedWithTheReadersReason) {
  const DamagedStill& p = GetParam();
  TempDir dir;
  WriteTiff(dir / "strips.tif", "none", false);
  WriteTiff(dir / "lzw.tif", "lzw", false);
  WriteTiff(dir / "tiles.tif", "zip", true);
  for (const char* ext : {"jpg", "png", "gif", "exr"})
    WriteImageFile(dir / (std::string("photo.") + ext), TestImage(64, 48, 8, false), false);
  WriteImageFile(dir / "photo.dpx", TestImage(64, 48, 16, false), false);
  const RunResult intact = RunTool({"analyze", "-q", dir / p.intact});
  ASSERT_EQ(intact.exitCode, 0) << intact.err;
  const std::string damaged = dir / (std::string("damaged") + std::strrchr(p.intact, '.'));
  WriteFile(damaged, p.damage(ReadFile(dir / p.intact)));
  ExpectRefusal(RunTool({"analyze", "-q", damaged}), damaged, p.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedStillTest,
    ::testing::Values(
        DamagedStill{"TiffCutMidStrip", "strips.tif",
                     [](std::string b) { return b.substr(0, GetTiff(b, kStripOffsets, 3) + 100); },
                     "corrupt or truncated image ("},
        DamagedStill{"TiffStripPastTheEnd", "strips.tif",
                     [](std::string b) {
                       PutTiff(&b, kStripOffsets, 5, uint32_t(b.size() + 999));
                       return b;
                     },
                     "corrupt or truncated image ("},
        DamagedStill{"TiffGarbageLzw", "lzw.tif",
                     [](std::string b) { return Scrambled(b, kStripOffsets, kStripByteCounts, 2); },
                     "corrupt or truncated image ("},
        DamagedStill{"TiffRawDataTaggedLzw", "strips.tif", TaggedAs(kLzw),
                     "corrupt or truncated image ("},
        DamagedStill{"TiffRawDataTaggedDeflate", "strips.tif", TaggedAs(kDeflate),
                     "corrupt or truncated image ("},
        DamagedStill{"TiledTiffGarbage", "tiles.tif",
                     [](std::string b) { return Scrambled(b, kTileOffsets, kTileByteCounts, 6); },
                     "corrupt or truncated image ("},
        DamagedStill{"JpegCutWithAnEndMarker", "photo.jpg",
                     [](std::string b) { return b.substr(0, b.size() / 2) + "\xff\xd9"; },
                     "premature end of data segment"},
        DamagedStill{"TiffRowsPerStripZero", "strips.tif",
                     [](std::string b) {
                       PutTiff(&b, kRowsPerStrip, 0, 0);
                       return b;
                     },
                     "corrupt or truncated image (Could not open file: "},
        DamagedStill{"PngHeaderChecksum", "photo.png", ByteSet(29, 0),  // the IHDR chunk's CRC
                     "corrupt or truncated image (PNG read error: IHDR: CRC error)"},
        DamagedStill{"GifCut", "photo.gif", [](std::string b) { return b.substr(0, b.size() / 2); },
                     "corrupt or truncated image (GIF read error"},
        DamagedStill{"ExrDataWindowAtIntMin", "photo.exr", ExrWindowAtIntMin,
                     "corrupt or truncated image (OpenEXR exception"},
        DamagedStill{"ExrAttributePastTheEnd", "photo.exr",
                     [](std::string b) {
                       const std::string channels("channels\0chlist\0", 16);
                       PutU32(&b, b.find(channels) + channels.size(), 0x7ffffff0u);
                       return b;
                     },
                     "its attribute channels claims 2147483632 bytes in a file of "},
        DamagedStill{"DpxBitDepth77", "photo.dpx", ByteSet(803, 77),  // the first element's depth
                     "corrupt or unsupported image: a bit depth of 77"},
        DamagedStill{"DpxUserDataPastTheEnd", "photo.dpx",
                     [](std::string b) {
                       PutU32(&b, 32, 0xF0000000u);  // the user data's size, little-endian
                       return b;
                     },
                     "its header counts 4026531840 bytes of user data in a file of "}),
    [](const ::testing::TestParamInfo<DamagedStill>& info) {
      return std::string(info.param.name);
    });

// Clips of no frame: a video stream with none, and a damaged still that
// FFmpeg's libraries take for one.  Every command that reads an input
// refuses them, before anything looks at their frames or times.
TEST(NoFramesTest, EveryCommandRefusesIt) {
  TempDir dir;
  WriteFile(dir / "empty.y4m", "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n");
  WriteImageFile(dir / "photo.gif", TestImage(64, 48, 8, false), false);
  const std::string gif = ReadFile(dir / "photo.gif");
  WriteFile(dir / "cut.gif", gif.substr(0, gif.size() / 2));
  WriteFile(dir / "piece.mkv", "");
  for (const auto& [input, reason] :
       {std::pair<std::string, std::string>{dir / "empty.y4m", "the video has no frames"},
        {dir / "cut.gif", "corrupt or truncated image (GIF read error"}})
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"apply", "-q", input, dir / "out.mkv"},
          {"analyze", "-q", input},
          {"plan", "-q", "--shards", "2", input, dir / "out.mkv"},
          {"join", "-q", input, dir / "out.mkv", dir / "piece.mkv"}})
      ExpectRefusal(RunTool(args), input, reason);
}

// The CRC-32 of PNG chunks (and zlib), bit by bit.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (char c : bytes) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  return crc ^ 0xffffffffu;
}

// Small files whose headers claim frames far above the default limit: the
// tool must refuse them from the header, before allocating gigabytes for
// their pixels.
TEST(PixelLimitTest, HeadersClaimingHugeFramesAreRefused) {
  TempDir dir;
  WriteFile(dir / "huge.ppm", "P6\n40000 40000\n255\n" + std::string(100, 'x'));

  WriteTiff(dir / "small.tif", "none", false);
  std::string tiff = ReadFile(dir / "small.tif");
  PutTiff(&tiff, kImageWidth, 0, 40000);
  PutTiff(&tiff, kImageLength, 0, 40000);
  WriteFile(dir / "huge.tif", tiff);

  WriteImageFile(dir / "small.jpg", TestImage(64, 48, 8, false), false);
  std::string jpeg = ReadFile(dir / "small.jpg");
  const size_t frame = jpeg.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  PutBigU16(&jpeg, frame + 5, 65500);  // height
  PutBigU16(&jpeg, frame + 7, 65500);  // width
  WriteFile(dir / "huge.jpg", jpeg);

  WriteImageFile(dir / "small.png", TestImage(64, 48, 8, false), false);
  std::string png = ReadFile(dir / "small.png");
  ASSERT_EQ(png.substr(12, 4), "IHDR");
  PutBigU32(&png, 16, 20000);
  PutBigU32(&png, 20, 20000);
  PutBigU32(&png, 29, Crc32(png.substr(12, 17)));
  WriteFile(dir / "huge.png", png);

  // OpenImageIO's GIF and DPX readers allocate for the frame as they open
  // the file, so these are refused before the library sees them.
  WriteImageFile(dir / "small.gif", TestImage(64, 48, 8, false), false);
  std::string gif = ReadFile(dir / "small.gif");
  PutU16(&gif, 6, 40000);  // the logical screen
  PutU16(&gif, 8, 40000);
  WriteFile(dir / "huge.gif", gif);
  WriteImageFile(dir / "small.dpx", TestImage(64, 48, 16, false), false);
  std::string dpx = ReadFile(dir / "small.dpx");
  ASSERT_EQ(dpx.substr(0, 4), "XPDS");  // little-endian
  PutU32(&dpx, 772, 40000);             // pixels a line
  PutU32(&dpx, 776, 40000);             // lines
  WriteFile(dir / "huge.dpx", dpx);

  for (const char* name : {"huge.ppm", "huge.tif", "huge.jpg", "huge.png", "huge.gif", "huge.dpx"})
    ExpectRefusal(RunTool({"analyze", "-q", dir / name}), dir / name,
                  "above the limit of " + std::to_string(kDefaultMaxPixels));
}

// A PNG chunk: its length, type, data and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
  std::string length(4, '\0'), crc(4, '\0');
  PutBigU32(&length, 0, uint32_t(data.size()));
  PutBigU32(&crc, 0, Crc32(type + data));
  return length + type + data + crc;
}

// The big-endian fields of a PNG chunk, 4 bytes each unless `twoBytes`
// says which are 2.
std::string BigEndianFields(const std::vector<uint32_t>& fields, const std::string& twoBytes = "") {
  std::string bytes;
  for (size_t i = 0; i < fields.size(); ++i) {
    const bool two = i < twoBytes.size() && twoBytes[i] == '2';
    std::string field(two ? 2 : 4, '\0');
    if (two)
      PutBigU16(&field, 0, uint16_t(fields[i]));
    else
      PutBigU32(&field, 0, fields[i]);
    bytes += field;
  }
  return bytes;
}

// An animation's canvas is checked from its header: its frames may be
// small, but each decoder allocates the whole canvas.  A 16384x16384 APNG
// is within the default limit, but FFmpeg's decoders take nothing that
// size; a canvas of no size has no frame to show.
TEST(PixelLimitTest, AnAnimationsCanvasIsCheckedFromItsHeader) {
  TempDir dir;
  const auto frameControl = [](uint32_t sequence, uint32_t side) {
    return PngChunk("fcTL", BigEndianFields({sequence, side, side, 0, 0, 1, 10, 0}, "44444221") +
                                std::string(1, '\0'));
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  png += PngChunk("IHDR", BigEndianFields({16384, 16384}) + std::string("\x08\x02\0\0\0", 5));
  png += PngChunk("acTL", BigEndianFields({2, 0}));
  png += frameControl(0, 16384) + PngChunk("IDAT", "x");
  png += frameControl(1, 1) + PngChunk("fdAT", BigEndianFields({2}) + "x");
  png += PngChunk("IEND", "");
  WriteFile(dir / "huge.png", png);
  ExpectRefusal(RunTool({"analyze", "-q", dir / "huge.png"}), dir / "huge.png",
                "its 16384x16384 frames are larger than FFmpeg's decoders take");

  Shell("ffmpeg -v error -f lavfi -i testsrc=size=24x16:rate=5 -frames:v 2 '" + dir / "anim.gif" +
        "'");
  std::string gif = ReadFile(dir / "anim.gif");
  PutU32(&gif, 6, 0);  // the logical screen's width and height
  WriteFile(dir / "none.gif", gif);
  ExpectRefusal(RunTool({"analyze", "-q", dir / "none.gif"}), dir / "none.gif",
                "corrupt animation: its canvas has no size");
}

// The limit holds for stills, sequences and video alike, and --max-pixels
// moves it: 64x48 is 3072 pixels.
TEST(PixelLimitTest, MaxPixelsSetsTheLimitForEveryKindOfInput) {
  TempDir dir;
  WriteImageFile(dir / "still.png", TestImage(64, 48, 8, false), false);
  for (int i = 1; i <= 2; ++i)
    WriteImageFile(dir / ("seq_" + std::to_string(i) + ".png"), TestImage(64, 48, 8, false, i),
                   false);
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -c:v ffv1 '" +
        dir / "clip.mkv" + "'");
  struct Case {
    const char *input, *named;  // the input and the file its refusal names
  };
  for (const Case& c : {Case{"still.png", "still.png"}, Case{"seq_%d.png", "seq_1.png"},
                        Case{"clip.mkv", "clip.mkv"}}) {
    const std::string input = dir / c.input;
    ExpectRefusal(RunTool({"analyze", "-q", "--max-pixels", "3071", input}), dir / c.named,
                  "64x48 is 3072 pixels, above the limit of 3071 (--max-pixels raises it)");
    const RunResult r = RunTool({"analyze", "-q", "--max-pixels", "3072", input});
    EXPECT_EQ(r.exitCode, 0) << input << ": " << r.err;
  }
  const RunResult zero = RunTool({"analyze", "--max-pixels", "0", dir / "still.png"});
  EXPECT_EQ(zero.exitCode, 2);
  EXPECT_NE(zero.err.find("--max-pixels: \"0\""), std::string::npos) << zero.err;
  EXPECT_NE(HelpText(ReadParamTable(AUTOCOLOR_MODULE_PATH)).find("--max-pixels N"),
            std::string::npos);
}

// Frames ffprobe decodes from a video.
int DecodedFrames(const std::string& path) {
  return std::stoi(
      Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames -of csv=p=0 '" +
            path + "'"));
}

int Lines(const std::string& text) {
  return int(std::count(text.begin(), text.end(), '\n'));
}

// Valid videos whose frames are fewer than their packets or than their
// header's count or duration says: every presented frame is read and
// nothing is refused.
TEST(PresentedFramesTest, EditListsAndDroppedFramesAreNotTruncations) {
  TempDir dir;
  const std::string source = "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 ";
  // Cut without re-encoding: the packets from the keyframe before the cut
  // are kept for decoding and an edit list hides those before it.
  Shell("ffmpeg -v error " + source + "-c:v libx264 -g 50 '" + dir / "long.mp4" + "'");
  Shell("ffmpeg -v error -ss 1.3 -i '" + dir / "long.mp4" + "' -c copy '" + dir / "cut.mp4" + "'");
  Shell("ffmpeg -v error " + source + "-c:v prores_ks '" + dir / "long.mov" + "'");
  Shell("ffmpeg -v error -ss 1.3 -i '" + dir / "long.mov" + "' -c copy '" + dir / "cut.mov" + "'");
  // An AVI whose header counts the slots of ten dropped frames.
  Shell(
      "ffmpeg -v error -f lavfi -i "
      "\"testsrc=size=64x48:rate=25:duration=2,select='not(between(n,10,19))'\" "
      "-vsync passthrough -c:v mpeg4 '" +
      dir / "sparse.avi" + "'");
  // B-frames at a rate that rises from 10 to 30 a second: the header's
  // duration counts the decoding times, which start two slow frames early
  // and end two fast ones early, so it runs past the last frame shown.
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 30 "
      "-vf \"settb=1/90000,setpts='if(lt(N,10),N*0.1,1+(N-10)/30)/TB'\" -vsync vfr "
      "-enc_time_base 1/90000 -c:v libx264 '" +
      dir / "vfr.mp4" + "'");
  // Half a second of audio before the video starts: the file lasts longer
  // than the video.
  Shell(
      "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi "
      "-i sine=sample_rate=48000:duration=1.5 -filter_complex \"[0:v]setpts=PTS+0.5/TB[v]\" "
      "-map \"[v]\" -map 1:a -c:v ffv1 -c:a pcm_s16le '" +
      dir / "late.mkv" + "'");
  struct Case {
    const char* file;  // the video
    int frames;        // frames it presents
  };
  for (const Case& c : {Case{"cut.mp4", 67}, Case{"cut.mov", 67}, Case{"sparse.avi", 40},
                        Case{"vfr.mp4", 30}, Case{"late.mkv", 25}}) {
    ASSERT_EQ(DecodedFrames(dir / c.file), c.frames) << c.file;
    const RunResult analyzed = RunTool({"analyze", "-q", dir / c.file});
    EXPECT_EQ(analyzed.exitCode, 0) << c.file << ": " << analyzed.err;
    EXPECT_EQ(Lines(analyzed.out), c.frames) << c.file;
  }
  const RunResult applied = RunTool({"apply", "--plugin", AUTOCOLOR_MODULE_PATH, "-q",
                                     "--smoothing", "1", dir / "cut.mp4", dir / "out.mkv"});
  ASSERT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_EQ(DecodedFrames(dir / "out.mkv"), 67);
}

// Files cut short are still refused, whichever way their demuxer meets the
// cut: an error, a packet short of its size, or a clean end short of the
// length the file's own structure gives (a Matroska segment, MP4's boxes,
// frames of one size back to back), and wherever the cut falls: in the
// header, between frames or inside one.
TEST(PresentedFramesTest, FilesCutShortAreRefused) {
  TempDir dir;
  const std::string source = "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 ";
  Shell("ffmpeg -v error " + source + "-c:v libx264 -movflags +faststart '" + dir / "a.mp4" + "'");
  Shell("ffmpeg -v error " + source + "-c:v mpeg4 '" + dir / "a.avi" + "'");
  Shell("ffmpeg -v error " + source + "-c:v ffv1 '" + dir / "a.mkv" + "'");
  Shell("ffmpeg -v error " + source + "-c:v libvpx-vp9 '" + dir / "a.webm" + "'");
  Shell("ffmpeg -v error " + source + "-pix_fmt yuv420p '" + dir / "a.y4m" + "'");
  for (const char* name : {"a.mp4", "a.avi", "a.mkv", "a.webm", "a.y4m"})
    for (int tenths : {1, 4, 9}) {
      const std::string bytes = ReadFile(dir / name);
      const std::string cut = dir / ("cut" + std::to_string(tenths) + "_" + name);
      WriteFile(cut, bytes.substr(0, bytes.size() * size_t(tenths) / 10));
      ExpectRefusal(RunTool({"analyze", "-q", cut}), cut, "corrupt");
    }
}

// A container with no frame in it says so, rather than that its format is
// unknown: a Matroska file of no frame ends after its header, an MP4 has no
// track, an AVI's stream no packet.  Garbage under a video's name is still
// of no format the tool reads.
TEST(PresentedFramesTest, AnEmptyVideoHasNoFrames) {
  TempDir dir;
  for (const char* name : {"empty.mkv", "empty.mp4", "empty.avi"}) {
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 0 -c:v " +
          std::string(LowerExtension(name) == "mp4" ? "libx264" : "mpeg4") + " '" + dir / name +
          "'");
    ExpectRefusal(RunTool({"analyze", "-q", dir / name}), dir / name, "the video has no frames");
  }
  WriteFile(dir / "text.mp4", "not a video at all\n");
  ExpectRefusal(RunTool({"analyze", "-q", dir / "text.mp4"}), dir / "text.mp4", "unknown format");
}

// A clip is converted and written as its first frame: a frame of another
// size or sample format is refused rather than turned into garbage.
TEST(PictureChangeTest, ASizeOrFormatChangeWithinAClipIsRefused) {
  TempDir dir;
  for (const char* part : {"64x48:yuv420p", "32x16:yuv420p", "64x48:yuv444p"}) {
    const std::string p = part;
    const std::string size = p.substr(0, p.find(':')), format = p.substr(p.find(':') + 1);
    Shell("ffmpeg -v error -f lavfi -i testsrc=size=" + size +
          ":rate=25:duration=0.4 -c:v libx264 -pix_fmt " + format + " -f h264 '" +
          dir / (size + "_" + format + ".h264") + "'");
  }
  WriteFile(dir / "size.h264",
            ReadFile(dir / "64x48_yuv420p.h264") + ReadFile(dir / "32x16_yuv420p.h264"));
  WriteFile(dir / "format.h264",
            ReadFile(dir / "64x48_yuv420p.h264") + ReadFile(dir / "64x48_yuv444p.h264"));
  ExpectRefusal(RunTool({"analyze", "-q", dir / "size.h264"}), dir / "size.h264",
                "the picture changes from 64x48 yuv420p to 32x16 yuv420p at frame 10");
  ExpectRefusal(RunTool({"analyze", "-q", dir / "format.h264"}), dir / "format.h264",
                "the picture changes from 64x48 yuv420p to 64x48 yuv444p at frame 10");
  // A sequence whose second frame gains alpha would lose it.
  WriteImageFile(dir / "seq_1.png", TestImage(16, 8, 8, false), false);
  WriteImageFile(dir / "seq_2.png", TestImage(16, 8, 8, true), true);
  ExpectRefusal(RunTool({"analyze", "-q", dir / "seq_%d.png"}), dir / "seq_2.png",
                "4 channels with alpha of 8-bit samples; the sequence's first frame 16x8, 3 "
                "channels of 8-bit samples");
}

// A FIFO blocks in open() and /dev/zero never ends: neither is read.
TEST(InputFileTest, WhatIsNotARegularFileIsRefused) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0644), 0);
  ExpectRefusal(RunBounded({"analyze", "-q", dir / "pipe.png"}, 20), dir / "pipe.png",
                "not a regular file (a pipe)");
  ExpectRefusal(RunBounded({"analyze", "-q", "/dev/zero"}, 20), "/dev/zero",
                "not a regular file (a device)");
  ASSERT_EQ(mkfifo((dir / "seq_2.png").c_str(), 0644), 0);
  WriteImageFile(dir / "seq_1.png", TestImage(16, 8, 8, false), false);
  const RunResult sequence = RunBounded({"analyze", "-q", dir / "seq_%d.png"}, 20);
  EXPECT_EQ(sequence.exitCode, 0) << sequence.err;  // the sequence is frame 1 alone
  EXPECT_EQ(Lines(sequence.out), 1);
}

// Root reads any file, so the test runs the tool as nobody when it is root.
TEST(InputFileTest, PermissionDeniedIsSaidSo) {
  TempDir dir;
  const int uid = geteuid() == 0 ? 65534 : -1;
  if (uid >= 0 && RunBounded({"--version"}, 20, uid).exitCode != 0)
    GTEST_SKIP() << "the tool cannot run as nobody here";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  WriteImageFile(dir / "locked.png", TestImage(16, 8, 8, false), false);
  WriteImageFile(dir / "open_1.png", TestImage(16, 8, 8, false), false);
  std::filesystem::copy_file(dir / "locked.png", dir / "open_2.png");
  ASSERT_EQ(chmod((dir / "locked.png").c_str(), 0), 0);
  ASSERT_EQ(chmod((dir / "open_2.png").c_str(), 0), 0);
  ExpectRefusal(RunBounded({"analyze", "-q", dir / "locked.png"}, 20, uid), dir / "locked.png",
                "permission denied");
  ExpectRefusal(RunBounded({"analyze", "-q", dir / "open_%d.png"}, 20, uid), dir / "open_2.png",
                "permission denied");
}

// A folder of another user the tool may not write into: permission denied,
// whichever file of the output is refused first (the lock).
TEST(OutputFileTest, AFolderOfAnotherUserIsPermissionDenied) {
  TempDir dir;
  const int uid = geteuid() == 0 ? 65534 : -1;
  if (uid >= 0 && RunBounded({"--version"}, 20, uid).exitCode != 0)
    GTEST_SKIP() << "the tool cannot run as nobody here";
  ASSERT_EQ(chmod(dir.path().c_str(), uid >= 0 ? 0755 : 0555), 0);
  WriteImageFile(dir / "in.png", TestImage(16, 8, 8, false), false);
  for (const char* output : {"out.png", "out.mkv", "out_%04d.png"})
    ExpectRefusal(RunBounded({"apply", "-q", dir / "in.png", dir / output}, 20, uid), dir / output,
                  ": cannot be written: permission denied");
  chmod(dir.path().c_str(), 0755);
}

// A budget below a megabyte is said in its own unit, in the refusal of a
// run that it cannot hold.
TEST(MessageTest, AMemoryBudgetIsSaidAsGiven) {
  TempDir dir;
  Shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 30 -c:v ffv1 '" +
        dir / "in.mkv" + "'");
  for (const auto& [budget, said] :
       {std::pair<const char*, const char*>{"1", "1 byte"}, {"100K", "100 KB"}}) {
    const RunResult r = RunTool(
        {"apply", "-y", "--smoothing", "1", "--memory", budget, dir / "in.mkv", dir / "out.mkv"});
    EXPECT_NE(r.err.find(std::string("memory budget of ") + said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("memory budget of 1 MB"), std::string::npos) << r.err;
  }
}

TEST(MessageTest, ACheckboxValueOtherThanZeroOrOneIsNamed) {
  TempDir dir;
  WriteImageFile(dir / "in.png", TestImage(16, 8, 8, false), false);
  const RunResult r = RunTool({"apply", "--scene-detect", "2", dir / "in.png", dir / "out.png"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "autocolor: --scene-detect is a checkbox: it takes 0 or 1, keys FRAME:0|1,... "
            "(0:0,48:1), or nothing (on); not \"2\"\n");
  const char* off[] = {"autocolor", "apply", "--scene-detect", "0", "a.png", "b.png"};
  const ParamTable table = ReadParamTable(AUTOCOLOR_MODULE_PATH);
  const Options o = ParseCommandLine(6, off, [&](const std::string&) { return table; });
  EXPECT_EQ(o.params.at(table.Require(kSceneDetectName).index).keys.front().value, 0.0);
  EXPECT_EQ(o.input, "a.png");
}

TEST(MessageTest, AModuleOutOfMemoryIsSaidSo) {
  TempDir dir;
  WriteImageFile(dir / "in.png", TestImage(16, 8, 8, false), false);
  const RunResult r = RunTool(
      {"apply", "--plugin", OUT_OF_MEMORY_MODULE_PATH, "-q", dir / "in.png", dir / "out.png"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("render of frame 0 failed: out of memory"), std::string::npos) << r.err;
}

// A decoder that runs out of memory on its first frame.
class StarvedDecoder final : public FrameDecoder {
 public:
  const std::string& name() const override { return name_; }
  FrameShape shape() const override { return {4, 4, 8}; }
  void SkipTo(int32_t) override {}
  bool Next(int32_t, std::unique_ptr<PendingFrame>*) override { throw std::bad_alloc(); }

 private:
  std::string name_ = "clip.mkv";
};

TEST(MessageTest, OutOfMemoryWhileDecodingNamesTheFile) {
  StarvedDecoder decoder;
  std::atomic<bool> stop{false};
  const RenderPlan plan;
  FrameWindow window(plan, 0, 2, 3, stop);
  FrameSupply supply(decoder, window, 2, true, 1);
  try {
    supply.Finish();
    ADD_FAILURE() << "no failure";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "clip.mkv: out of memory while decoding");
  }
}

// What the output cannot keep is one note each on stderr (and nothing with
// -q); the frame is still written.
TEST(LossNoteTest, ChannelsBeyondAlphaAndFloatAlphaAreNoted) {
  TempDir dir;
  const auto write = [&](const std::string& name, int channels, OIIO::TypeDesc type) {
    OIIO::ImageSpec spec(16, 8, channels, type);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    spec.channelnames.resize(size_t(channels));
    spec.alpha_channel = 3;
    std::vector<float> samples(size_t(16) * 8 * size_t(channels), 0.25f);
    auto out = OIIO::ImageOutput::create(dir / name);
    ASSERT_TRUE(out && out->open(dir / name, spec)) << OIIO::geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, samples.data()));
    ASSERT_TRUE(out->close());
  };
  write("five.tif", 5, OIIO::TypeDesc::UINT8);
  write("float.exr", 4, OIIO::TypeDesc::FLOAT);
  struct Case {
    const char *input, *output, *note;
    size_t notes;  // in all: floating point has more to say
  };
  for (const Case& c : {Case{"five.tif", "out.tif",
                             "five.tif: its channel 5 beyond colour "
                             "and alpha is not written",
                             1},
                        Case{"float.exr", "out.png",
                             "float.exr: its floating-point alpha is "
                             "written clamped to 0..1 and rounded",
                             3}}) {
    const std::string input = dir / c.input;
    const RunResult r =
        RunTool({"apply", "--plugin", AUTOCOLOR_MODULE_PATH, "-y", input, dir / c.output});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("autocolor: note: " + dir / c.note), std::string::npos) << r.err;
    size_t notes = 0;
    for (size_t at = r.err.find("note:"); at != std::string::npos; at = r.err.find("note:", at + 1))
      ++notes;
    EXPECT_EQ(notes, c.notes) << r.err;
    const RunResult quiet =
        RunTool({"apply", "--plugin", AUTOCOLOR_MODULE_PATH, "-q", "-y", input, dir / c.output});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
  }
}

// A Netpbm maximum of 0 leaves no valid sample; OpenImageIO reads it as
// white.
TEST(NetpbmTest, AMaximumOfZeroIsRefused) {
  TempDir dir;
  WriteFile(dir / "zero.ppm", "P6\n2 2\n0\n" + std::string(12, '\x07'));
  WriteFile(dir / "zero.pgm", "P5\n# comment\n2 2\n0\n" + std::string(4, '\x07'));
  WriteFile(dir / "plain.ppm", "P3\n1 1\n0\n0 0 0\n");
  WriteFile(dir / "fine.ppm", "P6\n2 2\n255\n" + std::string(12, '\x07'));
  for (const char* name : {"zero.ppm", "zero.pgm", "plain.ppm"})
    ExpectRefusal(RunTool({"analyze", "-q", dir / name}), dir / name,
                  "its maximum sample value is 0");
  EXPECT_EQ(RunTool({"analyze", "-q", dir / "fine.ppm"}).exitCode, 0);
}

}  // namespace
}  // namespace autocolor::cli
