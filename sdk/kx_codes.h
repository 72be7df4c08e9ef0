/*
 * Every number the host and an effect module share: command numbers, result
 * codes, flags words, pixel-format codes and the four-character codes that
 * name host applications.  Nothing outside this header spells one of these
 * numbers again.
 *
 * Plain C so that any host, in any language that speaks the C ABI, can use it.
 */
#ifndef KX_CODES_H
#define KX_CODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A result code: 0 is success, anything else a failure (or a cancel). */
typedef int32_t KxErr;

/* Builds a four-character code with its first character in the high byte,
 * so that KX_FOURCC('Q','d','L','k') reads as "QdLk" in a hex dump of a
 * big-endian word. */
#define KX_FOURCC(a, b, c, d)                                                   \
  ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
              ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* Commands sent through the module's entry point. */
enum KxCommand {
  kKxCmdAbout = 0,
  kKxCmdGlobalSetup = 1,
  kKxCmdUnused2 = 2,
  kKxCmdGlobalSetdown = 3,
  kKxCmdParamsSetup = 4,
  kKxCmdSequenceSetup = 5,
  kKxCmdSequenceResetup = 6,
  kKxCmdSequenceFlatten = 7,
  kKxCmdSequenceSetdown = 8,
  kKxCmdUnused9 = 9,
  kKxCmdUnused10 = 10,
  kKxCmdRender = 11,
  kKxCmdUnused12 = 12,
  kKxCmdUserChangedParam = 13,
  kKxCmdUpdateParamsUi = 14,
  /* The first number past the last command that carries meaning. */
  kKxCmdCount = 15
};

/* Result codes of the host, and the two the effect adds of its own. */
enum KxResult {
  kKxErrNone = 0,
  kKxErrOutOfMemory = 4,
  kKxErrInternal = 512,
  kKxErrUnsupported = 515,
  kKxErrUserCancelled = 517,
  kKxErrNoSuiteBroker = 10000,
  kKxErrKeyframeLookup = 10001
};

/* Bits of the OutData flags word. */
enum KxOutFlags {
  kKxOutFlagNone = 0,
  /* The effect reads its input at times other than the current one. */
  kKxOutFlagReadsOtherTimes = 2,
  /* Sequence data holds pointers and needs flattening before it is saved. */
  kKxOutFlagSequenceFlatten = 16,
  /* The host should show the return message to the user. */
  kKxOutFlagShowMessage = 256,
  /* The effect renders frames of 16 bits per channel. */
  kKxOutFlagDeep = 33554432
};

/* Bits of the World flags word. */
enum KxWorldFlags {
  kKxWorldFlagDeep = 1 /* 16 bits per channel */
};

/* Parameter types of a ParamDef. */
enum KxParamType {
  kKxParamLayer = 0,       /* a frame (element 0: the input) */
  kKxParamCheckbox = 4,    /* on or off */
  kKxParamFloatSlider = 10 /* a double with float bounds */
};

/* Bits of a ParamDef's uiFlags word. */
enum KxParamUiFlags {
  kKxParamUiNone = 0,
  /* The control is shown but cannot be changed (greyed out). */
  kKxParamUiDisabled = 32
};

/* Bits of a ParamDef's flags word. */
enum KxParamFlags {
  kKxParamFlagNone = 0,
  /* Interpreted by the host; effects set it on their sliders. */
  kKxParamFlagSlider = 32,
  /* The host sends "user changed a parameter" when this one changes. */
  kKxParamFlagSupervise = 64
};

/* Bits of a float slider's displayFlags. */
enum KxSliderDisplayFlags { kKxSliderDisplayPlain = 0, kKxSliderDisplayPercent = 1 };

/* Direction argument of the keyframe look-up. */
enum KxKeyDirection { kKxKeyAfter = 0, kKxKeyBefore = 1 };

/* Application codes.  The editing host comes in two builds. */
#define KX_APP_EDITING KX_FOURCC('Q', 'd', 'L', 'k')
#define KX_APP_EDITING_ALT KX_FOURCC('Q', 'Q', 'd', 'k')
#define KX_APP_COMPOSITING KX_FOURCC('K', 'x', 'C', 'p')

/* Pixel format codes of the pixel-format suite.  These are read from the
 * low byte up: 'b','g','r','a' is 8-bit blue, green, red, alpha. */
#define KX_PIXEL_FORMAT_BGRA8 ((uint32_t)1634887522u)

/* Reference number the string service expects with a table registration. */
#define KX_STRING_TABLE_ID 4215

#ifdef __cplusplus
}
#endif

#endif /* KX_CODES_H */
