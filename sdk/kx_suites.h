/*
 * Callback suites: versioned tables of host functions that a module acquires
 * by name through the suite broker for the span of one command, and releases
 * on every way out of it.  A suite's functions sit at fixed positions; later
 * versions only ever append.
 */
#ifndef KX_SUITES_H
#define KX_SUITES_H

#include "kx_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KxSuiteBroker {
  /* On success *suite points at the host's function table. */
  KxErr (*acquireSuite)(const char* name, int32_t version, const void** suite);
  KxErr (*releaseSuite)(const char* name, int32_t version);
} KxSuiteBroker;

#define KX_HANDLE_SUITE "Kx Handle Suite"
#define KX_HANDLE_SUITE_VERSION 2

typedef struct KxHandleSuite2 {
  KxHandle (*newHandle)(uint64_t bytes); /* null on failure */
  uint64_t (*getHandleSize)(KxHandle handle);
  KxErr (*setHandleSize)(KxHandle handle, uint64_t bytes);
  void (*disposeHandle)(KxHandle handle);
} KxHandleSuite2;

#define KX_PARAM_UTILS_SUITE "Kx Param Utils Suite"
#define KX_PARAM_UTILS_SUITE_VERSION 2

typedef struct KxParamUtilsSuite2 {
  /* Replaces the shown state (uiFlags, name) of parameter `index`. */
  KxErr (*updateParamUi)(KxEffectRef ref, int32_t index, const ParamDef* def);
  KxErr (*getKeyframeCount)(KxEffectRef ref, int32_t index, int32_t* count);
  KxErr (*getKeyframeTime)(KxEffectRef ref, int32_t index, int32_t keyIndex, int32_t* time,
                           uint32_t* timeScale);
  KxErr (*checkoutKeyframe)(KxEffectRef ref, int32_t index, int32_t keyIndex, ParamDef* out);
  KxErr (*checkinKeyframe)(KxEffectRef ref, ParamDef* param);
  /* The nearest keyframe of parameter `index` strictly before (direction
   * kKxKeyBefore) or strictly after (kKxKeyAfter) `time`.  *found is 0 when
   * there is none. */
  KxErr (*findKeyframe)(KxEffectRef ref, int32_t index, int32_t time, uint32_t timeScale,
                        int32_t direction, int32_t* found, int32_t* keyIndex, int32_t* keyTime,
                        uint32_t* keyTimeScale);
} KxParamUtilsSuite2;

#define KX_PIXEL_FORMAT_SUITE "Kx Pixel Format Suite"
#define KX_PIXEL_FORMAT_SUITE_VERSION 1

typedef struct KxPixelFormatSuite1 {
  KxErr (*addSupportedPixelFormat)(KxEffectRef ref, uint32_t format);
  KxErr (*clearSupportedPixelFormats)(KxEffectRef ref);
} KxPixelFormatSuite1;

#ifdef __cplusplus
}
#endif

#endif /* KX_SUITES_H */
