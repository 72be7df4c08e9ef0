// Names as the tool prints them.
//
// A file name may hold any byte but '/' and NUL.  Printed as it is, a
// newline in one would break the one line a message is, and an escape
// sequence would drive the terminal; in a command line the tool writes
// (autocolor plan), a newline would end the command and start another.  So
// every control character (C0, DEL, and C1 as UTF-8 encodes it) is written
// as an escape: \n, \t, \r, else \xHH for each byte.  Every message the
// tool prints goes through TerminalText; plan quotes such a name as
// $'...', in which bash reads the escapes back as the bytes they stand for
// and which holds no quote but its own two.
#pragma once

#include <string>

namespace autocolor::engine {

// Whether `text` holds a control character.
bool HoldsControls(const std::string& text);

// `text` with each control character escaped, and each character of
// `alsoEscaped` too (for $'...': the backslash and the quote, which a
// shell without $'...' would take for the end of a quoted word).
std::string EscapeControls(const std::string& text, const std::string& alsoEscaped = "");

// `text` as printed on the terminal: EscapeControls without quoting.
inline std::string TerminalText(const std::string& text) {
  return EscapeControls(text);
}

}  // namespace autocolor::engine
