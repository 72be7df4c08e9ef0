#include "media/containers.h"

#include <algorithm>
#include <cctype>

#include "media/media.h"
#include "media/video/codec_policy.h"

namespace autocolor::media {
namespace {

// clang-format off
const std::vector<Container> kContainers = {
    // ext    name         codec     audio   stamps dts    rotate fields colour hdr    chapt  subs   as text     crc    piece tag
    {"mkv",  "Matroska",  "ffv1",   "aac",  true,  false, false, true,  true,  true,  true,  true,  "ass",      true,  "AUTOCOLOR_PIECE"},
    {"mp4",  "MP4",       "h264",   "aac",  true,  true,  true,  true,  true,  true,  true,  false, "mov_text", false, "AUTOCOLOR_PIECE"},
    {"mov",  "QuickTime", "prores", "aac",  true,  true,  true,  true,  true,  true,  true,  false, "mov_text", false, "AUTOCOLOR_PIECE"},
    {"webm", "WebM",      "vp9",    "opus", true,  false, false, false, true,  true,  true,  false, "webvtt",   true,  "AUTOCOLOR_PIECE"},
    {"m4v",  "M4V",       "h264",   "aac",  true,  true,  true,  true,  true,  false, true,  false, "mov_text", false, "AUTOCOLOR_PIECE"},
    // AVI keeps only the keys it knows: a piece's tag is its comment.
    {"avi",  "AVI",       "ffv1",   "aac",  false, true,  false, false, false, false, false, false, nullptr,    false, "comment"},
};
// clang-format on

}  // namespace

const std::vector<Container>& Containers() {
  return kContainers;
}

const Container* FindContainer(const std::string& extension) {
  for (const Container& c : kContainers)
    if (extension == c.extension) return &c;
  return nullptr;
}

const Container* ContainerOf(const std::string& path) {
  return FindContainer(LowerExtension(path));
}

const char* SegmentTagKey(const std::string& path) {
  const Container* c = ContainerOf(path);
  return (c ? *c : kContainers.front()).pieceTagKey;
}

std::string ListOf(const std::vector<std::string>& words, const char* last) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i)
    list += (i == 0 ? "" : i + 1 == words.size() ? std::string(" ") + last + " " : ", ") + words[i];
  return list;
}

std::string ExtensionList(bool Container::*has, const char* last) {
  std::vector<std::string> extensions;
  for (const Container& c : kContainers)
    if (!has || c.*has) extensions.push_back(std::string(".") + c.extension);
  return ListOf(extensions, last);
}

std::string VideoOutputsHelp() {
  // The extensions of each default codec, in the order the table first
  // names it.
  std::vector<std::pair<std::string, std::vector<std::string>>> byCodec;
  for (const Container& c : kContainers) {
    auto it = std::find_if(byCodec.begin(), byCodec.end(),
                           [&](const auto& entry) { return entry.first == c.defaultCodec; });
    if (it == byCodec.end()) it = byCodec.insert(byCodec.end(), {c.defaultCodec, {}});
    it->second.push_back(std::string(".") + c.extension);
  }
  std::string help = "Output by extension: ";
  for (size_t i = 0; i < byCodec.size(); ++i) {
    const auto& [codec, extensions] = byCodec[i];
    help += (i ? ", " : "") + ListOf(extensions, "and") + " " + CodecNamed(codec).help;
    // The audio an output falls back to, where it is not the usual one.
    std::string audio = FindContainer(extensions.front().substr(1))->audioFallback;
    if (audio != kContainers.front().audioFallback) {
      audio[0] = char(std::toupper(static_cast<unsigned char>(audio[0])));
      help += " and " + audio;
    }
  }
  return help + ".";
}

}  // namespace autocolor::media
