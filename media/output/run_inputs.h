// The files this run reads, so that none of its outputs replaces one.
//
// `autocolor apply -y in.mkv ./in.mkv` would otherwise read the clip while
// it writes the output's temporary, then rename that over the clip: the
// original gone, exit 0.  Every input file is registered as the tool opens
// it (CheckInputFile: stills, each frame of a sequence, videos, the pieces
// of a join), by device and inode, and an output whose final name is one of
// them, however it is spelled or linked, is refused before anything is
// written (output_file.h).  Any thread may register or ask.
#pragma once

#include <sys/stat.h>

namespace autocolor::media {

// Registers the file `st` describes as one the run reads.
void RegisterInput(const struct stat& st);

// Whether the file `st` describes is one the run reads.
bool IsRunInput(const struct stat& st);

}  // namespace autocolor::media
