// What the image reader and writer share of OpenImageIO: what travels
// beside a frame for an image output (FileExtras), stderr muted while a
// library speaks for itself, its errors in one line, a file's bits per
// sample and the library's own conversion between sample types.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/notes.h"
#include "media/image/metadata_blocks.h"
#include "media/media.h"

namespace autocolor::media {

namespace oiio = OIIO;

struct FileExtras {
  OIIO::ParamValueList metadata;  // what an output may keep (image_metadata.h)
  std::string subsampling;        // a JPEG's chroma subsampling ("4:2:2"), for a JPEG output
  std::shared_ptr<const MetadataBlocks> blocks;  // its EXIF, IPTC and XMP whole, where read
  std::vector<uint16_t> alpha16;  // alpha of an integer file wider than 8 bits, as read at 16 bits
  std::vector<float> alphaFloat;  // alpha of a floating-point file, as stored
};

// Some image libraries (libpng) report a damaged file on stderr themselves
// before OpenImageIO hears of it.  The tool reports it in its own one line,
// so stderr points at /dev/null while a file is opened, read or written,
// several at once; the tool's own output waits for them (notes.h).
using LibraryNoiseMuted = engine::StderrMuted;

// The first line of `text`.
std::string FirstLine(std::string text);

// The library's last error in one line, or `fallback` when it has none.
std::string OiioError(const std::string& fallback);

// Bits per sample of the file `spec` describes (float counts its size).
int FileBitsOf(const oiio::ImageSpec& spec);

// Converts a frame of `channels` samples a pixel from type `from` to type
// `to` as the library converts what it reads and writes.
void ConvertFrame(int width, int height, int channels, oiio::TypeDesc from, const void* in,
                  oiio::TypeDesc to, void* out);

}  // namespace autocolor::media
