// What a still carries beside its pixels, and what an output keeps of it.
//
// OpenImageIO reads a file's metadata into attributes of its ImageSpec:
// the ICC profile, EXIF (orientation, camera, dates, GPS), IPTC, what it
// decodes of XMP, resolution, and format-specific ones.  The attributes
// that describe the image travel to the output; those that describe how one
// format encoded it (compression, strips, chroma subsampling) and the ones
// OpenImageIO adds of its own (its guess at a colour space, the profile's
// decoded fields) do not, so that an output is encoded as its own format
// chooses.  A gamma tag (PNG's gAMA) travels with the colour space it
// names.
//
// Each writer stores what its format can hold.  What an output kept is
// known by reading back a trial file (writer.cpp); what it did not keep
// becomes one note per kind: the profile, the orientation, the resolution,
// the gamma, each group (EXIF, GPS, IPTC, XMP), and the rest by name.  Where
// the source's EXIF, IPTC and XMP travel as blocks (metadata_blocks.h),
// those groups are the blocks' to keep.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "media/image/metadata_blocks.h"
#include "media/output/output_file.h"

#include "media/layer.h"

namespace autocolor::media {

// The attributes of `spec` that an output may keep.
OIIO::ParamValueList CarriedMetadata(const OIIO::ImageSpec& spec);

// Adds `metadata` to `spec`: all of it, or with `kept` only the attributes
// whose names `kept` has.
void AddMetadata(const OIIO::ParamValueList& metadata, const OIIO::ImageSpec* kept,
                 OIIO::ImageSpec* spec);

// `metadata` without the attribute `name`.  (A copy: removing from a
// ParamValueList frees an array attribute twice in OpenImageIO 2.4.)
OIIO::ParamValueList Without(const OIIO::ParamValueList& metadata, const std::string& name);

// PNG keeps EXIF (the orientation, camera, dates, GPS) in an eXIf chunk,
// which OpenImageIO reads and does not write, and XMP in an iTXt chunk;
// and libpng refuses to write some profiles that readers take, libpng
// among them: one whose PCS illuminant is a rounding away from D50 (as
// Little CMS writes its own profiles, Display P3 and Rec. 2020 among them).
// The chunks go in after the header of the PNG file written in `file`, the
// rest of the file moving along: `profile` (an ICCProfile attribute) when
// given, the EXIF of `blocks` or else of `spec`, and the XMP of `blocks`.
// Throws RunError when the file does not read back.
void AddPngChunks(const OIIO::ImageSpec& spec, const OIIO::ParamValue* profile,
                  const MetadataBlocks* blocks, OutputFile& file);

// Whether attribute `name` belongs to a group of metadata that a file's
// blocks carry whole (metadata_blocks.h): EXIF, GPS, IPTC or XMP, but for
// the orientation and resolution, which formats also store on their own.
bool InMetadataGroup(const std::string& name);

// "a, b, c and 4 more": the first few of `names`.
std::string NameList(const std::vector<std::string>& names);

// The note on `input` for a group of metadata that lost `lost` of its
// `count` items in an output of `format`: "`whole` is not kept" when it
// lost them all, else "`part` a, b... are not kept".
std::string LossNote(const std::string& input, const std::string& format, const std::string& whole,
                     const std::string& part, const std::vector<std::string>& lost, size_t count);

// One line for each kind of `metadata` that `kept` (a file written with it,
// read back) lacks, as notes on `input` written by the `format` writer:
// the profile, orientation, resolution and gamma tag, each group of
// metadata (EXIF, GPS position, IPTC, XMP), and the rest by name.
std::vector<std::string> MetadataLossNotes(const std::string& input, const std::string& format,
                                           const OIIO::ParamValueList& metadata,
                                           const OIIO::ImageSpec& kept);

}  // namespace autocolor::media
