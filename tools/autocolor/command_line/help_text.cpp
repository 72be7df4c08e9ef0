// The text of --help, put together from the rows of the commands and
// options (option_rows.h), the parameters the module declares
// (param_options.h) and a few paragraphs on what the tool does with files.
// Nothing here lists an option by hand: an option's line comes from its row,
// and which command takes it from the row's commands.
#include <cctype>
#include <cstring>
#include <sstream>

#include "command_line/cli_options.h"
#include "command_line/option_rows.h"
#include "media/containers.h"
#include "media/video/codec_policy.h"

namespace autocolor::cli {
namespace {

constexpr size_t kWidth = 80;         // columns of the help
constexpr size_t kOptionColumn = 24;  // where an option's description starts

// `text` wrapped into lines of at most kWidth columns, the first starting
// at `column` (the caller has written what comes before it), the others
// indented by `indent`.  A '\n' in `text` starts a new line.
std::string Wrap(const std::string& text, size_t column, size_t indent) {
  std::string out;
  size_t at = column;     // the column the next character goes to
  bool lineEmpty = true;  // nothing written on this line yet
  const auto newLine = [&] {
    out += "\n" + std::string(indent, ' ');
    at = indent;
    lineEmpty = true;
  };
  std::istringstream lines(text);
  std::string line;
  for (bool first = true; std::getline(lines, line); first = false) {
    if (!first) newLine();
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (!lineEmpty && at + 1 + word.size() > kWidth) newLine();
      if (!lineEmpty) {
        out += ' ';
        ++at;
      }
      out += word;
      at += word.size();
      lineEmpty = false;
    }
  }
  return out + "\n";
}

// A paragraph from the first column.
std::string Paragraph(const std::string& text) {
  return Wrap(text, 0, 0);
}

// `label` and then `text` from column `textColumn`, wrapped; a label too
// long for its column goes on a line of its own.
std::string Entry(const std::string& label, const std::string& text, size_t textColumn) {
  if (label.size() >= textColumn)
    return label + "\n" + std::string(textColumn, ' ') + Wrap(text, textColumn, textColumn);
  return label + std::string(textColumn - label.size(), ' ') + Wrap(text, textColumn, textColumn);
}

// A row's help with the words it takes from the media layer's tables in
// place of their names in braces: the rows are the tool's, which runs
// without the media libraries (files_part.h), the help is the part's.
std::string WithTableWords(std::string help) {
  const std::pair<const char*, std::string (*)()> words[] = {{"{codecs}", &CodecNamesHelp},
                                                             {"{crf}", &CrfHelp},
                                                             {"{presets}", &PresetHelp},
                                                             {"{quality}", &QualityHelp}};
  for (const auto& [name, text] : words)
    if (const size_t at = help.find(name); at != std::string::npos)
      help.replace(at, std::strlen(name), text());
  return help;
}

std::string OptionEntry(const OptionRow& row) {
  return Entry(std::string("  ") + row.words + (row.value ? std::string(" ") + row.value : ""),
               WithTableWords(row.help), kOptionColumn);
}

// The words of the options whose commands include all of `with` and none of
// `without`.
std::vector<std::string> OptionsTakenBy(unsigned with, unsigned without) {
  std::vector<std::string> words;
  for (const OptionRow& row : OptionRows())
    if ((row.commands & with) == with && (row.commands & without) == 0) words.push_back(row.words);
  return words;
}

std::string Sentence(const char* summary) {
  std::string s = summary;
  s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
  return s + ".";
}

const char kIntro[] =
    "Corrects the colour of a still image, an image sequence or a video with the Auto Color "
    "module, driving it as a video application does.";

// What INPUT and OUTPUT may be; a null text is the one of VideoHelp.
const std::pair<const char*, const char*> kMediaKinds[] = {
    {"a still image",
     "any format OpenImageIO reads and writes: PNG, TIFF, JPEG, Netpbm, OpenEXR, ..."},
    {"a sequence",
     "a printf-style pattern such as shot_%04d.png, or oiiotool's shot.#.png or shot.@@@@.png "
     "(# stands for four digits, @ for one, a run of them between separators); the first frame "
     "is found automatically "
     "(--start N forces it) and the sequence runs to the first missing number; a note names it "
     "when frames follow the gap. Output frames "
     "keep the input's numbers; those of a video or a still are numbered from --start N, else "
     "from 0. %% stands for one %, in a pattern and in any other name; a % that starts no %d or "
     "%0Nd is kept as it is (100% crop.jpg names one file), and an input that exists under the "
     "name given is read as that file."},
    {"a video", nullptr},  // from the container rows: VideoHelp
    {"an animation",
     "an animated GIF, PNG (APNG) or WebP of two frames or more is a video of all its frames, "
     "at the rate its frame delays give. Delays of 10 ms or less are taken as 100 ms, as "
     "browsers show them; where the delays differ, smoothing counts frames at their average "
     "rate, a video output keeps each frame's own time, and a note says so. A clip of several "
     "frames written to OUTPUT.webp or OUTPUT.gif is one animation, each frame shown for its "
     "own time: WebP lossless (the corrected frames exactly, alpha too; --quality Q writes "
     "lossy frames), GIF reduced to 256 colours a frame, opaque, timed in hundredths of a "
     "second, which notes say."},
};

const char kParamsIntro[] =
    "Effect parameters. A slider takes one value or keys FRAME:VALUE,... (frames from 0, "
    "linear between keys, held beyond them). A checkbox given alone is on; it also takes keys "
    "FRAME:0|1,... (held from key to key). The module declares them: each option names the "
    "module's parameter, its range and default.";

const char kSamples[] =
    "Samples. An 8-bit file sample (0-255) enters the module as it is. A 16-bit sample V "
    "(0-65535) enters as s = (V*32768 + 32767) / 65535 and leaves as V = (s*65535 + 16384) / "
    "32768, in integers: the module's 16-bit range is 0-32768. Everything else is converted to "
    "8 or 16 bits first:";

const char* const kConversions[] = {
    "9- to 16-bit integer samples (10-bit video, 12-bit DPX...) to 16 bits; fewer than 8 bits, "
    "palette and 1-bit images to 8 bits;",
    "floating point (OpenEXR, float TIFF) to 16 bits, clamped to 0..1, and back to floating "
    "point when the output format stores it;",
    "grey to red = green = blue, and written as grey where the output format stores grey;",
    "YUV video to RGB with the stream's colour matrix and range, and back to YUV for an "
    "output in a codec that stores it (H.264, HEVC, ProRes, VP9).",
};

const char kDepthAndAlpha[] =
    "The output keeps the processing depth where its format allows (JPEG stores 8 bits, H.264 "
    "and ProRes 10, HEVC and VP9 12). With --depth 16 an 8-bit sample V is read as V*257; with "
    "--depth 8 a 16-bit one as (V*255 + 32767) / 65535.\n"
    "Alpha passes through unchanged where the output stores it (PNG, TIFF, EXR, .mkv, .avi; "
    ".mov at 10 bits); an input without alpha gets full alpha. An image output gets the input "
    "file's own alpha: 16-bit alpha exactly, and floating-point alpha exactly in a "
    "floating-point output, else clamped and rounded to 16 bits as colour is. Channels other "
    "than colour and alpha are not written.";

const char kStillsKeep[] =
    "Stills and sequences keep their ICC profile, EXIF (orientation, with the pixels not "
    "rotated; camera, exposure, dates, GPS, maker notes), IPTC, XMP, resolution and a PNG gamma "
    "tag where the output format stores them: EXIF, IPTC and XMP go whole into JPEG, TIFF and "
    "WebP, EXIF and XMP into PNG; a JPEG keeps a JPEG input's chroma subsampling, and each frame "
    "of a sequence keeps its own file's. Whatever an output cannot keep (a profile in WebP, "
    "IPTC in PNG, alpha or 16 bits in JPEG, pages after the first...) is one note on stderr "
    "naming it.";

const char kOutputsAndExit[] =
    "Outputs are written under a temporary name and renamed when complete; an existing output "
    "(or one that appears meanwhile) is kept unless -y is given, a failed write or Ctrl-C "
    "leaves none behind, and a run into an output that another run is writing is refused.\n"
    "Exit status: 0 done, 1 failed (one line on stderr says why), 2 bad command line, 130 "
    "interrupted.";

// What a video may be, and what each container writes and keeps.
std::string VideoHelp() {
  return "anything FFmpeg's libraries demux and decode (refused when cut short or damaged, "
         "never for what its header counts). " +
         VideoOutputsHelp() + " Kept: each frame's time stamps, rotation (" +
         ExtensionList(&Container::rotation, "and") +
         "), pixel aspect, colour tags (HDR10's mastering display and light levels in " +
         ExtensionList(&Container::hdrMetadata, "and") +
         "), a 4:2:2 or 4:4:4 input's chroma where the codec stores it, interlacing (" +
         ExtensionList(&Container::fieldOrder, "and") +
         "), audio (copied, or re-encoded where the container cannot hold its codec; audio "
         "before the first frame keeps its place), subtitles (text converted where the "
         "container cannot hold it: mov_text in .mp4), chapters and tags. An untagged video is "
         "read and tagged with the matrix players assume for its size. What cannot be kept is "
         "a note on stderr.";
}

// The effect parameters' lines, or why there are none.
std::string ParamEntries(const ParamTable& params, const std::string& unreadable) {
  if (!unreadable.empty()) return "  (not listed: the module cannot be read: " + unreadable + ")\n";
  std::ostringstream s;
  for (const ParamOption& p : params.options()) {
    std::ostringstream detail;
    detail << "(\"" << p.name << "\": ";
    if (p.kind == ParamKind::kSlider)
      detail << p.minimum << " to " << p.maximum << (p.percent ? " %" : "") << ", default "
             << p.defaultValue << ")";
    else
      detail << "default " << (p.defaultValue != 0.0 ? "on" : "off") << ")";
    s << Entry("  --" + p.option + (p.kind == ParamKind::kSlider ? " VALUE" : " [KEYS]"),
               p.help + "\n" + detail.str(), kOptionColumn);
  }
  return s.str();
}

// How plan hands its options on, and what join takes.
std::string PlanHandsOn() {
  return Paragraph(
      "plan takes the options of apply but " + ListOf(OptionsTakenBy(kForApply, kForPlan), "and") +
      ", and hands each on to the lines that take it: the shards', the join's. "
      "join takes " +
      ListOf(OptionsTakenBy(kForJoin, 0), "and") +
      ", as the plan gave them: the shards and the join must agree on how the input is read and "
      "the output encoded.");
}

std::string FullHelp(const ParamTable& params, const std::string& unreadable) {
  std::ostringstream s;
  s << "Usage:\n";
  for (const CommandRow& c : CommandRows()) s << "  autocolor " << c.usage << "\n";
  s << "  autocolor COMMAND --help     (the options of one command)\n"
       "  autocolor --help | --version\n\n"
    << Paragraph(kIntro) << "\nCommands:\n";
  for (const CommandRow& c : CommandRows()) s << Entry(std::string("  ") + c.word, c.summary, 11);
  s << "\nINPUT and OUTPUT:\n";
  for (const auto& [kind, text] : kMediaKinds)
    s << Entry(std::string("  ") + kind, text ? text : VideoHelp(), 18);
  s << "\n" << Paragraph(kParamsIntro) << ParamEntries(params, unreadable) << "\nOther options:\n";
  for (const OptionRow& row : OptionRows())
    if (row.commands != kForPlan) s << OptionEntry(row);
  s << "\nOptions of plan alone:\n";
  for (const OptionRow& row : OptionRows())
    if (row.commands == kForPlan) s << OptionEntry(row);
  s << "\n" << PlanHandsOn() << "\n" << Paragraph(kSamples);
  for (const char* item : kConversions) s << Entry("  -", item, 4);
  s << "  " << Wrap(kDepthAndAlpha, 2, 2) << "\n"
    << Paragraph(kStillsKeep) << "\n"
    << Paragraph(kOutputsAndExit);
  return s.str();
}

std::string CommandHelp(const CommandRow& command, const ParamTable& params,
                        const std::string& unreadable) {
  std::ostringstream s;
  s << "Usage: autocolor " << command.usage << "\n\n" << Paragraph(Sentence(command.summary));
  if (command.mask & kForParams)
    s << "\n" << Paragraph(kParamsIntro) << ParamEntries(params, unreadable);
  s << "\nOptions:\n";
  for (const OptionRow& row : OptionRows())
    if (row.commands & command.mask) s << OptionEntry(row);
  if (command.command == Command::kPlan) s << "\n" << PlanHandsOn();
  s << "\n"
    << Paragraph(
           "autocolor --help tells the rest: what INPUT and OUTPUT may be, how samples "
           "are converted, what a file keeps, and the exit status.");
  return s.str();
}

}  // namespace

std::string HelpText(const ParamTable& params, const std::string& unreadable, Command command) {
  const CommandRow* row = FindCommandRow(command);
  return row ? CommandHelp(*row, params, unreadable) : FullHelp(params, unreadable);
}

}  // namespace autocolor::cli
