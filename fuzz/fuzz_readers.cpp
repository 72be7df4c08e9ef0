// Damaged files into the command-line tool's readers, opened as
// `autocolor` opens an input.  The first byte picks the file's extension
// (a still's, an animation's, a container's, or one that names nothing, so
// that the readers' sniffing decides), the rest is the file.  Either the
// file is refused with one RunError, or the reader has frames, a size and,
// for a video with times, a time for each frame, and every frame it gives
// has that size.  Nothing may crash, leak or read out of bounds; the
// libraries' own code is not instrumented, so what they do wrong shows only
// where it reaches ours.  The seeds (fuzz/corpus/readers/, written by
// fuzz/write-reader-seeds) are small intact and damaged files of each kind.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "engine/errors.h"
#include "engine/notes.h"
#include "media/media.h"

namespace {

using namespace autocolor::engine;
using namespace autocolor::media;

const char* const kExtensions[] = {"png", "gif", "webp", "tif", "jpg", "exr",
                                   "dpx", "ppm", "mkv",  "mp4", "y4m", "bin"};

// Frames read from one input at most: a few kilobytes may hold many
// tiny ones, and the first few are where a reader goes wrong.
constexpr int32_t kFramesRead = 8;

// This process's own folder for the file, removed at exit (each input's
// file is removed once read).
char gFolder[] = "/tmp/fuzz_readers.XXXXXX";
const std::string& Folder() {
  static const std::string folder = [] {
    if (!mkdtemp(gFolder)) std::abort();
    std::atexit([] { rmdir(gFolder); });
    return std::string(gFolder);
  }();
  return folder;
}

void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, data, size) != ssize_t(size) || close(fd) != 0) std::abort();
}

void Fail(const char* what) {
  std::fprintf(stderr, "reader opened with %s\n", what);
  std::abort();
}

void ReadAll(const std::string& path) {
  ReadOptions options;
  options.maxPixels = 1 << 16;  // a damaged header's huge frame is refused, not allocated
  const std::unique_ptr<FrameReader> reader = OpenReader(path, options);
  const ClipInfo& clip = reader->info();
  if (clip.frameCount < 1) Fail("no frames");
  if (clip.width < 1 || clip.height < 1) Fail("no size");
  if (!clip.times.starts.empty() && clip.times.starts.size() != size_t(clip.frameCount))
    Fail("times for another number of frames");
  SourceFrame frame;
  for (int32_t n = 0; n < kFramesRead && reader->Next(&frame); ++n)
    if (frame.image.width != clip.width || frame.image.height != clip.height)
      Fail("a frame of another size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SetNotesQuiet(true);
  const std::string path = Folder() + "/input." + kExtensions[data[0] % std::size(kExtensions)];
  WriteInput(path, data + 1, size - 1);
  try {
    ReadAll(path);
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
  unlink(path.c_str());
  return 0;
}
