/*
 * The records exchanged between a host and an effect module: the input and
 * output records of every command, parameter definitions, frames, and the
 * callback tables the host fills in.
 *
 * A handle is a pointer to a pointer to a block; the host owns the block and
 * may move it, so a module keeps the handle, never the block address, across
 * commands.
 *
 * Plain C.  Every numeric constant lives in kx_codes.h.
 */
#ifndef KX_RECORDS_H
#define KX_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "kx_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void** KxHandle;

/* The host's opaque reference for one effect instance; passed back to every
 * callback that concerns that instance. */
typedef void* KxEffectRef;

typedef struct KxRational {
  uint32_t num; /* numerator */
  uint32_t den; /* denominator */
} KxRational;

/* A frame: four interleaved channels per pixel, 8 or 16 bits per sample. */
typedef struct World {
  uint32_t flags;   /* KxWorldFlags; kKxWorldFlagDeep set for 16-bit samples */
  void* data;       /* first byte of the top row */
  int32_t rowBytes; /* bytes from one row to the next; negative for bottom-up */
  int32_t width;    /* pixels per row */
  int32_t height;   /* rows */
} World;

typedef struct KxFloatSliderDef {
  double value;         /* current value */
  float validMin;       /* lowest value the user may type */
  float validMax;       /* highest value the user may type */
  float sliderMin;      /* left end of the slider */
  float sliderMax;      /* right end of the slider */
  float defaultValue;   /* value of a new instance */
  int16_t precision;    /* digits shown after the decimal point */
  int16_t displayFlags; /* host-defined display options */
} KxFloatSliderDef;

typedef struct KxCheckboxDef {
  int32_t value;       /* nonzero: checked */
  int8_t defaultValue; /* value of a new instance */
  const char* text;    /* label beside the box, may be null */
} KxCheckboxDef;

typedef struct KxLayerDef {
  World world; /* the frame; data is null when none is available */
} KxLayerDef;

/* One parameter: its definition and, when checked out, its value. */
typedef struct ParamDef {
  int32_t id;       /* stable identifier, saved with projects */
  uint32_t uiFlags; /* KxParamUiFlags */
  int16_t uiWidth;  /* width of a custom control, 0 for none */
  int16_t uiHeight; /* height of a custom control, 0 for none */
  int32_t type;     /* KxParamType */
  char name[32];    /* shown name, null-terminated */
  uint32_t flags;   /* KxParamFlags */
  union {
    KxFloatSliderDef slider;
    KxCheckboxDef checkbox;
    KxLayerDef layer;
  } u;
} ParamDef;

/* Extra record of "user changed a parameter". */
typedef struct KxUserChangedParamExtra {
  int32_t paramIndex; /* index in the parameter array of the changed one */
} KxUserChangedParamExtra;

/* Parameter callbacks. */
typedef struct KxParamCallbacks {
  /* Adds one parameter definition during parameter setup. */
  KxErr (*addParam)(KxEffectRef ref, int32_t index, const ParamDef* def);
  /* Fills *out with parameter `index` as it is at `time` (in units of
   * 1/timeScale).  For index 0 the frame at that time. */
  KxErr (*checkoutParam)(KxEffectRef ref, int32_t index, int32_t time, int32_t timeStep,
                         uint32_t timeScale, ParamDef* out);
  /* Gives back what checkoutParam handed out. */
  KxErr (*checkinParam)(KxEffectRef ref, ParamDef* param);
  /* Returns kKxErrUserCancelled once the user has cancelled, else 0. */
  KxErr (*abortRequested)(KxEffectRef ref);
} KxParamCallbacks;

/* String-table callbacks.  A table is announced by the address of a variable
 * that holds the address of a KxStringTableDesc; on success the host replaces
 * the variable's content with its own table reference. */
typedef struct KxStringCallbacks {
  KxErr (*registerTable)(void** tableVar, int32_t tableId);
  /* The localised text of entry `index`, or null.  The host owns it. */
  const char* (*getString)(void* tableRef, int32_t index, int32_t reserved1, int32_t reserved2);
  /* Releases the table whose reference *tableVar holds. */
  KxErr (*releaseTable)(void** tableVar);
} KxStringCallbacks;

/* Utility callbacks. */
typedef struct KxUtilCallbacks {
  KxHandle (*newHandle)(uint64_t bytes); /* null when out of memory */
  void (*disposeHandle)(KxHandle handle);
  /* printf-style into buf of bufSize bytes, always terminated. */
  int32_t (*formatText)(char* buf, uint32_t bufSize, const char* format, ...);
  /* Copies text into buf of bufSize bytes, cut to fit and terminated. */
  void (*copyText)(char* buf, uint32_t bufSize, const char* text);
} KxUtilCallbacks;

struct KxSuiteBroker;

/* What the host tells the module with every command. */
typedef struct InData {
  KxEffectRef effectRef;              /* instance reference for the callbacks */
  uint32_t appId;                     /* application code (KX_APP_*) */
  int32_t currentTime;                /* time of the frame to render */
  int32_t timeStep;                   /* duration of one frame */
  int32_t totalTime;                  /* duration of the layer */
  int32_t localTimeStep;              /* duration of one frame of the layer */
  uint32_t timeScale;                 /* time units per second */
  KxRational downsampleX;             /* horizontal resolution factor (1/1 = full) */
  KxRational downsampleY;             /* vertical resolution factor */
  KxHandle globalData;                /* what global setup put in OutData */
  KxHandle sequenceData;              /* what sequence setup put in OutData */
  const struct KxSuiteBroker* broker; /* null when the host has none */
  const KxParamCallbacks* params;
  const KxStringCallbacks* strings;
  const KxUtilCallbacks* utils;
} InData;

enum { kKxReturnMessageSize = 256 };

/* What the module tells the host back. */
typedef struct OutData {
  uint32_t version;                         /* the module's version word */
  KxHandle globalData;                      /* global data kept between commands */
  KxHandle sequenceData;                    /* per-sequence data */
  int32_t numParams;                        /* parameters, the input frame included */
  uint32_t flags;                           /* KxOutFlags */
  char returnMessage[kKxReturnMessageSize]; /* shown with kKxOutFlagShowMessage */
} OutData;

/* The one export of a module. */
typedef KxErr (*KxEffectMainFn)(int32_t command, InData* in, OutData* out, ParamDef* params[],
                                World* output, void* extra);

#define KX_ENTRY_POINT_NAME "EffectMain"

#ifdef __cplusplus
}
#endif

#endif /* KX_RECORDS_H */
