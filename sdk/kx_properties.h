/*
 * The property list: what a host reads from a module file before it runs
 * any of the module's code.  One fixed-layout little-endian record; on ELF
 * platforms it lives in the section named KX_PROPERTY_SECTION, on Windows
 * in a custom resource of that name.
 *
 * A host validates the record (magic, size, format version, terminated
 * texts, kind, entry-point name) before it loads the module.
 */
#ifndef KX_PROPERTIES_H
#define KX_PROPERTIES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KX_PROPERTY_SECTION ".kxprops"
#define KX_PROPERTY_MAGIC "KXPL"
#define KX_PROPERTY_FORMAT 1

/* Kind of module. */
#define KX_KIND_VIDEO_EFFECT 0x65464B54u /* "eFKT" */

typedef struct KxPropertyList {
  char magic[4];              /* "KXPL" */
  uint32_t size;              /* sizeof(KxPropertyList) */
  uint32_t format;            /* KX_PROPERTY_FORMAT */
  uint32_t kind;              /* KX_KIND_* */
  char name[96];              /* localised name key "key=default" */
  char category[96];          /* localised category key "key=default" */
  char entryPoint[32];        /* exported entry point, 64-bit Windows and ELF */
  uint32_t listVersion;       /* version of the property list, 2 */
  uint32_t specVersion;       /* effect interface version, 13 */
  uint32_t effectVersion;     /* the module's version word */
  uint32_t infoFlags;         /* information flags */
  uint32_t globalFlags;       /* the global flags the module declares */
  char matchName[48];         /* stable, unlocalised identity */
  uint32_t reservedInfo;      /* reserved information word */
  uint16_t fileVersion[4];    /* file version, major first */
  uint16_t productVersion[3]; /* product version, major first */
  uint16_t versionLanguage;   /* language of the version texts */
  uint16_t versionCodePage;   /* code page of the version texts */
  uint16_t padding;           /* zero */
} KxPropertyList;

#ifdef __cplusplus
}
#endif

#endif /* KX_PROPERTIES_H */
