#include "sessions.h"

#include <mutex>
#include <stdexcept>
#include <vector>

#include "hostkit/param_definitions.h"

namespace autocolor::python {
namespace {

// The module is never unloaded: at interpreter exit a stream that was not
// closed may still have a worker inside the module's code.
std::mutex gModuleMutex;                // guards gModule while it is loaded
hostkit::Module* gModule = nullptr;     // the module, for the process's lifetime
engine::ParamTable* gParams = nullptr;  // what it declares, read once with it

}  // namespace

void LoadModule(const std::string& path) {
  std::lock_guard<std::mutex> lock(gModuleMutex);
  if (gModule) return;
  std::string error;
  std::unique_ptr<hostkit::Module> module = hostkit::Module::Load(path, &error);
  if (!module) throw std::runtime_error("module " + path + ": " + error);
  std::vector<hostkit::ParamDefinition> definitions;
  if (!hostkit::ReadParamDefinitions(*module, &definitions, &error))
    throw std::runtime_error("module " + path + ": " + error);
  gParams = new engine::ParamTable(definitions);
  gModule = module.release();
}

const hostkit::Module& LoadedModule() {
  std::lock_guard<std::mutex> lock(gModuleMutex);
  if (!gModule) throw std::logic_error("the Auto Color module is not loaded");
  return *gModule;
}

const engine::ParamTable& LoadedParams() {
  std::lock_guard<std::mutex> lock(gModuleMutex);
  if (!gParams) throw std::logic_error("the Auto Color module is not loaded");
  return *gParams;
}

hostkit::HostKind ParseHostKind(const std::string& name) {
  if (name == "compositing") return hostkit::HostKind::kCompositing;
  if (name == "editing") return hostkit::HostKind::kEditing;
  throw std::invalid_argument("host must be \"compositing\" or \"editing\", not \"" + name + "\"");
}

std::unique_ptr<hostkit::EffectSession> StartSession(const ClipSettings& settings,
                                                     int32_t frameCount,
                                                     hostkit::FrameSource source) {
  hostkit::SessionOptions options;
  options.kind = settings.host;
  options.time = settings.time;
  options.frameCount = frameCount;
  return engine::StartSession(LoadedModule(), options, settings.params, std::move(source));
}

HostFrameData RenderStill(HostFrameData input, const ClipSettings& settings) {
  std::unique_ptr<hostkit::EffectSession> session = StartSession(settings, 1);
  HostFrameData output;
  if (KxErr err = session->Render(0, input.image, &output.image))
    throw std::runtime_error(engine::ModuleFailure("render", err, *session));
  if (KxErr err = session->Finish())
    throw std::runtime_error(engine::ModuleFailure("setdown", err, *session));
  output.alpha = std::move(input.alpha);
  return output;
}

}  // namespace autocolor::python
