#include "hostkit/module_search.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hostkit {
namespace {

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::vector<std::string> ModuleCandidates(const ModuleSearch& search) {
  if (!search.named.empty()) return {search.named};
  const std::filesystem::path folder = search.ownFolder.empty() ? "." : search.ownFolder;
  std::vector<std::string> candidates;
  for (const std::string& relative : search.besideOwn)
    if (!relative.empty()) candidates.push_back((folder / relative).lexically_normal().string());
  if (!search.installed.empty()) candidates.push_back(search.installed);
  return candidates;
}

std::string FindModule(const ModuleSearch& search, std::string* error) {
  const std::vector<std::string> candidates = ModuleCandidates(search);
  for (const std::string& path : candidates)
    if (Exists(path)) return path;
  if (!search.named.empty()) {
    *error = std::string(kModuleVariable) + " names " + search.named + ", which is no file";
    return "";
  }
  *error = "no module found at";
  for (size_t i = 0; i < candidates.size(); ++i)
    *error += (i == 0 ? " " : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
  *error += std::string("; set ") + kModuleVariable + " to its path";
  return "";
}

ModuleSearch HostModuleSearch(const std::string& ownFolder, std::vector<std::string> besideOwn) {
  ModuleSearch search;
  const char* named = std::getenv(kModuleVariable);
  search.named = named ? named : "";
  search.ownFolder = ownFolder;
  search.besideOwn = std::move(besideOwn);
  search.installed = InstalledModulePath();
  return search;
}

std::string InstalledModulePath() {
#ifdef AUTOCOLOR_INSTALLED_MODULE
  return AUTOCOLOR_INSTALLED_MODULE;
#else
  return "";
#endif
}

}  // namespace hostkit
