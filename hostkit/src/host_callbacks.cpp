// Every callback and suite function the reference host offers.  Each one
// first counts itself with the fault plan, so a test can make any chosen
// call fail, then does what a real host would.  These are C entry points:
// no exception may cross them into the module, so each body is guarded and
// a failure inside the host (its own memory running out) is reported the
// way a C host reports it, as out of memory or a null answer.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "host_internal.h"

namespace hostkit {

using CB = Host::Callbacks;

namespace {

// Runs the body of a callback so that no exception unwinds into the module:
// one that escapes (the host's own memory ran out) is answered with
// `onFailure`, the way a C host reports such a failure.
template <typename Body>
std::invoke_result_t<Body&> Guarded(std::invoke_result_t<Body&> onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

// The same for a callback without an answer.
template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

Host* CB::Owner() {
  return Host::Active();
}

Host* CB::Owner(KxEffectRef ref) {
  Host* host = Host::Active();
  if (host && ref != host) host->RecordViolation("callback with a foreign effect reference");
  return host;
}

// --- Parameters ---------------------------------------------------------

KxErr CB::AddParam(KxEffectRef ref, int32_t index, const ParamDef* def) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host || !def || index < -1) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kAddParam)) return err;
    // Position -1 is the end of the list.
    if (index == -1) index = int32_t(host->paramDefs_.size());
    if (size_t(index) >= host->paramDefs_.size()) host->paramDefs_.resize(size_t(index) + 1);
    host->paramDefs_[size_t(index)] = *def;
    return kKxErrNone;
  });
}

KxErr CB::CheckoutParam(KxEffectRef ref, int32_t index, int32_t time, int32_t timeStep,
                        uint32_t timeScale, ParamDef* out) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    (void)timeStep;
    Host* host = Owner(ref);
    if (!host || !out) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kCheckoutParam)) return err;
    if (index < 0 || size_t(index) >= host->paramDefs_.size()) return kKxErrInternal;
    const int32_t hostTime = host->ToHostTime(time, timeScale);
    *out = host->ParamAt(index, hostTime);
    if (index == 0) {
      if (KxErr err = host->LendFrameAt(hostTime, &out->u.layer.world)) return err;
    }
    ++host->ledger_.liveCheckouts;
    return kKxErrNone;
  });
}

KxErr CB::CheckinParam(KxEffectRef ref, ParamDef* param) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host || !param) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kCheckinParam)) return err;
    if (host->ledger_.liveCheckouts == 0) {
      host->RecordViolation("check-in without a check-out");
      return kKxErrInternal;
    }
    --host->ledger_.liveCheckouts;
    if (param->type == kKxParamLayer) host->ReturnFrame(param->u.layer.world.data);
    return kKxErrNone;
  });
}

KxErr CB::AbortRequested(KxEffectRef ref) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kAbortRequested)) return err;
    ++host->polls_;
    return host->cancelAtPoll_ > 0 && host->polls_ >= host->cancelAtPoll_ ? kKxErrUserCancelled
                                                                          : kKxErrNone;
  });
}

// --- Strings ------------------------------------------------------------

KxErr CB::RegisterTable(void** tableVar, int32_t tableId) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner();
    if (!host || !tableVar) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kRegisterTable)) return err;
    TableRegistration seen;
    seen.tableId = tableId;
    std::string error;
    if (!ReadTableDescriptor(static_cast<const KxStringTableDesc*>(*tableVar), &seen, &error)) {
      host->RecordViolation(error);
      return kKxErrInternal;
    }
    for (size_t i = 0; i < seen.keys.size(); ++i) {
      auto translated = host->translations_.find(seen.keys[i]);
      if (translated != host->translations_.end()) seen.texts[i] = translated->second;
    }
    auto table = std::make_unique<Host::StringTable>();
    table->texts = seen.texts;
    void* reference = table.get();
    host->tables_.emplace(reference, std::move(table));
    host->registrations_.push_back(std::move(seen));
    ++host->ledger_.tablesRegistered;
    ++host->ledger_.liveTables;
    *tableVar = reference;
    return kKxErrNone;
  });
}

const char* CB::GetString(void* tableRef, int32_t index, int32_t r1, int32_t r2) {
  return Guarded(nullptr, [&]() -> const char* {
    Host* host = Owner();
    if (!host) return nullptr;
    if (host->faults_.OnCall(Callback::kGetString)) return nullptr;
    host->lastStringReserved_ = {r1, r2};
    auto it = host->tables_.find(tableRef);
    if (it == host->tables_.end() || index < 0 || size_t(index) >= it->second->texts.size())
      return nullptr;
    return it->second->texts[size_t(index)].c_str();
  });
}

KxErr CB::ReleaseTable(void** tableVar) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner();
    if (!host || !tableVar) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kReleaseTable)) return err;
    // A module may hand back what it announced when the registration failed;
    // that is not a table of ours and there is nothing to release.
    auto it = host->tables_.find(*tableVar);
    if (it == host->tables_.end()) return kKxErrInternal;
    host->tables_.erase(it);
    ++host->ledger_.tablesReleased;
    --host->ledger_.liveTables;
    return kKxErrNone;
  });
}

// --- Utilities ----------------------------------------------------------

KxHandle CB::NewHandle(uint64_t bytes) {
  return Guarded(nullptr, [&]() -> KxHandle {
    Host* host = Owner();
    if (!host || host->faults_.OnCall(Callback::kNewHandle)) return nullptr;
    return host->NewHandle(bytes);
  });
}

void CB::DisposeHandle(KxHandle handle) {
  Guarded([&] {
    Host* host = Owner();
    if (!host) return;
    host->faults_.OnCall(Callback::kDisposeHandle);
    host->Dispose(handle);
  });
}

uint64_t CB::GetHandleSize(KxHandle handle) {
  return Guarded(0, [&]() -> uint64_t {
    Host* host = Owner();
    if (!host) return 0;
    auto it = host->handles_.find(handle);
    return it == host->handles_.end() ? 0 : it->second->bytes;
  });
}

KxErr CB::SetHandleSize(KxHandle handle, uint64_t bytes) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner();
    if (!host) return kKxErrInternal;
    auto it = host->handles_.find(handle);
    if (it == host->handles_.end()) return kKxErrInternal;
    if (bytes > it->second->bytes) return kKxErrUnsupported;  // blocks never grow in place here
    host->ledger_.liveHandleBytes -= int64_t(it->second->bytes - bytes);
    it->second->bytes = bytes;
    return kKxErrNone;
  });
}

int32_t CB::FormatText(char* buf, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t written = Guarded(-1, [&]() -> int32_t {
    Host* host = Owner();
    if (!host || !buf || size == 0 || !format) return -1;
    if (host->faults_.OnCall(Callback::kFormatText)) return -1;
    return std::vsnprintf(buf, size, format, args);
  });
  va_end(args);
  return written;
}

void CB::CopyText(char* buf, uint32_t size, const char* text) {
  Guarded([&] {
    Host* host = Owner();
    if (!host || !buf || size == 0) return;
    if (host->faults_.OnCall(Callback::kCopyText)) return;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(buf, text, n);
    buf[n] = '\0';
  });
}

// --- Suite broker -------------------------------------------------------

namespace {

// Whether `key` is SuiteKey(name, version), without allocating.
bool IsSuiteKey(const std::string& key, const char* name, int32_t version) {
  char suffix[16];
  const int n = std::snprintf(suffix, sizeof suffix, " v%d", int(version));
  const size_t nameLength = std::strlen(name);
  return n > 0 && key.size() == nameLength + size_t(n) && key.compare(0, nameLength, name) == 0 &&
         key.compare(nameLength, std::string::npos, suffix) == 0;
}

std::string SuiteKey(const char* name, int32_t version) {
  return std::string(name) + " v" + std::to_string(version);
}

const void* SuiteTable(const std::string& name, int32_t version) {
  if (name == KX_HANDLE_SUITE && version == KX_HANDLE_SUITE_VERSION) return &CB::kHandleSuite;
  if (name == KX_PARAM_UTILS_SUITE && version == KX_PARAM_UTILS_SUITE_VERSION)
    return &CB::kParamUtilsSuite;
  if (name == KX_PIXEL_FORMAT_SUITE && version == KX_PIXEL_FORMAT_SUITE_VERSION)
    return &CB::kPixelFormatSuite;
  return nullptr;
}

}  // namespace

KxErr CB::AcquireSuite(const char* name, int32_t version, const void** suite) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner();
    if (!host || !name || !suite) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kAcquireSuite)) return err;
    const void* table = SuiteTable(name, version);
    if (!table) return kKxErrUnsupported;
    *suite = table;
    ++host->ledger_.suitesHeld[SuiteKey(name, version)];
    ++host->ledger_.suitesAcquired;
    return kKxErrNone;
  });
}

KxErr CB::ReleaseSuite(const char* name, int32_t version) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner();
    if (!host || !name) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kReleaseSuite)) return err;
    // Giving a suite back must work when memory is short: find its entry
    // without building a key.
    for (auto& [key, held] : host->ledger_.suitesHeld) {
      if (held > 0 && IsSuiteKey(key, name, version)) {
        --held;
        return kKxErrNone;
      }
    }
    host->RecordViolation("release of suite " + SuiteKey(name, version) + " not held");
    return kKxErrInternal;
  });
}

// --- Param utils suite --------------------------------------------------

KxErr CB::UpdateParamUi(KxEffectRef ref, int32_t index, const ParamDef* def) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host || !def) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kUpdateParamUi)) return err;
    if (index <= 0 || size_t(index) >= host->paramDefs_.size()) return kKxErrInternal;
    host->uiUpdates_.push_back({index, *def});
    host->paramDefs_[size_t(index)].uiFlags = def->uiFlags;
    return kKxErrNone;
  });
}

namespace {

// The keys of parameter `index`, or null when it has none.
const std::vector<TimedKey>* KeysOf(const std::map<int32_t, std::vector<TimedKey>>& timelines,
                                    int32_t index) {
  auto it = timelines.find(index);
  return it == timelines.end() ? nullptr : &it->second;
}

}  // namespace

KxErr CB::GetKeyframeCount(KxEffectRef ref, int32_t index, int32_t* count) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host || !count || index < 0) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kKeyframeQuery)) return err;
    const auto* keys = KeysOf(host->timelines_, index);
    *count = keys ? int32_t(keys->size()) : 0;
    return kKxErrNone;
  });
}

KxErr CB::GetKeyframeTime(KxEffectRef ref, int32_t index, int32_t keyIndex, int32_t* time,
                          uint32_t* timeScale) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host || !time || !timeScale) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kKeyframeQuery)) return err;
    const auto* keys = KeysOf(host->timelines_, index);
    if (!keys || keyIndex < 0 || size_t(keyIndex) >= keys->size()) return kKxErrInternal;
    *time = (*keys)[size_t(keyIndex)].time;
    *timeScale = host->in_.timeScale;
    return kKxErrNone;
  });
}

KxErr CB::CheckoutKeyframe(KxEffectRef ref, int32_t index, int32_t keyIndex, ParamDef* out) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host || !out) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kKeyframeQuery)) return err;
    const auto* keys = KeysOf(host->timelines_, index);
    if (!keys || keyIndex < 0 || size_t(keyIndex) >= keys->size()) return kKxErrInternal;
    *out = host->ParamAt(index, (*keys)[size_t(keyIndex)].time);
    ++host->ledger_.liveCheckouts;
    return kKxErrNone;
  });
}

KxErr CB::CheckinKeyframe(KxEffectRef ref, ParamDef* param) {
  return CheckinParam(ref, param);  // guarded itself
}

KxErr CB::FindKeyframe(KxEffectRef ref, int32_t index, int32_t time, uint32_t timeScale,
                       int32_t direction, int32_t* found, int32_t* keyIndex, int32_t* keyTime,
                       uint32_t* keyTimeScale) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host || !found || !keyIndex || !keyTime || !keyTimeScale || index < 0)
      return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kFindKeyframe)) return err;
    if (host->keyLookupUnsupported_) return kKxErrUnsupported;
    *found = 0;
    const auto* keys = KeysOf(host->timelines_, index);
    if (!keys) return kKxErrNone;
    const int32_t t = host->ToHostTime(time, timeScale);
    // The nearest key strictly before, or strictly after, the time.
    int32_t best = -1;
    for (size_t i = 0; i < keys->size(); ++i) {
      const int32_t kt = (*keys)[i].time;
      if (direction == kKxKeyBefore ? kt < t : kt > t) {
        best = int32_t(i);
        if (direction != kKxKeyBefore) break;
      }
    }
    if (best < 0) return kKxErrNone;
    *found = 1;
    *keyIndex = best;
    *keyTime = (*keys)[size_t(best)].time;
    *keyTimeScale = host->in_.timeScale;
    return kKxErrNone;
  });
}

// --- Pixel format suite -------------------------------------------------

KxErr CB::AddPixelFormat(KxEffectRef ref, uint32_t format) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kAddPixelFormat)) return err;
    host->pixelFormats_.push_back(format);
    return kKxErrNone;
  });
}

KxErr CB::ClearPixelFormats(KxEffectRef ref) {
  return Guarded(kKxErrOutOfMemory, [&]() -> KxErr {
    Host* host = Owner(ref);
    if (!host) return kKxErrInternal;
    if (KxErr err = host->faults_.OnCall(Callback::kClearPixelFormats)) return err;
    host->pixelFormats_.clear();
    return kKxErrNone;
  });
}

// --- Tables -------------------------------------------------------------

const KxParamCallbacks CB::kParams = {&AddParam, &CheckoutParam, &CheckinParam, &AbortRequested};
const KxStringCallbacks CB::kStrings = {&RegisterTable, &GetString, &ReleaseTable};
const KxUtilCallbacks CB::kUtils = {&NewHandle, &DisposeHandle, &FormatText, &CopyText};
const KxSuiteBroker CB::kBroker = {&AcquireSuite, &ReleaseSuite};
const KxHandleSuite2 CB::kHandleSuite = {&NewHandle, &GetHandleSize, &SetHandleSize,
                                         &DisposeHandle};
const KxParamUtilsSuite2 CB::kParamUtilsSuite = {&UpdateParamUi,   &GetKeyframeCount,
                                                 &GetKeyframeTime, &CheckoutKeyframe,
                                                 &CheckinKeyframe, &FindKeyframe};
const KxPixelFormatSuite1 CB::kPixelFormatSuite = {&AddPixelFormat, &ClearPixelFormats};

}  // namespace hostkit
