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
// known by reading back a trial file (image_files.cpp); what it did not keep
// becomes one note per kind: the profile, the orientation, the resolution,
// the gamma, and the rest by name.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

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
// which OpenImageIO reads and does not write; and libpng refuses to write
// some profiles that readers take, libpng among them: one whose PCS
// illuminant is a rounding away from D50 (as Little CMS writes its own
// profiles, Display P3 and Rec. 2020 among them).  When `spec` has EXIF,
// or `profile` (an ICCProfile attribute) is given, the chunks go in after
// the header of the PNG file written in `file`, the rest of the file moving
// along.  Throws RunError when the file does not read back.
void AddPngChunks(const OIIO::ImageSpec& spec, const OIIO::ParamValue* profile, OutputFile& file);

// One line for each kind of `metadata` that `kept` (a file written with it,
// read back) lacks, as notes on `input` written by the `format` writer.
std::vector<std::string> MetadataLossNotes(const std::string& input, const std::string& format,
                                           const OIIO::ParamValueList& metadata,
                                           const OIIO::ImageSpec& kept);

}  // namespace autocolor::media
