// Pieces of the Host shared by its source files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/host.h"

namespace hostkit {

// The storage behind one handle: the handle is the address of `block`.
struct Host::HandleBox {
  void* block = nullptr;                        // what *handle points at
  uint64_t bytes = 0;                           // requested size
  std::unique_ptr<std::max_align_t[]> storage;  // the block's memory
};

// A registered string table: the texts the host serves for it.
struct Host::StringTable {
  std::vector<std::string> texts;  // localised text of each entry
};

// Splits a "key=default" entry; the default with "^n" turned into a line
// break is what this host serves (it has no translations).
void SplitLocalisedEntry(const char* entry, std::string* key, std::string* text);

// Reads a table descriptor the module announced; false with the reason when
// it is malformed.
bool ReadTableDescriptor(const KxStringTableDesc* desc, TableRegistration* out, std::string* error);

// Marks `host` as the one running a command on this thread, for the
// callbacks that carry no effect reference.
class ActiveHostScope {
 public:
  explicit ActiveHostScope(Host* host);
  ~ActiveHostScope();
  ActiveHostScope(const ActiveHostScope&) = delete;
  ActiveHostScope& operator=(const ActiveHostScope&) = delete;

 private:
  Host* previous_;  // restored on exit, so nested calls unwind correctly
};

}  // namespace hostkit

namespace hostkit {

// The C tables the module calls through; each function finds its Host and
// forwards to it, counting the call for fault injection first.
struct Host::Callbacks {
  static const KxParamCallbacks kParams;
  static const KxStringCallbacks kStrings;
  static const KxUtilCallbacks kUtils;
  static const KxSuiteBroker kBroker;
  static const KxHandleSuite2 kHandleSuite;
  static const KxParamUtilsSuite2 kParamUtilsSuite;
  static const KxPixelFormatSuite1 kPixelFormatSuite;

  // Params.
  static KxErr AddParam(KxEffectRef ref, int32_t index, const ParamDef* def);
  static KxErr CheckoutParam(KxEffectRef ref, int32_t index, int32_t time, int32_t timeStep,
                             uint32_t timeScale, ParamDef* out);
  static KxErr CheckinParam(KxEffectRef ref, ParamDef* param);
  static KxErr AbortRequested(KxEffectRef ref);
  // Strings.
  static KxErr RegisterTable(void** tableVar, int32_t tableId);
  static const char* GetString(void* tableRef, int32_t index, int32_t r1, int32_t r2);
  static KxErr ReleaseTable(void** tableVar);
  // Utilities.
  static KxHandle NewHandle(uint64_t bytes);
  static void DisposeHandle(KxHandle handle);
  static int32_t FormatText(char* buf, uint32_t size, const char* format, ...);
  static void CopyText(char* buf, uint32_t size, const char* text);
  static uint64_t GetHandleSize(KxHandle handle);
  static KxErr SetHandleSize(KxHandle handle, uint64_t bytes);
  // Broker.
  static KxErr AcquireSuite(const char* name, int32_t version, const void** suite);
  static KxErr ReleaseSuite(const char* name, int32_t version);
  // Param utils.
  static KxErr UpdateParamUi(KxEffectRef ref, int32_t index, const ParamDef* def);
  static KxErr GetKeyframeCount(KxEffectRef ref, int32_t index, int32_t* count);
  static KxErr GetKeyframeTime(KxEffectRef ref, int32_t index, int32_t keyIndex, int32_t* time,
                               uint32_t* timeScale);
  static KxErr CheckoutKeyframe(KxEffectRef ref, int32_t index, int32_t keyIndex, ParamDef* out);
  static KxErr CheckinKeyframe(KxEffectRef ref, ParamDef* param);
  static KxErr FindKeyframe(KxEffectRef ref, int32_t index, int32_t time, uint32_t timeScale,
                            int32_t direction, int32_t* found, int32_t* keyIndex, int32_t* keyTime,
                            uint32_t* keyTimeScale);
  // Pixel formats.
  static KxErr AddPixelFormat(KxEffectRef ref, uint32_t format);
  static KxErr ClearPixelFormats(KxEffectRef ref);

  // The host a call belongs to: the active one, which must also be the one
  // the effect reference names when there is one.
  static Host* Owner(KxEffectRef ref);
  static Host* Owner();
};

}  // namespace hostkit
