// Validating and printing a module's property list.
#include "hostkit/property_list.h"

#include <cstring>
#include <iomanip>
#include <sstream>

#include "hostkit/elf_section.h"
#include "kx_records.h"
#if defined(_WIN32)
#include "pe_resources.h"
#endif

namespace hostkit {
namespace {

template <size_t N>
bool Terminated(const char (&text)[N]) {
  return std::memchr(text, '\0', N) != nullptr;
}

std::string Hex(uint32_t value) {
  std::ostringstream s;
  s << "0x" << std::hex << value;
  return s.str();
}

std::string FourCc(uint32_t code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((code >> shift) & 0xff);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

}  // namespace

std::string ValidatePropertyList(const KxPropertyList& list) {
  if (std::memcmp(list.magic, KX_PROPERTY_MAGIC, 4) != 0) return "bad magic";
  if (list.size != sizeof(KxPropertyList)) return "unexpected record size";
  if (list.format != KX_PROPERTY_FORMAT) return "unknown property-list format";
  if (list.kind != KX_KIND_VIDEO_EFFECT) return "not a video effect";
  if (!Terminated(list.name) || !Terminated(list.category) || !Terminated(list.entryPoint) ||
      !Terminated(list.matchName))
    return "unterminated text";
  if (list.entryPoint[0] == '\0') return "no entry point";
  if (list.matchName[0] == '\0') return "no match name";
  return {};
}

std::optional<KxPropertyList> ReadPropertyList(const std::string& path, std::string* error) {
#if defined(_WIN32)
  // A custom resource of type "KXPL" named after the ELF section.
  auto bytes = ReadPeResource(path, KX_PROPERTY_MAGIC, KX_PROPERTY_SECTION, error);
#else
  auto bytes = ReadElfSection(path, KX_PROPERTY_SECTION, error);
#endif
  if (!bytes) return std::nullopt;
  if (bytes->size() != sizeof(KxPropertyList)) {
    if (error) *error = path + ": property list has the wrong size";
    return std::nullopt;
  }
  KxPropertyList list;
  std::memcpy(&list, bytes->data(), sizeof list);
  const std::string why = ValidatePropertyList(list);
  if (!why.empty()) {
    if (error) *error = path + ": invalid property list: " + why;
    return std::nullopt;
  }
#if defined(_WIN32)
  // Windows shows a file's version from its version resource: it must say
  // what the list says.
  const std::string mismatch = CheckVersionResource(path, list);
  if (!mismatch.empty()) {
    if (error) *error = mismatch;
    return std::nullopt;
  }
#endif
  return list;
}

std::string FileVersionText(const KxPropertyList& l) {
  std::ostringstream s;
  s << l.fileVersion[0] << '.' << l.fileVersion[1] << '.' << l.fileVersion[2] << '.'
    << l.fileVersion[3];
  return s.str();
}

std::string ProductVersionText(const KxPropertyList& l) {
  std::ostringstream s;
  s << l.productVersion[0] << '.' << l.productVersion[1] << '.' << l.productVersion[2];
  return s.str();
}

std::string FormatPropertyList(const KxPropertyList& l,
                               const std::function<std::string(const char*)>& shown) {
  const auto text = [&](const char* entry) { return shown ? shown(entry) : std::string(entry); };
  std::ostringstream s;
  auto row = [&s](const char* label) -> std::ostream& {
    return s << std::left << std::setw(24) << label;
  };
  row("kind") << (l.kind == KX_KIND_VIDEO_EFFECT ? "video effect" : "unknown") << " ("
              << FourCc(l.kind) << ")\n";
  row("name") << text(l.name) << '\n';
  row("category") << text(l.category) << '\n';
  row("entry point") << l.entryPoint << '\n';
  row("property-list version") << l.listVersion << '\n';
  row("interface version") << l.specVersion << '\n';
  row("effect version") << l.effectVersion << " (" << Hex(l.effectVersion) << ")\n";
  row("information flags") << l.infoFlags << '\n';
  row("global flags") << l.globalFlags << " (" << Hex(l.globalFlags) << ")\n";
  row("match name") << l.matchName << '\n';
  row("reserved information") << l.reservedInfo << '\n';
  row("file version") << FileVersionText(l) << '\n';
  row("product version") << ProductVersionText(l) << '\n';
  row("version language") << Hex(l.versionLanguage) << ", code page " << l.versionCodePage << '\n';
  return s.str();
}

}  // namespace hostkit
