/*
 * The localised string table a module registers with the host's string
 * service.  Entries are "key=default" texts; "^n" inside a text is the host's
 * line break.  The layout is exchanged with the host as it stands
 * (little-endian, 32 bytes an entry).
 */
#ifndef KX_STRINGS_H
#define KX_STRINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KxStringEntry {
  const char* text;     /* "key=default", null in the terminating entry */
  uint64_t reserved[3]; /* zero; the terminator holds ~0, ~0, 0 */
} KxStringEntry;

typedef struct KxStringTableDesc {
  const char* kind; /* service name of the table, "FX" */
  int64_t count;    /* entries, the terminating one included */
  const KxStringEntry* entries;
} KxStringTableDesc;

#ifdef __cplusplus
}
#endif

#endif /* KX_STRINGS_H */
