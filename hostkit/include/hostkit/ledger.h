// The host's book of everything it lent a module: handles, suites and string
// tables.  After any command a test asks the ledger whether anything is still
// out that should not be, and whether the module ever gave back something it
// did not hold.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hostkit {

struct Ledger {
  int64_t handlesAllocated = 0;           // handles handed out, ever
  int64_t handlesDisposed = 0;            // handles given back, ever
  int64_t liveHandles = 0;                // handles out now
  int64_t liveHandleBytes = 0;            // bytes in the blocks of the handles out now
  std::map<std::string, int> suitesHeld;  // "name vN" -> acquisitions not yet released
  int64_t suitesAcquired = 0;             // successful acquisitions, ever
  int64_t tablesRegistered = 0;           // string tables registered, ever
  int64_t tablesReleased = 0;             // string tables released, ever
  int64_t liveTables = 0;                 // string tables registered now
  int64_t liveCheckouts = 0;              // parameters checked out and not yet checked in
  std::vector<std::string> violations;    // misuse: double dispose, unbalanced release...

  // No suite held and no misuse recorded.
  bool SuitesBalanced() const;
  // Nothing at all out: no handle, no table, no suite, no misuse.
  bool Clean() const;
  // One line per thing still out or misused, for a failing assertion.
  std::string Report() const;
};

}  // namespace hostkit
