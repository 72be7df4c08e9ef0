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
#include <iterator>
#include <limits>

#include "framestore/samples.h"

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

int32_t LimitToInt16(int32_t v) {
  return std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                             std::numeric_limits<int16_t>::max());
}

// trunc(v) limited to 0..maxValue; NaN gives 0.  Inside the range this is the
// plain truncation of the tables' formulas.
int32_t TruncToRange(double v, int32_t maxValue) {
  if (!(v >= 0.0)) return 0;
  if (v >= maxValue) return maxValue;
  return static_cast<int32_t>(v);
}

// Writes the low 8 bits of v at input level i, when i is a level.
void SetEntry8(LevelsCurve& curve, int64_t i, int64_t v) {
  if (i >= 0 && i < kCurveLevels) curve.table8[i] = static_cast<uint8_t>(v);
}

// Writes the low 16 bits of v at 16-bit index j, when j is in the table.
void SetEntry16(LevelsCurve& curve, int64_t j, int64_t v) {
  if (j >= 0 && j <= kCurveTable16Last) curve.table16[j] = static_cast<uint16_t>(v);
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

// The 8-bit power curve: entry i = trunc(pow(i / 255, p) * 255 + 0.5).
void FillPower8(LevelsCurve& curve, double p) {
  curve.table8[0] = 0;
  for (int i = 1; i < kCurveLevels; ++i)
    curve.table8[i] =
        static_cast<uint8_t>(TruncToRange(std::pow(i / 255.0, p) * 255.0 + 0.5, kMaxLevel));
}

// The 16-bit power curve: entry i = trunc(pow(i / 4096, p) * 32768 + 0.5).
void FillPower16(LevelsCurve& curve, double p) {
  curve.table16[0] = 0;
  for (int i = 1; i <= kCurveTable16Last; ++i)
    curve.table16[i] = static_cast<uint16_t>(
        TruncToRange(std::pow(i * 0.000244140625, p) * 32768.0 + 0.5, kMaxSample16));
}

// Replaces entries 1..n-1 of a table by the cubic Hermite segment from (0, 0)
// with slope s0 to (n, table[n]) with the power curve's slope there.  The
// evaluation order is fixed; maxValue bounds the result to the table's range.
template <typename Entry>
void FillToe(Entry* table, int32_t n, double s0, double p, int32_t maxValue) {
  if (n < 2) return;
  const double b = table[n];
  const double m1 = (b * p) / n;
  const double a = n * m1;
  const double c = n * s0;
  for (int32_t i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1.0 - t;
    table[i] = static_cast<Entry>(
        TruncToRange(((((2.0 - t) + u) * b - a * u) * t) * t + ((c * t) * u) * u + 0.5, maxValue));
  }
}

// The toe end for a table whose last index is `scale`: RoundToInt(d * scale),
// limited to int16 and kept inside the table.
int32_t ToeEnd(double d, double scale, int32_t last) {
  return std::clamp<int32_t>(LimitToInt16(RoundToInt(d * scale)), 0, last);
}

// A power curve with p below 1 starts with an infinite slope, which would
// throw the darkest levels far up.  Its start up to d (2 ^ (1 / (p (p - 1)) + 1),
// at most 1/8 of the range) is replaced by a cubic toe that leaves 0 with the
// slope 2 ^ (1 / p) and meets the power curve smoothly at d.
void ReplaceSteepStart(LevelsCurve& curve, double p) {
  const double l = std::log(2.0);
  const double d = std::exp(((1.0 / p) / (p - 1.0) + 1.0) * l);
  FillToe(curve.table8, ToeEnd(d, 255.0, kMaxLevel), std::exp(l / p), p, kMaxLevel);
  if (curve.is16)
    FillToe(curve.table16, ToeEnd(d, 4096.0, kCurveTable16Last), std::exp(l / p) * 8.0, p,
            kMaxSample16);
}

// Resamples the full-range curve `full` into the ramp (x0, y0)..(x1, y1) of
// `curve`.  The 8-bit values divide with truncation toward zero, the 16-bit
// ones shift and so round down.
void ResampleInto(LevelsCurve& curve, const LevelsCurve& full, int32_t x0, int32_t x1, int32_t y0,
                  int32_t y1) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t r = dy < 0 ? -127 : 127;
  const Span span8 = ClipSpan(0 - x0, kMaxLevel - x0, dx);
  for (int64_t k = span8.first; k <= span8.last; ++k) {
    const int64_t i = (dx / 2 + 255 * k) / dx;
    const int64_t v = y0 + (full.table8[i] * dy + r) / 255;
    SetEntry8(curve, x0 + k, std::clamp<int64_t>(v, 0, kMaxLevel));
  }
  if (!curve.is16) return;
  const int64_t bigX0 = LevelToTable16Index(x0), bigX1 = LevelToTable16Index(x1);
  const int64_t bigY0 = LevelToSample16(y0), bigY1 = LevelToSample16(y1);
  const int64_t dX = bigX1 - bigX0, dY = bigY1 - bigY0;
  const int64_t bigR = dY < 0 ? -16384 : 16384;
  const Span span16 = ClipSpan(0 - bigX0, kCurveTable16Last - bigX0, dX);
  for (int64_t k = span16.first; k <= span16.last; ++k) {
    const int64_t j = (dX / 2 + 4096 * k) / dX;
    const int64_t v = bigY0 + ((full.table16[j] * dY + bigR) >> 15);
    SetEntry16(curve, bigX0 + k, std::clamp<int64_t>(v, 0, kMaxSample16));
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

int32_t RoundToInt(double x) {
  if (std::isnan(x)) return 0;
  const double r = x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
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
  std::fill(curve.table8 + lo, curve.table8 + hi + 1, value);
  if (!curve.is16) return;
  const Span span = ClipSpan(LevelToTable16Index(lo), LevelToTable16Index(hi), kCurveTable16Last);
  const auto v = static_cast<uint16_t>(LevelToSample16(value));
  for (int64_t j = span.first; j <= span.last; ++j) curve.table16[j] = v;
}

void SetLinear(LevelsCurve& curve, int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
  MarkChanged(curve);
  if (x0 == x1 && y0 == y1) {
    SetEntry8(curve, x0, y0);
    if (curve.is16) {
      const int32_t end = std::min(LevelToTable16Index(x0 + 1), kCurveTable16Last);
      for (int32_t j = LevelToTable16Index(x0); j < end; ++j)
        SetEntry16(curve, j, LevelToSample16(y0));
    }
    return;
  }
  // Edge case: a ramp of no width (x0 = x1 with differing outputs) has no
  // slope; the entries keep what the fills around it gave them.
  if (x1 <= x0) return;

  const int64_t dx = x1 - x0, dy = y1 - y0;
  const Span span8 = ClipSpan(x0, x1, kMaxLevel);
  for (int64_t i = span8.first; i <= span8.last; ++i)
    SetEntry8(curve, i, RampValue(i - x0, y0, dy, dx));

  if (!curve.is16) return;
  const int64_t bigX0 = LevelToTable16Index(x0), bigX1 = LevelToTable16Index(x1);
  const int64_t bigY0 = LevelToSample16(y0);
  const int64_t dX = bigX1 - bigX0, dY = LevelToSample16(y1) - bigY0;
  const Span span16 = ClipSpan(bigX0, bigX1, kCurveTable16Last);
  for (int64_t j = span16.first; j <= span16.last; ++j)
    SetEntry16(curve, j, RampValue(j - bigX0, bigY0, dY, dX));
}

void SetIdentity(LevelsCurve& curve) {
  MarkChanged(curve);
  curve.isIdentity = true;
  for (int i = 0; i < kCurveLevels; ++i) curve.table8[i] = static_cast<uint8_t>(i);
  if (curve.is16)
    for (int i = 0; i <= kCurveTable16Last; ++i) curve.table16[i] = static_cast<uint16_t>(8 * i);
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
    std::fill(std::begin(curve.table8), std::end(curve.table8), 0);
    if (curve.is16) std::fill(curve.table16, curve.table16 + kCurveTable16Size, 0);
    return;
  }
  const double p = 100.0 / g;
  FillPower8(curve, p);
  if (curve.is16) FillPower16(curve, p);
  if (g > 100) ReplaceSteepStart(curve, p);
}

void SetGammaRange(LevelsCurve& curve, int16_t x0, int16_t x1, int16_t y0, int16_t y1,
                   double gamma) {
  MarkChanged(curve);
  if (x0 == x1 && y0 == y1) {
    SetEntry8(curve, x0, y0);
    if (curve.is16) SetEntry16(curve, LevelToTable16Index(x0), LevelToSample16(y0));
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
  ResampleInto(curve, full, x0, x1, y0, y1);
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

}  // namespace autocolor
