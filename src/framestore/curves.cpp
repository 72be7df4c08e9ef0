// Correction curves: building the lookup tables.
//
// Entries outside a table are never written: an input point or a 16-bit index
// that falls outside 0..255 or 0..4096 (only possible for levels outside the
// record's range) is skipped, so every in-range entry comes out exactly as
// the arithmetic below gives it and nothing past a table is touched.  Integer
// ramps are computed in 64 bits for the same reason: inside the range the
// results are those of 32-bit arithmetic, outside it nothing overflows.
#include "framestore/curves.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "framestore/samples.h"
#include "shared/rounding.h"

namespace autocolor {
namespace {

// The process-wide curve stamp counter.  Unsigned so that it wraps instead of
// overflowing after 2^32 changes; atomic because a host may run several
// sequences of the effect on threads of its own at once.  Stamps need only
// be distinct and increasing on each thread, so relaxed order is enough.
std::atomic<uint32_t> gCurveStampCounter{2};

// Renews the curve's stamp and clears isIdentity: the start of every change.
void MarkChanged(LevelsCurve& curve) {
  curve.stamp = static_cast<int32_t>(gCurveStampCounter.fetch_add(1, std::memory_order_relaxed));
  curve.isIdentity = false;
}

// trunc(v) limited to 0..maxValue; NaN gives 0.  Inside the range this is the
// plain truncation of the tables' formulas.
int32_t TruncToRange(double v, int32_t maxValue) {
  if (!(v >= 0.0)) return 0;
  if (v >= maxValue) return maxValue;
  return static_cast<int32_t>(v);
}

// The two tables of a curve, seen alike, so that each operation on a curve
// is one template run on the 8-bit table and, when the curve has one, on the
// 16-bit table.  A table has entries 0..kLast; an 8-bit input point becomes
// one of its indices through IndexOf, an 8-bit output level one of its values
// through ValueOf, and kMax is its value of full intensity.
struct Table8 {
  using Entry = uint8_t;
  static constexpr int32_t kLast = kMaxLevel;  // index of full intensity
  static constexpr int32_t kMax = kMaxLevel;   // value of full intensity
  static constexpr int64_t IndexOf(int64_t point) { return point; }
  static constexpr int64_t ValueOf(int64_t level) { return level; }
  // A product of a value and an 8-bit span divided by full intensity, as the
  // resampling divides: truncating toward zero.
  static constexpr int64_t DivideByMax(int64_t v) { return v / kMax; }
  static Entry* EntriesOf(LevelsCurve& curve) { return curve.table8; }
  static const Entry* EntriesOf(const LevelsCurve& curve) { return curve.table8; }
};
struct Table16 {
  using Entry = uint16_t;
  static constexpr int32_t kLast = kCurveTable16Last;
  static constexpr int32_t kMax = kMaxSample16;
  static constexpr int64_t IndexOf(int64_t point) {
    return LevelToTable16Index(static_cast<int32_t>(point));
  }
  static constexpr int64_t ValueOf(int64_t level) {
    return LevelToSample16(static_cast<int32_t>(level));
  }
  // The same as a shift, which rounds down.
  static constexpr int64_t DivideByMax(int64_t v) { return v >> 15; }
  static Entry* EntriesOf(LevelsCurve& curve) { return curve.table16; }
  static const Entry* EntriesOf(const LevelsCurve& curve) { return curve.table16; }
};
static_assert(Table16::kMax == 1 << 15, "the 16-bit division is a shift");

// Value steps per index step of a table's identity: 1 (8-bit), 8 (16-bit).
template <typename Table>
constexpr int32_t kValuePerIndex = Table::kMax / Table::kLast;

// Runs op(Table8{}) and, when the curve carries a 16-bit table, op(Table16{}).
template <typename Op>
void ForEachTable(const LevelsCurve& curve, Op&& op) {
  op(Table8{});
  if (curve.is16) op(Table16{});
}

// Writes the low bits of v that fit an entry at index j, when j is in the
// table.
template <typename Table>
void SetEntry(Table, LevelsCurve& curve, int64_t j, int64_t v) {
  if (j >= 0 && j <= Table::kLast)
    Table::EntriesOf(curve)[j] = static_cast<typename Table::Entry>(v);
}

// First and last table position of the inclusive span [lo, hi] that lies
// inside [0, last].
struct Span {
  int64_t first;  // first position to write
  int64_t last;   // last position to write (first > last: none)
};
Span ClipSpan(int64_t lo, int64_t hi, int64_t last) {
  return {std::max<int64_t>(lo, 0), std::min<int64_t>(hi, last)};
}

// y0 + ((k * dy + half) / dx), the rounding ramp of SetLinear: half is dx / 2,
// negated for a falling ramp, so that the truncating division rounds to
// nearest with halves away from y0.
int64_t RampValue(int64_t k, int64_t y0, int64_t dy, int64_t dx) {
  int64_t half = dx >> 1;
  if (dy < 0) half = -half;
  return y0 + (k * dy + half) / dx;
}

// The entries of input levels lo..hi (0 <= lo, hi <= 255) set to `level`.
template <typename Table>
void FillLevels(Table, LevelsCurve& curve, int32_t lo, int32_t hi, uint8_t level) {
  const Span span = ClipSpan(Table::IndexOf(lo), Table::IndexOf(hi), Table::kLast);
  const auto value = static_cast<typename Table::Entry>(Table::ValueOf(level));
  typename Table::Entry* entries = Table::EntriesOf(curve);
  for (int64_t j = span.first; j <= span.last; ++j) entries[j] = value;
}

// Every entry set to `value`.
template <typename Table>
void FillAll(Table, LevelsCurve& curve, typename Table::Entry value) {
  std::fill(Table::EntriesOf(curve), Table::EntriesOf(curve) + Table::kLast + 1, value);
}

// The straight ramp from input point x0 (output level y0) to x1 (y1), x0 < x1.
template <typename Table>
void FillRamp(Table table, LevelsCurve& curve, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  const int64_t bigX0 = Table::IndexOf(x0), bigX1 = Table::IndexOf(x1);
  const int64_t bigY0 = Table::ValueOf(y0);
  const int64_t dX = bigX1 - bigX0, dY = Table::ValueOf(y1) - bigY0;
  const Span span = ClipSpan(bigX0, bigX1, Table::kLast);
  for (int64_t j = span.first; j <= span.last; ++j)
    SetEntry(table, curve, j, RampValue(j - bigX0, bigY0, dY, dX));
}

// The power curve: entry i = trunc(pow(i / kLast, p) * kMax + 0.5).  (The
// 16-bit quotient i / 4096 is exact, as is every product by a power of two.)
template <typename Table>
void FillPower(Table, LevelsCurve& curve, double p) {
  typename Table::Entry* entries = Table::EntriesOf(curve);
  entries[0] = 0;
  for (int32_t i = 1; i <= Table::kLast; ++i)
    entries[i] = static_cast<typename Table::Entry>(TruncToRange(
        std::pow(i / static_cast<double>(Table::kLast), p) * Table::kMax + 0.5, Table::kMax));
}

// Replaces entries 1..n-1 of a table by the cubic Hermite segment from (0, 0)
// with slope s0 to (n, entries[n]) with the power curve's slope there.  The
// evaluation order is fixed; the table's range bounds the result.
template <typename Table>
void FillToe(Table, LevelsCurve& curve, int32_t n, double s0, double p) {
  if (n < 2) return;
  typename Table::Entry* entries = Table::EntriesOf(curve);
  const double b = entries[n];
  const double m1 = (b * p) / n;
  const double a = n * m1;
  const double c = n * s0;
  for (int32_t i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1.0 - t;
    entries[i] = static_cast<typename Table::Entry>(TruncToRange(
        ((((2.0 - t) + u) * b - a * u) * t) * t + ((c * t) * u) * u + 0.5, Table::kMax));
  }
}

// The toe end of a table: RoundToInt(d * kLast), limited to int16 and kept
// inside the table.
template <typename Table>
int32_t ToeEnd(Table, double d) {
  return std::clamp<int32_t>(LimitToInt16(RoundToInt(d * Table::kLast)), 0, Table::kLast);
}

// A power curve with p below 1 starts with an infinite slope, which would
// throw the darkest levels far up.  Its start up to d (2 ^ (1 / (p (p - 1)) + 1),
// at most 1/8 of the range) is replaced by a cubic toe that leaves 0 with the
// slope 2 ^ (1 / p) (in a table's own units: times its value per index) and
// meets the power curve smoothly at d.
void ReplaceSteepStart(LevelsCurve& curve, double p) {
  const double l = std::log(2.0);
  const double d = std::exp(((1.0 / p) / (p - 1.0) + 1.0) * l);
  ForEachTable(curve, [&](auto table) {
    using Table = decltype(table);
    const double s0 = std::exp(l / p) * kValuePerIndex<Table>;
    FillToe(table, curve, ToeEnd(table, d), s0, p);
  });
}

// Resamples the table of the full-range curve `full` into the ramp (x0, y0)
// ..(x1, y1) of `curve`: the full curve's entries scaled onto the ramp,
// rounded by half of full intensity and divided as DivideByMax divides.
template <typename Table>
void ResampleTable(Table table, LevelsCurve& curve, const LevelsCurve& full, int64_t x0, int64_t x1,
                   int64_t y0, int64_t y1) {
  const int64_t bigX0 = Table::IndexOf(x0), bigX1 = Table::IndexOf(x1);
  const int64_t bigY0 = Table::ValueOf(y0), bigY1 = Table::ValueOf(y1);
  const int64_t dX = bigX1 - bigX0, dY = bigY1 - bigY0;
  const int64_t half = dY < 0 ? -(Table::kMax / 2) : Table::kMax / 2;
  const Span span = ClipSpan(0 - bigX0, Table::kLast - bigX0, dX);
  const typename Table::Entry* fullEntries = Table::EntriesOf(full);
  for (int64_t k = span.first; k <= span.last; ++k) {
    const int64_t j = (dX / 2 + Table::kLast * k) / dX;
    const int64_t v = bigY0 + Table::DivideByMax(fullEntries[j] * dY + half);
    SetEntry(table, curve, bigX0 + k, std::clamp<int64_t>(v, 0, Table::kMax));
  }
}

}  // namespace

LevelsCurve::LevelsCurve(bool withTable16)
    : stamp(0), is16(withTable16), isIdentity(false), table8(), table16(nullptr) {
  if (is16) {
    table16Storage = std::make_unique<uint16_t[]>(kCurveTable16Size);
    table16 = table16Storage.get();
  }
  MarkChanged(*this);
}

LevelsCurve::LevelsCurve(uint16_t* externalTable16)
    : stamp(0), is16(true), isIdentity(false), table8(), table16(externalTable16) {
  MarkChanged(*this);
}

int32_t CurrentCurveStamp() {
  return static_cast<int32_t>(gCurveStampCounter.load(std::memory_order_relaxed));
}

void FillRange(LevelsCurve& curve, int32_t from, int32_t to, uint8_t value) {
  MarkChanged(curve);
  if (to < from) return;
  // Levels outside the table are cut off first, so the index conversion
  // below never sees a value it could overflow on.
  const int32_t lo = std::clamp<int32_t>(from, 0, kCurveLevels);
  const int32_t hi = std::clamp<int32_t>(to, -1, kMaxLevel);
  if (hi < lo) return;
  ForEachTable(curve, [&](auto table) { FillLevels(table, curve, lo, hi, value); });
}

void SetLinear(LevelsCurve& curve, int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
  MarkChanged(curve);
  if (x0 == x1 && y0 == y1) {
    // Edge case: the one point.  In the 16-bit table it covers the indices
    // up to the next level's, but never the index of full intensity, which
    // keeps what the fills gave it (the two tables differ here).
    SetEntry(Table8{}, curve, x0, y0);
    if (curve.is16) {
      const int32_t end = std::min(LevelToTable16Index(x0 + 1), kCurveTable16Last);
      for (int32_t j = LevelToTable16Index(x0); j < end; ++j)
        SetEntry(Table16{}, curve, j, LevelToSample16(y0));
    }
    return;
  }
  // Edge case: a ramp of no width (x0 = x1 with differing outputs) has no
  // slope; the entries keep what the fills around it gave them.
  if (x1 <= x0) return;
  ForEachTable(curve, [&](auto table) { FillRamp(table, curve, x0, x1, y0, y1); });
}

void SetIdentity(LevelsCurve& curve) {
  MarkChanged(curve);
  curve.isIdentity = true;
  ForEachTable(curve, [&](auto table) {
    using Table = decltype(table);
    typename Table::Entry* entries = Table::EntriesOf(curve);
    for (int32_t i = 0; i <= Table::kLast; ++i)
      entries[i] = static_cast<typename Table::Entry>(kValuePerIndex<Table> * i);
  });
}

void SetGamma(LevelsCurve& curve, int16_t g) {
  if (g == 100) {
    SetIdentity(curve);
    return;
  }
  MarkChanged(curve);
  // Edge case: a gamma of 0 has an infinite exponent.  Every entry is 0,
  // full intensity included (the power function would keep 1 ^ inf at 1).
  if (g == 0) {
    ForEachTable(curve, [&](auto table) { FillAll(table, curve, 0); });
    return;
  }
  const double p = 100.0 / g;
  ForEachTable(curve, [&](auto table) { FillPower(table, curve, p); });
  if (g > 100) ReplaceSteepStart(curve, p);
}

void SetGammaRange(LevelsCurve& curve, int16_t x0, int16_t x1, int16_t y0, int16_t y1,
                   double gamma) {
  MarkChanged(curve);
  if (x0 == x1 && y0 == y1) {
    ForEachTable(curve, [&](auto table) {
      using Table = decltype(table);
      SetEntry(table, curve, Table::IndexOf(x0), Table::ValueOf(y0));
    });
    return;
  }
  if (x1 < x0) return;
  const auto g = static_cast<int16_t>(LimitToInt16(RoundToInt(gamma * 100.0)));
  if (g == 100 || x1 - x0 <= 1 || y1 == y0) {
    SetLinear(curve, x0, x1, y0, y1);
    return;
  }
  if (x1 - x0 == kMaxLevel && y1 - y0 == kMaxLevel) {
    SetGamma(curve, g);
    return;
  }
  uint16_t fullTable16[kCurveTable16Size];
  LevelsCurve full(fullTable16);
  SetGamma(full, g);
  ForEachTable(curve, [&](auto table) { ResampleTable(table, curve, full, x0, x1, y0, y1); });
}

void BuildLevelsCurves(const ChannelLevels* levels, LevelsCurve* curves) {
  for (int i = 0; i < 4; ++i) {
    const ChannelLevels& r = levels[i];
    LevelsCurve& c = curves[i];
    FillRange(c, 0, r.inputBlack & 0xff, static_cast<uint8_t>(r.outputBlack & 0xff));
    FillRange(c, r.inputWhite & 0xff, kMaxLevel, static_cast<uint8_t>(r.outputWhite & 0xff));
    if (r.gammaX100 == 100)
      SetLinear(c, r.inputBlack, r.inputWhite, r.outputBlack, r.outputWhite);
    else
      SetGammaRange(c, r.inputBlack, r.inputWhite, r.outputBlack, r.outputWhite,
                    r.gammaX100 * 0.01);
  }
}

FrameCurves::FrameCurves(const ChannelLevels* levels, bool withTable16)
    : curves_{LevelsCurve(withTable16), LevelsCurve(withTable16), LevelsCurve(withTable16),
              LevelsCurve(withTable16)} {
  BuildLevelsCurves(levels, curves_);
}

}  // namespace autocolor
