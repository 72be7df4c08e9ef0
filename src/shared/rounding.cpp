// Rounding doubles to integers; see rounding.h.
#include "shared/rounding.h"

#include <cmath>
#include <limits>

namespace autocolor {

int32_t RoundToInt(double x) {
  if (std::isnan(x)) return 0;
  const double r = x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

}  // namespace autocolor
