// What a still keeps beside its pixels on the way through the tool: its
// alpha exactly, its grey, its profile and metadata (read back with
// exiftool), the output controls of lossy formats, and one note for each
// thing its output cannot keep.  Every fixture is made here with
// OpenImageIO.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "cli_errors.h"
#include "media/media.h"
#include "tool_runner.h"

namespace autocolor::cli {
namespace {

namespace oiio = OIIO;
using testing::Args;
using testing::ReadFile;
using testing::RunResult;
using testing::RunTool;
using testing::Shell;
using testing::TempDir;

// The PCS illuminant of a profile's header: D50 as libpng holds it, or as
// Little CMS writes it (0.9642, 1, 0.8249 rounded), which libpng refuses to
// write and readers take.
enum class Illuminant { kD50, kD50Rounded };

// A minimal ICC display profile (version 2) for colour space `space`
// ("RGB " or "GRAY"), described as `text`.
std::vector<unsigned char> Profile(const std::string& space, const std::string& text,
                                   Illuminant illuminant = Illuminant::kD50) {
  std::vector<unsigned char> p(128 + 4 + 12, 0);
  const auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  const auto tag = [&](size_t at, const char* four) { std::memcpy(&p[at], four, 4); };
  be32(8, 0x02100000);
  tag(12, "mntr");
  tag(16, space.c_str());
  tag(20, "XYZ ");
  tag(36, "acsp");
  const bool rounded = illuminant == Illuminant::kD50Rounded;
  be32(68, rounded ? 0x0000F6D5 : 0x0000F6D6);  // the D50 illuminant
  be32(72, 0x00010000);
  be32(76, rounded ? 0x0000D32C : 0x0000D32D);
  be32(128, 1);  // one tag: the description
  const size_t desc = p.size();
  p.resize(desc + 12 + text.size() + 1 + 8 + 3 + 67, 0);
  tag(desc, "desc");
  be32(desc + 8, uint32_t(text.size() + 1));
  std::memcpy(&p[desc + 12], text.data(), text.size());
  tag(132, "desc");
  be32(136, uint32_t(desc));
  be32(140, uint32_t(p.size() - desc));
  while (p.size() % 4) p.push_back(0);
  be32(0, uint32_t(p.size()));
  return p;
}

// A test image of `channels` (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) of
// `type`, 256 x 256: smooth colour and, in 16 bits, every alpha value once;
// in floating point, alpha outside 0..1 and between the 16-bit steps too.
struct Fixture {
  int channels = 4;
  oiio::TypeDesc type = oiio::TypeDesc::UINT16;
  int width = 256;
  int height = 256;
  oiio::ParamValueList metadata;  // attributes written with it
};

void Write(const std::string& path, const Fixture& f) {
  oiio::ImageSpec spec(f.width, f.height, f.channels, f.type);
  if (f.channels == 2) {
    spec.channelnames = {"Y", "A"};
    spec.alpha_channel = 1;
  }
  for (const oiio::ParamValue& p : f.metadata) spec.attribute(p.name(), p.type(), p.data());
  const size_t pixels = size_t(f.width) * size_t(f.height);
  std::vector<float> samples(pixels * size_t(f.channels));
  const bool alpha = f.channels == 2 || f.channels == 4;
  const int colours = alpha ? f.channels - 1 : f.channels;
  for (size_t i = 0; i < pixels; ++i) {
    float* px = &samples[i * size_t(f.channels)];
    for (int c = 0; c < colours; ++c)
      px[c] = 0.1f + 0.7f * float((i * size_t(7 + 5 * c)) % 1000) / 1000.0f;
    if (!alpha) continue;
    float& a = px[f.channels - 1];
    a = float(i % 65536) / 65535.0f;
    if (f.type.is_floating_point()) a = i % 5 == 0 ? 1.5f : i % 7 == 0 ? -0.25f : a + 3e-6f;
  }
  auto out = oiio::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, spec)) << oiio::geterror();
  ASSERT_TRUE(out->write_image(oiio::TypeDesc::FLOAT, samples.data()));
  ASSERT_TRUE(out->close());
}

// A file's samples, all channels, converted to `type` by OpenImageIO.
struct Samples {
  oiio::ImageSpec spec;             // the file's header
  std::vector<unsigned char> data;  // interleaved samples of `type`
};

Samples Read(const std::string& path, oiio::TypeDesc type) {
  Samples s;
  // Alpha as stored: readers otherwise premultiply colour by it.
  oiio::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = oiio::ImageInput::open(path, &config);
  EXPECT_TRUE(in) << path << ": " << oiio::geterror();
  if (!in) return s;
  s.spec = in->spec();
  s.data.resize(size_t(s.spec.width) * size_t(s.spec.height) * size_t(s.spec.nchannels) *
                type.size());
  EXPECT_TRUE(in->read_image(0, 0, 0, s.spec.nchannels, type, s.data.data()));
  return s;
}

// Channel `c` of every pixel, as bytes.
std::vector<unsigned char> Channel(const Samples& s, int c, oiio::TypeDesc type) {
  const size_t size = type.size();
  const size_t channels = size_t(s.spec.nchannels);
  std::vector<unsigned char> out;
  for (size_t i = 0; i < s.data.size() / (channels * size); ++i) {
    const unsigned char* at = &s.data[(i * channels + size_t(c)) * size];
    out.insert(out.end(), at, at + size);
  }
  return out;
}

// What exiftool reads of `tags` in `path`: tag name to value.
std::map<std::string, std::string> Exif(const std::string& path, const std::string& tags) {
  std::istringstream lines(Shell("exiftool -s -s " + tags + " '" + path + "'"));
  std::map<std::string, std::string> found;
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) found[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return found;
}

// The notes of a run, one a line.
std::vector<std::string> Notes(const std::string& err) {
  std::vector<std::string> notes;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("autocolor: note: ", 0) == 0) notes.push_back(line.substr(17));
  return notes;
}

// `apply` with the module under test and no -q, so that notes show.
RunResult Apply(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"apply", "--plugin", AUTOCOLOR_MODULE_PATH, "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(all);
}

// The attributes of a photo from a camera: profile, orientation,
// resolution, EXIF, GPS and IPTC.
oiio::ParamValueList PhotoMetadata() {
  oiio::ImageSpec spec;
  const std::vector<unsigned char> icc = Profile("RGB ", "autocolor test");
  spec.attribute("ICCProfile", oiio::TypeDesc(oiio::TypeDesc::UINT8, int(icc.size())), icc.data());
  spec.attribute("Orientation", 6);
  spec.attribute("XResolution", 300.0f);
  spec.attribute("YResolution", 300.0f);
  spec.attribute("ResolutionUnit", "in");
  spec.attribute("Make", "Camera maker");
  spec.attribute("Exif:DateTimeOriginal", "2024:01:02 03:04:05");
  const float latitude[3] = {48, 51, 30};
  spec.attribute("GPS:Latitude", oiio::TypeDesc(oiio::TypeDesc::FLOAT, 3), latitude);
  spec.attribute("GPS:LatitudeRef", "N");
  spec.attribute("IPTC:Caption", "A caption");
  return spec.extra_attribs;
}

Fixture Photo() {
  Fixture f;
  f.channels = 3;
  f.type = oiio::TypeDesc::UINT8;
  f.width = 64;
  f.height = 48;
  f.metadata = PhotoMetadata();
  return f;
}

struct AlphaCase {
  const char* input;     // its extension picks the format
  oiio::TypeDesc type;   // of the input's samples
  const char* output;    // likewise
  oiio::TypeDesc alpha;  // what the output's alpha is compared in
};

class AlphaTest : public ::testing::TestWithParam<AlphaCase> {};

// Alpha is never changed by the module, so the file's own samples go back:
// exact where the output stores the input's depth and type, and 16-bit
// floating-point alpha read at 16 bits as the library reads it.  Colour is
// exactly what the host frame gives without them.  Through the host's
// 16-bit range alone, a 16-bit alpha loses its lowest bit and floating
// point is clamped and rounded.
TEST_P(AlphaTest, TheFilesOwnAlphaIsWritten) {
  const AlphaCase& c = GetParam();
  TempDir dir;
  Fixture f;
  f.type = c.type;
  Write(dir / c.input, f);
  ReadOptions read;
  read.forImageOutput = true;
  std::unique_ptr<FrameReader> reader = OpenReader(dir / c.input, read);
  SourceFrame frame;
  ASSERT_TRUE(reader->Next(&frame));
  ASSERT_TRUE(frame.extras);
  for (const std::string name : {"kept", "host"}) {
    const std::string path = dir / (name + "." + c.output);
    std::unique_ptr<FrameWriter> writer = CreateWriter(path, *reader, WriteOptions{false, {0, 0}});
    writer->WriteWithExtras(frame.image, name == "kept" ? frame.extras.get() : nullptr, {});
    writer->Finish({});
  }
  const Samples input = Read(dir / c.input, c.alpha);
  const Samples kept = Read(dir / (std::string("kept.") + c.output), c.alpha);
  const Samples host = Read(dir / (std::string("host.") + c.output), c.alpha);
  ASSERT_EQ(kept.spec.nchannels, 4);
  EXPECT_TRUE(Channel(kept, 3, c.alpha) == Channel(input, 3, c.alpha)) << "alpha changed";
  EXPECT_FALSE(Channel(host, 3, c.alpha) == Channel(input, 3, c.alpha)) << "nothing to keep";
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_TRUE(Channel(kept, ch, c.alpha) == Channel(host, ch, c.alpha)) << "colour " << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AlphaTest,
    ::testing::Values(AlphaCase{"in.png", oiio::TypeDesc::UINT16, "png", oiio::TypeDesc::UINT16},
                      AlphaCase{"in.tif", oiio::TypeDesc::UINT16, "tif", oiio::TypeDesc::UINT16},
                      AlphaCase{"in.exr", oiio::TypeDesc::FLOAT, "exr", oiio::TypeDesc::FLOAT},
                      AlphaCase{"in.exr", oiio::TypeDesc::HALF, "exr", oiio::TypeDesc::HALF},
                      AlphaCase{"in.exr", oiio::TypeDesc::FLOAT, "tif", oiio::TypeDesc::FLOAT},
                      AlphaCase{"in.exr", oiio::TypeDesc::FLOAT, "png", oiio::TypeDesc::UINT16}),
    [](const ::testing::TestParamInfo<AlphaCase>& info) {
      std::string in = info.param.input;
      return in.substr(3) + std::string(info.param.type.c_str()) + "To" + info.param.output;
    });

// The same through the tool, where the alpha travels with the frame from
// the reader past the module to the writer.
TEST(AlphaTest, TheToolKeepsTheFilesAlpha) {
  TempDir dir;
  for (const auto& [name, type] :
       {std::pair<std::string, oiio::TypeDesc>{"in.png", oiio::TypeDesc::UINT16},
        {"in.exr", oiio::TypeDesc::FLOAT}}) {
    Fixture f;
    f.type = type;
    Write(dir / name, f);
    const std::string out = dir / ("out" + name.substr(2));
    const RunResult r = RunTool(Args({"apply", "-y", dir / name, out}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Channel(Read(out, type), 3, type) == Channel(Read(dir / name, type), 3, type))
        << name;
  }
}

struct MetadataCase {
  const char* output;             // its extension picks the format
  std::vector<std::string> tags;  // exiftool's tags that must come back as they were
};

class MetadataTest : public ::testing::TestWithParam<MetadataCase> {};

// A photo's profile, orientation, resolution, dates, camera and GPS come
// back as exiftool reads them in the input; the pixels are not rotated.
TEST_P(MetadataTest, APhotosMetadataComesBack) {
  const MetadataCase& c = GetParam();
  TempDir dir;
  Write(dir / "photo.jpg", Photo());
  const RunResult r = RunTool(Args({"apply", "-y", dir / "photo.jpg", dir / c.output}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string tags;
  for (const std::string& t : c.tags) tags += " -" + t;
  const std::map<std::string, std::string> before = Exif(dir / "photo.jpg", tags);
  const std::map<std::string, std::string> after = Exif(dir / c.output, tags);
  for (const std::string& t : c.tags) {
    ASSERT_TRUE(before.count(t)) << t << " is not in the fixture";
    EXPECT_EQ(after.count(t) ? after.at(t) : "(none)", before.at(t)) << t;
  }
  const Samples out = Read(dir / c.output, oiio::TypeDesc::UINT8);
  EXPECT_EQ(out.spec.width, 64);
  EXPECT_EQ(out.spec.height, 48);
}

const std::vector<std::string> kCameraTags = {
    "ProfileDescription", "Orientation", "XResolution", "Make", "DateTimeOriginal", "GPSLatitude"};

INSTANTIATE_TEST_SUITE_P(
    Formats, MetadataTest,
    ::testing::Values(MetadataCase{"out.jpg",
                                   {"ProfileDescription", "Orientation", "XResolution", "Make",
                                    "DateTimeOriginal", "GPSLatitude", "Caption-Abstract"}},
                      MetadataCase{"out.tif",
                                   {"ProfileDescription", "Orientation", "XResolution", "Make",
                                    "DateTimeOriginal"}},
                      MetadataCase{"out.png", kCameraTags}),
    [](const ::testing::TestParamInfo<MetadataCase>& info) {
      return std::string(info.param.output).substr(4);
    });

// What OpenImageIO's writers drop, set with Exiv2 on a photo: the ISO
// speed, an XMP packet with fields it does not decode, and a camera's maker
// notes.
void AddCameraExtras(const std::string& path) {
  std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path, false).release());
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Image.Make"] = "Canon";
  exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(400);
  exif["Exif.Canon.OwnerName"] = "Owner";
  Exiv2::XmpData& xmp = image->xmpData();
  xmp["Xmp.dc.title"] = "lang=x-default A title";
  xmp["Xmp.xmp.Rating"] = "4";
  xmp["Xmp.xmpMM.DocumentID"] = "xmp.did:0123";
  image->writeMetadata();
}

struct BlocksCase {
  const char* output;              // its extension picks the format
  std::vector<std::string> notes;  // after "INPUT: "
};

class BlocksTest : public ::testing::TestWithParam<BlocksCase> {};

// A photo's EXIF (the ISO speed), GPS, maker notes and XMP come back whole
// in JPEG, TIFF and PNG, as exiftool reads them in the input; what a format
// has no place for is one note naming it.
TEST_P(BlocksTest, ExifGpsMakerNotesAndXmpComeBack) {
  const BlocksCase& c = GetParam();
  TempDir dir;
  Write(dir / "photo.jpg", Photo());
  AddCameraExtras(dir / "photo.jpg");
  const RunResult r = Apply({dir / "photo.jpg", dir / c.output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& n : c.notes) expected.push_back(dir / "photo.jpg: " + n);
  EXPECT_EQ(Notes(r.err), expected) << r.err;
  const std::string tags =
      " -ISO -GPSLatitude -OwnerName -XMP-dc:Title -XMP-xmp:Rating -XMP-xmpMM:DocumentID";
  const std::map<std::string, std::string> before = Exif(dir / "photo.jpg", tags);
  ASSERT_EQ(before.size(), 6u);
  EXPECT_EQ(Exif(dir / c.output, tags), before);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BlocksTest,
    ::testing::Values(BlocksCase{"out.jpg", {}}, BlocksCase{"out.tif", {}},
                      BlocksCase{"out.png", {"its IPTC is not kept: the png writer stores none"}},
                      BlocksCase{"out.webp",
                                 {"its resolution is not kept: the webp writer stores none",
                                  "its ICC profile is not kept: the webp writer stores none",
                                  "its IPTC is not kept: the webp writer stores none"}}),
    [](const ::testing::TestParamInfo<BlocksCase>& info) {
      return std::string(info.param.output).substr(4);
    });

// Each frame of a sequence keeps its own file's metadata.
TEST(MetadataTest, EachFrameOfASequenceKeepsItsOwn) {
  TempDir dir;
  for (int i = 1; i <= 2; ++i) {
    Fixture f = Photo();
    oiio::ImageSpec spec;
    spec.extra_attribs = f.metadata;
    spec.attribute("Exif:DateTimeOriginal", "2024:01:02 03:04:0" + std::to_string(i));
    f.metadata = spec.extra_attribs;
    Write(dir / ("in_" + std::to_string(i) + ".jpg"), f);
  }
  const RunResult r = RunTool(Args({"apply", "-y", dir / "in_%d.jpg", dir / "out_%d.png"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int i = 1; i <= 2; ++i)
    EXPECT_EQ(Exif(dir / ("out_" + std::to_string(i) + ".png"), "-DateTimeOriginal")
                  .at("DateTimeOriginal"),
              "2024:01:02 03:04:0" + std::to_string(i));
}

struct GreyCase {
  const char* input;    // its extension picks the format
  int channels;         // grey (1) or grey and alpha (2)
  oiio::TypeDesc type;  // of its samples
  const char* output;   // likewise
  int written;          // channels of the output
};

class GreyTest : public ::testing::TestWithParam<GreyCase> {};

// Grey stays grey where the output format stores it, with the samples the
// same image in RGB gets; elsewhere it becomes RGB, with a note.
TEST_P(GreyTest, StaysGreyWhereTheFormatStoresIt) {
  const GreyCase& c = GetParam();
  TempDir dir;
  Fixture grey;
  grey.channels = c.channels;
  grey.type = c.type;
  grey.width = 64;
  grey.height = 48;
  Write(dir / c.input, grey);
  const RunResult r = Apply({dir / c.input, dir / c.output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Samples out = Read(dir / c.output, c.type);
  EXPECT_EQ(out.spec.nchannels, c.written);
  const std::vector<std::string> notes = Notes(r.err);
  const bool rgbNote = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
    return n.find("its grey is written as RGB") != std::string::npos;
  });
  EXPECT_EQ(rgbNote, c.written >= 3) << r.err;
  if (c.written >= 3) return;
  // The same picture as RGB: its red is what grey became.
  const Samples rgbSource = Read(dir / c.input, c.type);
  const std::string rgbInput = dir / (std::string("rgb_") + c.input);
  {
    oiio::ImageSpec spec(grey.width, grey.height, c.channels + 2, c.type);
    std::vector<unsigned char> samples;
    const size_t size = c.type.size();
    for (size_t i = 0; i < size_t(grey.width) * size_t(grey.height); ++i) {
      const unsigned char* px = &rgbSource.data[i * size_t(c.channels) * size];
      for (int k = 0; k < 3; ++k) samples.insert(samples.end(), px, px + size);
      if (c.channels == 2) samples.insert(samples.end(), px + size, px + 2 * size);
    }
    auto o = oiio::ImageOutput::create(rgbInput);
    ASSERT_TRUE(o && o->open(rgbInput, spec) && o->write_image(c.type, samples.data()) &&
                o->close());
  }
  const std::string rgbOutput = dir / (std::string("rgb_") + c.output);
  ASSERT_EQ(Apply({rgbInput, rgbOutput}).exitCode, 0);
  const Samples fromRgb = Read(rgbOutput, c.type);
  EXPECT_TRUE(Channel(out, 0, c.type) == Channel(fromRgb, 0, c.type));
  if (c.channels == 2) {
    EXPECT_TRUE(Channel(out, 1, c.type) == Channel(fromRgb, 3, c.type)) << "alpha";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GreyTest,
    ::testing::Values(GreyCase{"g.png", 1, oiio::TypeDesc::UINT8, "out.png", 1},
                      GreyCase{"g.png", 2, oiio::TypeDesc::UINT8, "out.png", 2},
                      GreyCase{"g.png", 1, oiio::TypeDesc::UINT16, "out.png", 1},
                      GreyCase{"g.tif", 2, oiio::TypeDesc::UINT16, "out.tif", 2},
                      GreyCase{"g.png", 1, oiio::TypeDesc::UINT8, "out.tif", 1},
                      GreyCase{"g.png", 1, oiio::TypeDesc::UINT16, "out.pgm", 1},
                      GreyCase{"g.png", 1, oiio::TypeDesc::UINT8, "out.webp", 3}),
    [](const ::testing::TestParamInfo<GreyCase>& info) {
      return std::string(info.param.output).substr(4) + std::to_string(info.param.channels) + "x" +
             info.param.type.c_str();
    });

struct NotesCase {
  const char* name;                          // the case
  std::function<void(const TempDir&)> make;  // writes in.* into the folder
  const char* input;                         // made by `make`
  const char* output;                        // its extension picks the format
  std::vector<std::string> notes;            // each note, after "INPUT: ", in order
};

class StillNotesTest : public ::testing::TestWithParam<NotesCase> {};

// Each thing the output cannot keep is one note, and the rest is written.
TEST_P(StillNotesTest, EachLossIsOneNote) {
  const NotesCase& c = GetParam();
  TempDir dir;
  c.make(dir);
  const RunResult r = Apply({dir / c.input, dir / c.output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& n : c.notes) expected.push_back(dir / c.input + ": " + n);
  EXPECT_EQ(Notes(r.err), expected) << r.err;
  const RunResult quiet = RunTool(Args({"apply", "-y", dir / c.input, dir / c.output}));
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_TRUE(Notes(quiet.err).empty()) << quiet.err;
}

Fixture WithMetadata(Fixture f, oiio::ParamValueList metadata) {
  f.metadata = std::move(metadata);
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, StillNotesTest,
    ::testing::Values(
        NotesCase{"AlphaAndDepth",
                  [](const TempDir& d) { Write(d / "in.png", Fixture{}); },
                  "in.png",
                  "out.jpg",
                  {"its alpha is not kept: the jpeg writer stores none",
                   "its 16-bit samples are written as 8-bit: the jpeg writer stores no more"}},
        NotesCase{"PhotoIntoBmp",
                  [](const TempDir& d) { Write(d / "in.jpg", Photo()); },
                  "in.jpg",
                  "out.bmp",
                  {"its EXIF orientation is not kept: the bmp writer stores none",
                   "its resolution is not kept: the bmp writer stores none",
                   "its ICC profile is not kept: the bmp writer stores none",
                   "its EXIF is not kept: the bmp writer stores none",
                   "its GPS position is not kept: the bmp writer stores none",
                   "its IPTC is not kept: the bmp writer stores none"}},
        NotesCase{"ProfileIntoExr",
                  [](const TempDir& d) { Write(d / "in.jpg", Photo()); },
                  "in.jpg",
                  "out.exr",
                  {"its ICC profile is not kept: the openexr writer stores none"}},
        NotesCase{"ProfileRefused",
                  // A colour profile on a grey image, which libpng refuses.
                  [](const TempDir& d) {
                    Fixture f;
                    f.channels = 1;
                    f.type = oiio::TypeDesc::UINT8;
                    oiio::ImageSpec spec;
                    const std::vector<unsigned char> icc = Profile("RGB ", "colour");
                    spec.attribute("ICCProfile",
                                   oiio::TypeDesc(oiio::TypeDesc::UINT8, int(icc.size())),
                                   icc.data());
                    Write(d / "in.tif", WithMetadata(f, spec.extra_attribs));
                  },
                  "in.tif",
                  "out.png",
                  {"its ICC profile is not kept: the png writer refuses it (PNG write error: "
                   "profile 'Embedded Profile': 'RGB ': RGB color space not permitted on "
                   "grayscale PNG)"}},
        NotesCase{"FurtherPages",
                  [](const TempDir& d) {
                    oiio::ImageSpec spec(8, 8, 3, oiio::TypeDesc::UINT8);
                    std::vector<unsigned char> px(8 * 8 * 3, 90);
                    auto out = oiio::ImageOutput::create(d / "in.tif");
                    const oiio::ImageSpec pages[2] = {spec, spec};
                    ASSERT_TRUE(out->open(d / "in.tif", 2, pages));
                    ASSERT_TRUE(out->write_image(oiio::TypeDesc::UINT8, px.data()));
                    ASSERT_TRUE(out->open(d / "in.tif", spec, oiio::ImageOutput::AppendSubimage));
                    ASSERT_TRUE(out->write_image(oiio::TypeDesc::UINT8, px.data()));
                    ASSERT_TRUE(out->close());
                  },
                  "in.tif",
                  "out.png",
                  {"only its first image is read, not the 1 further one (pages, parts or "
                   "frames)"}},
        NotesCase{"GammaIntoJpeg",
                  [](const TempDir& d) {
                    Fixture f;
                    f.channels = 3;
                    f.type = oiio::TypeDesc::UINT8;
                    oiio::ImageSpec spec;
                    spec.attribute("oiio:ColorSpace", "linear");
                    spec.attribute("oiio:Gamma", 1.0f);
                    Write(d / "in.png", WithMetadata(f, spec.extra_attribs));
                  },
                  "in.png",
                  "out.jpg",
                  {"its gamma tag is not kept: the jpeg writer stores none"}},
        NotesCase{"FloatIntoPng",
                  [](const TempDir& d) {
                    Fixture f;
                    f.type = oiio::TypeDesc::FLOAT;
                    Write(d / "in.exr", f);
                  },
                  "in.exr",
                  "out.png",
                  {"its floating-point colour is clamped to 0..1 and rounded to 16 bits for the "
                   "module",
                   "its floating-point samples are written as 16-bit integers: the png writer "
                   "stores no floating point",
                   "its floating-point alpha is written clamped to 0..1 and rounded to 16 bits, "
                   "as colour is"}}),
    [](const ::testing::TestParamInfo<NotesCase>& info) { return std::string(info.param.name); });

// Floating point into a format without it keeps the frames' 16 bits (the
// PNG writer on its own would take 8), and a gamma tag stays where it can.
TEST(DepthTest, FloatIntoPngIsSixteenBitAndGammaStaysInPng) {
  TempDir dir;
  Fixture f;
  f.type = oiio::TypeDesc::FLOAT;
  Write(dir / "in.exr", f);
  ASSERT_EQ(RunTool(Args({"apply", "-y", dir / "in.exr", dir / "out.png"})).exitCode, 0);
  EXPECT_EQ(Read(dir / "out.png", oiio::TypeDesc::UINT16).spec.format, oiio::TypeDesc::UINT16);

  Fixture linear;
  linear.channels = 3;
  linear.type = oiio::TypeDesc::UINT8;
  oiio::ImageSpec spec;
  spec.attribute("oiio:ColorSpace", "linear");
  spec.attribute("oiio:Gamma", 1.0f);
  Write(dir / "linear.png", WithMetadata(linear, spec.extra_attribs));
  ASSERT_EQ(RunTool(Args({"apply", "-y", dir / "linear.png", dir / "out2.png"})).exitCode, 0);
  EXPECT_EQ(Exif(dir / "out2.png", "-Gamma")["Gamma"], "1");
}

// A wide-gamut profile as Little CMS writes them, which libpng refuses to
// write, stays in a PNG as it was, from another format and from PNG, with
// no note; the pixels are those written without it.
TEST(ProfileTest, APngKeepsAProfileLibpngRefusesToWrite) {
  TempDir dir;
  Fixture f = Photo();
  oiio::ImageSpec spec;
  const std::vector<unsigned char> icc = Profile("RGB ", "Display P3", Illuminant::kD50Rounded);
  spec.attribute("ICCProfile", oiio::TypeDesc(oiio::TypeDesc::UINT8, int(icc.size())), icc.data());
  Write(dir / "p3.tif", WithMetadata(f, spec.extra_attribs));
  Write(dir / "plain.tif", WithMetadata(f, {}));
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"p3.tif", "p3.png"},
                                 {"p3.png", "again.png"},
                                 {"plain.tif", "plain.png"}}) {
    const RunResult r = Apply({dir / from, dir / to});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Notes(r.err).empty()) << r.err;
  }
  for (const char* out : {"p3.png", "again.png"}) {
    const Samples kept = Read(dir / out, oiio::TypeDesc::UINT8);
    const oiio::ParamValue* profile = kept.spec.find_attribute("ICCProfile");
    ASSERT_TRUE(profile) << out;
    const auto* bytes = static_cast<const unsigned char*>(profile->data());
    EXPECT_TRUE(std::vector<unsigned char>(bytes, bytes + profile->type().size()) == icc) << out;
  }
  EXPECT_TRUE(Read(dir / "p3.png", oiio::TypeDesc::UINT8).data ==
              Read(dir / "plain.png", oiio::TypeDesc::UINT8).data);
  EXPECT_EQ(Exif(dir / "again.png", "-ProfileDescription")["ProfileDescription"], "Display P3");
}

// A JPEG output keeps a JPEG input's chroma subsampling; from other formats
// it is the writer's own (4:2:0).
TEST(JpegTest, KeepsTheInputsChromaSubsampling) {
  TempDir dir;
  for (const char* subsampling : {"4:2:2", "4:4:4", "4:2:0"}) {
    oiio::ImageSpec spec;
    spec.attribute("jpeg:subsampling", subsampling);
    Write(dir / "in.jpg", WithMetadata(Photo(), spec.extra_attribs));
    ASSERT_EQ(
        Read(dir / "in.jpg", oiio::TypeDesc::UINT8).spec.get_string_attribute("jpeg:subsampling"),
        subsampling);
    ASSERT_EQ(RunTool(Args({"apply", "-y", dir / "in.jpg", dir / "out.jpg"})).exitCode, 0);
    EXPECT_EQ(
        Read(dir / "out.jpg", oiio::TypeDesc::UINT8).spec.get_string_attribute("jpeg:subsampling"),
        subsampling);
  }
  Write(dir / "in.png", Photo());
  ASSERT_EQ(RunTool(Args({"apply", "-y", dir / "in.png", dir / "out.jpg"})).exitCode, 0);
  EXPECT_EQ(
      Read(dir / "out.jpg", oiio::TypeDesc::UINT8).spec.get_string_attribute("jpeg:subsampling"),
      "4:2:0");
}

// --quality sets the quality of JPEG and WebP stills; other formats refuse
// it rather than ignore it.
TEST(QualityTest, SetsLossyQualityAndIsRefusedElsewhere) {
  TempDir dir;
  Fixture f;
  f.channels = 3;
  f.type = oiio::TypeDesc::UINT8;
  Write(dir / "in.png", f);
  for (const char* format : {"jpg", "webp"}) {
    const std::string plain = dir / (std::string("plain.") + format);
    const std::string low = dir / (std::string("low.") + format);
    ASSERT_EQ(RunTool(Args({"apply", "-y", dir / "in.png", plain})).exitCode, 0);
    ASSERT_EQ(RunTool(Args({"apply", "-y", "--quality", "30", dir / "in.png", low})).exitCode, 0);
    EXPECT_LT(ReadFile(low).size() * 2, ReadFile(plain).size()) << format;
  }
  const RunResult png =
      RunTool(Args({"apply", "-y", "--quality", "30", dir / "in.png", dir / "q.png"}));
  EXPECT_EQ(png.exitCode, 2);
  EXPECT_NE(png.err.find("--quality applies to JPEG and WebP stills"), std::string::npos)
      << png.err;
  EXPECT_EQ(RunTool(Args({"apply", "--quality", "0", dir / "in.png", dir / "q.jpg"})).exitCode, 2);
}

// A still's --codec is its format's compression, and one that its writer
// would replace by its own is refused.
TEST(CodecTest, AStillsCodecIsItsFormatsCompression) {
  TempDir dir;
  Fixture f;
  f.channels = 3;
  f.type = oiio::TypeDesc::UINT8;
  f.width = f.height = 16;
  Write(dir / "in.png", f);
  std::unique_ptr<FrameReader> reader = OpenReader(dir / "in.png", ReadOptions{});
  SourceFrame frame;
  ASSERT_TRUE(reader->Next(&frame));
  struct Case {
    const char* output;  // its extension picks the format
    const char* codec;   // asked for
    bool taken;          // written, else refused
  };
  for (const Case& c :
       {Case{"a.tif", "lzw", true}, Case{"b.tif", "packbits", true}, Case{"c.exr", "piz", true},
        Case{"d.tif", "bogus", false}, Case{"e.jpg", "zip", false}}) {
    WriteOptions options{false, {0, 0}};
    options.encode.codec = c.codec;
    if (!c.taken) {
      EXPECT_THROW(CreateWriter(dir / c.output, *reader, options), UsageError) << c.codec;
      continue;
    }
    std::unique_ptr<FrameWriter> writer = CreateWriter(dir / c.output, *reader, options);
    writer->Write(frame.image, {});
    writer->Finish({});
    EXPECT_EQ(Read(dir / c.output, oiio::TypeDesc::UINT8).spec.get_string_attribute("compression"),
              c.codec);
  }
}

}  // namespace
}  // namespace autocolor::cli
