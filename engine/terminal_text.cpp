#include "engine/terminal_text.h"

#include <cstdio>

namespace autocolor::engine {
namespace {

// The bytes of a control character at `text[i]`: 1 for C0 and DEL, 2 for
// C1 in UTF-8 (0xC2 0x80 to 0xC2 0x9F), 0 for anything else.
size_t ControlAt(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && i + 1 < text.size()) {
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

std::string Escape(unsigned char c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    default: {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      return hex;
    }
  }
}

}  // namespace

bool HoldsControls(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (ControlAt(text, i)) return true;
  return false;
}

std::string EscapeControls(const std::string& text, const std::string& alsoEscaped) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t escaped = ControlAt(text, i);
    if (escaped == 0 && alsoEscaped.find(text[i]) != std::string::npos) escaped = 1;
    if (escaped == 0) out += text[i];
    for (size_t k = 0; k < escaped; ++k) out += Escape(static_cast<unsigned char>(text[i + k]));
    if (escaped > 1) i += escaped - 1;
  }
  return out;
}

}  // namespace autocolor::engine
