// A still's EXIF, IPTC and XMP kept as blocks, through Exiv2.
//
// OpenImageIO decodes a file's EXIF, IPTC and XMP into attributes and each
// writer encodes what it knows of them again, losing on the way what it
// does not: the XMP it does not decode (the whole packet, in JPEG),
// maker notes, and in TIFF the GPS position and the ISO speed.  So where
// Exiv2 reads the input, its three blocks travel beside the frame as they
// were, and go into outputs whose format holds them: JPEG and TIFF through
// Exiv2, PNG in chunks of its own (eXIf for EXIF, iTXt for XMP;
// image_metadata.h).  A stale thumbnail is left out (it shows the picture
// before correction), and so are the tags that describe another file's
// samples (its size, strips and compression) or images it held besides.
//
// What an output kept of the blocks is known by reading them back from a
// trial file, and what it lost is one note for each group: EXIF, the GPS
// position, maker notes, IPTC and XMP.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/output/output_file.h"

#include "media/layer.h"

namespace autocolor::media {

// The blocks of one file (opaque outside metadata_blocks.cpp).
struct MetadataBlocks;

// The blocks of the file at `path`, or null when Exiv2 does not read its
// format, it holds none, or they are damaged (OpenImageIO's attributes
// then stand alone, as for any format Exiv2 does not know).
std::shared_ptr<const MetadataBlocks> ReadMetadataBlocks(const std::string& path);

// The same for a file in memory (a trial file read back).
std::shared_ptr<const MetadataBlocks> ReadMetadataBlocks(const std::string& bytes,
                                                         const std::string& name);

// Whether the tool writes the blocks into files of OpenImageIO's `format`:
// "jpeg", "tiff" and "png".
bool WritesMetadataBlocks(const std::string& format);

// Merges `blocks` into the JPEG or TIFF file written in `file`: the
// source's EXIF tags over the writer's, its IPTC and its XMP packet in
// place of the writer's; the samples and the profile stay as they were.
// Throws RunError when Exiv2 cannot write the file.
void WriteMetadataBlocks(const MetadataBlocks& blocks, OutputFile& file);

// The EXIF block as a PNG eXIf chunk holds it (a TIFF header and its
// directories), empty when there is none.
std::string ExifBytes(const MetadataBlocks& blocks);

// The XMP packet, empty when there is none.
const std::string& XmpPacket(const MetadataBlocks& blocks);

// The attributes OpenImageIO names the orientation and resolution by that
// `blocks` hold in their EXIF, which a file of them keeps there.
std::vector<std::string> KindsHeld(const MetadataBlocks& blocks);

// One line for each group of `source` that `kept` (the blocks of a file
// written with them, read back; null when none came back) lacks, as notes
// on `input` written by the `format` writer: "its GPS position is not
// kept", "its EXIF tags ISOSpeedRatings, ... are not kept".
std::vector<std::string> BlockLossNotes(const std::string& input, const std::string& format,
                                        const MetadataBlocks& source, const MetadataBlocks* kept);

// Notes on `input` for an output of `format` that does not take the
// blocks, beside `noted` (the notes on what OpenImageIO's attributes lost):
// for the maker notes, which OpenImageIO's writers never keep, and the XMP
// packet, of which they keep at most the fields OpenImageIO decodes.
std::vector<std::string> UnwrittenBlockNotes(const std::string& input, const std::string& format,
                                             const MetadataBlocks& blocks,
                                             const std::vector<std::string>& noted);

}  // namespace autocolor::media
