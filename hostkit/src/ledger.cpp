#include "hostkit/ledger.h"

#include <sstream>

namespace hostkit {

bool Ledger::SuitesBalanced() const {
  for (const auto& [name, held] : suitesHeld)
    if (held != 0) return false;
  return violations.empty();
}

bool Ledger::Clean() const {
  return SuitesBalanced() && liveHandles == 0 && liveTables == 0 && liveCheckouts == 0;
}

std::string Ledger::Report() const {
  std::ostringstream s;
  if (liveHandles)
    s << liveHandles << " handle(s) of " << liveHandleBytes << " bytes not disposed\n";
  if (liveTables) s << liveTables << " string table(s) not released\n";
  if (liveCheckouts) s << liveCheckouts << " parameter check-out(s) not checked in\n";
  for (const auto& [name, held] : suitesHeld)
    if (held) s << "suite " << name << " held " << held << " time(s)\n";
  for (const auto& v : violations) s << v << '\n';
  return s.str();
}

}  // namespace hostkit
