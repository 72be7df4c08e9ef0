#include "hostkit/host.h"

#include <cstring>

#include "host_internal.h"

namespace hostkit {
namespace {

thread_local Host* tActiveHost = nullptr;

// The block pattern of a new handle: a module that relies on fresh blocks
// being zero shows it at once.
constexpr unsigned char kFreshBlockByte = 0xA5;

// Element 0 of the parameter array: the input frame, none yet.
ParamDef InputLayerParam() {
  ParamDef def = {};
  def.type = kKxParamLayer;
  return def;
}

}  // namespace

uint32_t AppIdOf(HostKind kind) {
  switch (kind) {
    case HostKind::kEditing:
      return KX_APP_EDITING;
    case HostKind::kEditingAlt:
      return KX_APP_EDITING_ALT;
    case HostKind::kCompositing:
      break;
  }
  return KX_APP_COMPOSITING;
}

const char* HostKindName(HostKind kind) {
  switch (kind) {
    case HostKind::kEditing:
      return "editing (QdLk)";
    case HostKind::kEditingAlt:
      return "editing (QQdk)";
    case HostKind::kCompositing:
      break;
  }
  return "compositing";
}

ActiveHostScope::ActiveHostScope(Host* host) : previous_(tActiveHost) {
  tActiveHost = host;
}
ActiveHostScope::~ActiveHostScope() {
  tActiveHost = previous_;
}

Host* Host::Active() {
  return tActiveHost;
}

Host::Host(const Module& module, HostKind kind) : module_(module), kind_(kind) {
  in_.effectRef = this;
  in_.appId = AppIdOf(kind);
  in_.timeStep = in_.localTimeStep = 1;
  in_.timeScale = 30;
  in_.downsampleX = in_.downsampleY = {1, 1};
  in_.broker = &Callbacks::kBroker;
  in_.params = &Callbacks::kParams;
  in_.strings = &Callbacks::kStrings;
  in_.utils = &Callbacks::kUtils;
  paramDefs_.push_back(InputLayerParam());
  LoadParamsAt(0);
}

Host::~Host() = default;

KxErr Host::CallRaw(int32_t command, World* output, void* extra) {
  ActiveHostScope scope(this);
  if (entryObserver_) entryObserver_(true);
  const KxErr result = module_.entry()(command, &in_, &out_, paramPointers_.data(), output, extra);
  if (entryObserver_) entryObserver_(false);
  return result;
}

KxErr Host::Call(int32_t command, World* output, void* extra) {
  std::memset(&out_, 0, sizeof out_);
  out_.globalData = in_.globalData;
  out_.sequenceData = in_.sequenceData;
  out_.numParams = int32_t(paramDefs_.size());
  LoadParamsAt(in_.currentTime);
  const KxErr result = CallRaw(command, output, extra);
  in_.globalData = out_.globalData;
  in_.sequenceData = out_.sequenceData;
  if (out_.flags & kKxOutFlagShowMessage) shownMessages_.emplace_back(out_.returnMessage);
  return result;
}

KxErr Host::About(std::string* text) {
  const KxErr result = Call(kKxCmdAbout);
  if (text) *text = out_.returnMessage;
  return result;
}

void Host::CancelAtPoll(int64_t poll) {
  cancelAtPoll_ = poll;
  polls_ = 0;
}

KxHandle Host::NewHandle(uint64_t bytes) {
  constexpr uint64_t kMaxHandleBytes = uint64_t{1} << 32;
  if (bytes > kMaxHandleBytes) return nullptr;
  auto box = std::make_unique<HandleBox>();
  const size_t units = size_t((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  box->storage.reset(new (std::nothrow) std::max_align_t[units ? units : 1]);
  if (!box->storage) return nullptr;
  std::memset(box->storage.get(), kFreshBlockByte, (units ? units : 1) * sizeof(std::max_align_t));
  box->block = box->storage.get();
  box->bytes = bytes;
  KxHandle handle = &box->block;
  handles_.emplace(handle, std::move(box));
  ++ledger_.handlesAllocated;
  ++ledger_.liveHandles;
  ledger_.liveHandleBytes += int64_t(bytes);
  return handle;
}

void Host::Dispose(KxHandle handle) {
  if (!handle) return;
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    RecordViolation("dispose of a handle not out (double dispose?)");
    return;
  }
  ledger_.liveHandleBytes -= int64_t(it->second->bytes);
  handles_.erase(it);
  ++ledger_.handlesDisposed;
  --ledger_.liveHandles;
}

}  // namespace hostkit
