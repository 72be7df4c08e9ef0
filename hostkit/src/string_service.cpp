// The host's string service: reads the table a module announces and serves
// the localised texts.  This host has only the defaults.
#include <cstring>

#include "host_internal.h"

namespace hostkit {

// Splits at the first '=' and turns each "^n" of the text into a line break: "$$$/a=One^nTwo"
// gives the key "$$$/a" and the text "One", newline, "Two". Without '=', the whole entry is the
// key and the text is empty.
void SplitLocalisedEntry(const char* entry, std::string* key, std::string* text) {
  const char* eq = std::strchr(entry, '=');
  key->assign(entry, eq ? size_t(eq - entry) : std::strlen(entry));
  text->clear();
  if (!eq) return;
  for (const char* p = eq + 1; *p; ++p) {
    if (p[0] == '^' && p[1] == 'n') {
      *text += '\n';
      ++p;
    } else {
      *text += *p;
    }
  }
}

std::string Host::ShownText(const std::string& entry) const {
  if (entry.rfind("$$$/", 0) != 0) return entry;
  std::string key, text;
  SplitLocalisedEntry(entry.c_str(), &key, &text);
  // The first registered table holding the key wins, then the host's translations, then the
  // default carried in the entry itself.
  for (const TableRegistration& table : registrations_)
    for (size_t i = 0; i < table.keys.size(); ++i)
      if (table.keys[i] == key) return table.texts[i];
  auto translated = translations_.find(key);
  return translated != translations_.end() ? translated->second : text;
}

// Fills `out` as it goes, so after a false return it may hold part of a table.
bool ReadTableDescriptor(const KxStringTableDesc* desc, TableRegistration* out,
                         std::string* error) {
  constexpr int64_t kMaxEntries = 4096;
  if (!desc || !desc->kind || !desc->entries) {
    *error = "string table descriptor is incomplete";
    return false;
  }
  if (desc->count < 1 || desc->count > kMaxEntries) {
    *error = "string table has an implausible entry count";
    return false;
  }
  out->kind = desc->kind;
  out->count = desc->count;
  // The count includes the terminator: with a count of 3, entries 0 and 1 are read as texts and
  // entry 2 is checked below. A count of 1 is an empty table.
  for (int64_t i = 0; i + 1 < desc->count; ++i) {
    const KxStringEntry& e = desc->entries[i];
    if (!e.text) {
      *error = "string table entry " + std::to_string(i) + " has no text";
      return false;
    }
    std::string key, text;
    SplitLocalisedEntry(e.text, &key, &text);
    // Keys and texts grow together, as ShownText uses one index for both.
    out->keys.push_back(key);
    out->texts.push_back(text);
  }
  const KxStringEntry& last = desc->entries[desc->count - 1];
  if (last.text || last.reserved[0] != ~uint64_t{0} || last.reserved[1] != ~uint64_t{0}) {
    *error = "string table does not end with a terminating entry";
    return false;
  }
  return true;
}

}  // namespace hostkit
