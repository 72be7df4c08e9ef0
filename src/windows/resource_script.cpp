// The Windows resources of the module, derived at compile time from the one
// record that says what the module is (host/plugin_properties.h).
//
// A Windows host learns two things from a DLL before it runs any of its code:
// the property list, which we ship as a custom resource (type "KXPL", name
// ".kxprops") holding the very bytes the ELF build puts in its section, and
// the version resource, which Explorer, installers and hosts read with the
// version API.  Neither may be written out by hand a second time: a version
// bumped in one place and not the other would ship a module that describes
// itself two ways.
//
// So this file is compiled for the target but never linked.  It places two
// objects in sections of their own, and the build copies each section's
// bytes out of the object file:
//   .kxprops  the property-list record itself, byte for byte as the target
//             compiler lays it out;
//   .rcsrc    the resource script, formatted by constexpr code from the same
//             record: the version numbers, the language and code page, and
//             texts taken from the record's name and match name.
// The resource compiler then builds both resources from that script.
#include <cstddef>
#include <cstdint>

#include "host/plugin_properties.h"

#ifndef AUTOCOLOR_MODULE_FILE_NAME
#error "AUTOCOLOR_MODULE_FILE_NAME (the DLL's file name) must be defined"
#endif
#ifndef AUTOCOLOR_PROPERTY_FILE_NAME
#error "AUTOCOLOR_PROPERTY_FILE_NAME (the file holding the record's bytes) must be defined"
#endif

namespace autocolor {
namespace {

// Values of the version resource that the resource compiler's headers would
// name; spelled as numbers so the script needs no include path.
constexpr uint32_t kVersionFileOs = 0x00040004;  // VOS_NT_WINDOWS32
constexpr uint32_t kVersionFileTypeDll = 2;      // VFT_DLL
constexpr uint32_t kVersionFlagsMask = 0x3f;     // VS_FFI_FILEFLAGSMASK

// Text under construction in a fixed buffer; writing past the end is not a
// constant expression, so an overflow stops the build.
class ScriptText {
 public:
  static constexpr size_t kCapacity = 4096;

  constexpr void Put(const char* text) {
    while (*text) PutChar(*text++);
  }
  constexpr void PutChar(char c) { chars_[length_++] = c; }
  constexpr void PutDecimal(uint32_t value) {
    char digits[10] = {};
    int count = 0;
    do {
      digits[count++] = char('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) PutChar(digits[--count]);
  }
  // Exactly four lower-case hex digits, as a string-table block name wants.
  constexpr void PutHex4(uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4) PutChar("0123456789abcdef"[(value >> shift) & 15]);
  }
  // A string literal of the script, of the text's first `count` characters
  // at most (it may end earlier): quotes doubled, backslashes escaped.
  constexpr void PutQuoted(const char* text, size_t count) {
    PutChar('"');
    for (size_t i = 0; i < count && text[i]; ++i) {
      if (text[i] == '"') PutChar('"');
      if (text[i] == '\\') PutChar('\\');
      PutChar(text[i]);
    }
    PutChar('"');
  }
  // Pads with line breaks to a multiple of `unit` bytes (see kSectionUnit).
  constexpr void PadTo(size_t unit) {
    while (length_ % unit != 0) PutChar('\n');
  }

  constexpr size_t length() const { return length_; }
  constexpr char at(size_t i) const { return chars_[i]; }

 private:
  char chars_[kCapacity] = {};  // the text, unterminated
  size_t length_ = 0;           // characters written
};

// The default text of a localised "key=default" entry: what follows the
// first '='.  The name's default is the product's name as users see it.
template <size_t N>
constexpr const char* DefaultText(const char (&entry)[N]) {
  for (size_t i = 0; i < N && entry[i]; ++i)
    if (entry[i] == '=') return entry + i + 1;
  return entry;
}

// The opening of VALUE "key", inside a string-table block.
constexpr void PutValueKey(ScriptText& s, const char* key) {
  s.Put("      VALUE ");
  s.PutQuoted(key, ScriptText::kCapacity);
  s.Put(", ");
}

// VALUE "key", "text" for a text of at most `size` bytes.
constexpr void PutTextValue(ScriptText& s, const char* key, const char* text, size_t size) {
  PutValueKey(s, key);
  s.PutQuoted(text, size);
  s.Put("\n");
}

// "9.0.0.247" or "9.0.0" as a version text.
template <size_t N>
constexpr void PutVersionValue(ScriptText& s, const char* key, const uint16_t (&parts)[N]) {
  PutValueKey(s, key);
  s.PutChar('"');
  for (size_t i = 0; i < N; ++i) {
    if (i) s.PutChar('.');
    s.PutDecimal(parts[i]);
  }
  s.Put("\"\n");
}

// "9,0,0,247": the binary version fields, always four numbers.
template <size_t N>
constexpr void PutBinaryVersion(ScriptText& s, const uint16_t (&parts)[N]) {
  static_assert(N <= 4, "a binary version has four parts");
  for (size_t i = 0; i < 4; ++i) {
    if (i) s.PutChar(',');
    s.PutDecimal(i < N ? parts[i] : 0);
  }
}

// The property list: a custom resource whose bytes the resource compiler
// takes from the file copied out of the .kxprops section.
constexpr void PutPropertyResource(ScriptText& s) {
  s.PutQuoted(KX_PROPERTY_SECTION, sizeof KX_PROPERTY_SECTION);
  s.PutChar(' ');
  s.Put(KX_PROPERTY_MAGIC);
  s.PutChar(' ');
  s.PutQuoted(AUTOCOLOR_PROPERTY_FILE_NAME, sizeof AUTOCOLOR_PROPERTY_FILE_NAME);
  s.Put("\n\n");
}

// The version resource: binary versions, one string table in the record's
// language and code page, and the translation that points readers at it.
constexpr void PutVersionResource(ScriptText& s, const KxPropertyList& p) {
  s.Put("1 VERSIONINFO\nFILEVERSION ");
  PutBinaryVersion(s, p.fileVersion);
  s.Put("\nPRODUCTVERSION ");
  PutBinaryVersion(s, p.productVersion);
  s.Put("\nFILEFLAGSMASK ");
  s.PutDecimal(kVersionFlagsMask);
  s.Put("\nFILEFLAGS 0\nFILEOS ");
  s.PutDecimal(kVersionFileOs);
  s.Put("\nFILETYPE ");
  s.PutDecimal(kVersionFileTypeDll);
  s.Put("\nFILESUBTYPE 0\nBEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"");
  s.PutHex4(p.versionLanguage);
  s.PutHex4(p.versionCodePage);
  s.Put("\"\n    BEGIN\n");
  const char* product = DefaultText(p.name);
  PutTextValue(s, "ProductName", product, sizeof p.name);
  PutTextValue(s, "FileDescription", product, sizeof p.name);
  PutVersionValue(s, "FileVersion", p.fileVersion);
  PutVersionValue(s, "ProductVersion", p.productVersion);
  PutTextValue(s, "InternalName", p.matchName, sizeof p.matchName);
  PutTextValue(s, "OriginalFilename", AUTOCOLOR_MODULE_FILE_NAME,
               sizeof AUTOCOLOR_MODULE_FILE_NAME);
  s.Put("    END\n  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", ");
  s.PutDecimal(p.versionLanguage);
  s.Put(", ");
  s.PutDecimal(p.versionCodePage);
  s.Put("\n  END\nEND\n");
}

// A section's size in the object file is rounded up to its alignment, which
// is that of its contents and at least 4 bytes in COFF objects.  Both objects
// below carry an explicit alignment (which the compiler then never raises
// for speed): the record its own, so its section holds exactly its bytes,
// and the script 1, padded with line breaks to a multiple of 16 bytes so
// that no NUL byte follows it in the copied file.
constexpr size_t kSectionUnit = 16;

constexpr ScriptText BuildScript(const KxPropertyList& p) {
  ScriptText s;
  s.Put("// Generated from host/plugin_properties.h by resource_script.cpp.\n\n");
  PutPropertyResource(s);
  PutVersionResource(s, p);
  s.PadTo(kSectionUnit);
  return s;
}

constexpr ScriptText kScriptText = BuildScript(kPluginProperties);

// The script without the unused rest of the buffer.
struct Script {
  char chars[kScriptText.length()];  // the script's bytes, unterminated
};

constexpr Script Trim(const ScriptText& text) {
  Script script = {};
  for (size_t i = 0; i < text.length(); ++i) script.chars[i] = text.at(i);
  return script;
}

static_assert(sizeof(Script) % kSectionUnit == 0, "the script fills its section exactly");

// The two sections the build copies out of this object.
__attribute__((section(KX_PROPERTY_SECTION), used, aligned(alignof(KxPropertyList))))
const KxPropertyList kResourcePropertyList = kPluginProperties;
__attribute__((section(".rcsrc"), used, aligned(1))) const Script kResourceScript =
    Trim(kScriptText);

}  // namespace
}  // namespace autocolor
