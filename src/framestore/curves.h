// Correction curves: lookup tables that map every input level of one channel
// to its corrected level.
//
// A channel's correction is described by five numbers (input black and white,
// output black and white, and a midtone gamma); applying it per sample would
// cost a power function per pixel, so the numbers are turned once into a
// table and every sample is then one lookup.  Each curve holds a 256-entry
// table for 8-bit frames and, when asked, a 4097-entry table for 16-bit
// frames, both computed from the same five numbers so that the two depths get
// the same correction at their own precision.  The 16-bit table is indexed by
// the sample shifted right by 3 (entry i stands for sample 8 * i, entry 4096
// for full intensity 32768), which keeps it at 8194 bytes instead of 32769
// entries.
//
// Scales and conversions (v an 8-bit level, s a 16-bit sample):
//   8-bit output level  -> 16-bit sample:      (v * 257 + 1) >> 1   (255 -> 32768)
//   8-bit input point   -> 16-bit table index: (v * 257 + 8) >> 4   (255 -> 4096)
//   16-bit sample       -> 16-bit table index: s >> 3
//
// Every rounding and every order of floating-point operations below is part
// of the result: the tables must come out bit for bit the same everywhere.
//
// Each change to a curve draws a stamp from one process-wide atomic counter
// (first value 2), so sequences rendered on several threads at once draw
// distinct stamps.  Nothing decides on stamps; they mark which change came
// last.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "framestore/samples.h"
#include "shared/records.h"

namespace autocolor {

constexpr int kCurveLevels = 256;        // entries of the 8-bit table
constexpr int kCurveTable16Size = 4097;  // entries of the 16-bit table
constexpr int kCurveTable16Last = 4096;  // index of full intensity in the 16-bit table

// The lookup table of one channel.
struct LevelsCurve {
  // A new curve with a fresh stamp and isIdentity false; with is16 it owns a
  // 4097-entry 16-bit table.  Table contents are undefined until filled.
  // Throws std::bad_alloc when the 16-bit table cannot be allocated.
  explicit LevelsCurve(bool is16);
  // A curve with a 16-bit table in storage the caller provides (at least
  // kCurveTable16Size entries, outliving the curve), for short-lived working
  // curves that should not allocate.
  explicit LevelsCurve(uint16_t* externalTable16);

  LevelsCurve(const LevelsCurve&) = delete;
  LevelsCurve& operator=(const LevelsCurve&) = delete;

  int32_t stamp;                 // stamp of the latest change
  bool is16;                     // the curve carries a 16-bit table
  bool isIdentity;               // true only right after SetIdentity
  uint8_t table8[kCurveLevels];  // output level of each 8-bit input level
  uint16_t* table16;             // output sample of each 16-bit index; null unless is16
  std::unique_ptr<uint16_t[]> table16Storage;  // the storage behind table16 when owned
};

// The 8-bit output level v as a 16-bit sample: (v * 257 + 1) >> 1.
constexpr int32_t LevelToSample16(int32_t v) {
  return (v * 257 + 1) >> 1;
}

// The 8-bit input point v as a 16-bit table index: (v * 257 + 8) >> 4.
constexpr int32_t LevelToTable16Index(int32_t v) {
  return (v * 257 + 8) >> 4;
}

// The value the curve stamp counter will hand out next.
int32_t CurrentCurveStamp();

// Sets table8[from..to] (inclusive) to `value`, and with a 16-bit table the
// entries index(from)..index(to) to the value's 16-bit sample.  Nothing is
// filled when to < from; levels outside 0..255 are not written.
void FillRange(LevelsCurve& curve, int32_t from, int32_t to, uint8_t value);

// Straight ramp from input point x0 (output level y0) to x1 (y1), rounded to
// nearest with halves away from the start value.  x0 = x1 with y0 = y1 sets
// the one point; x1 < x0, or x0 = x1 with differing outputs (a ramp of no
// width), change no entry.
void SetLinear(LevelsCurve& curve, int16_t x0, int16_t x1, int16_t y0, int16_t y1);

// Ramp from (x0, y0) to (x1, y1) bent by `gamma` (1.0 straight; the exponent
// is 1 / gamma).  A gamma that rounds to 100 hundredths, a ramp of width 1 or
// less, or a flat one is SetLinear; the full range on both sides is SetGamma;
// anything else resamples a full-range gamma curve into the range.
void SetGammaRange(LevelsCurve& curve, int16_t x0, int16_t x1, int16_t y0, int16_t y1,
                   double gamma);

// Full-range gamma curve for g = gamma * 100: output = input ^ (100 / g).
// g = 100 is SetIdentity; g = 0 sets every entry to 0.  Above 100 the steep
// start of the power curve is replaced by a cubic toe.  Values of g below 0
// lie outside the levels' range; their entries saturate to the table range.
void SetGamma(LevelsCurve& curve, int16_t g);

// The identity: table8[i] = i, table16[i] = 8 * i; sets isIdentity.
void SetIdentity(LevelsCurve& curve);

// The table entry of one sample: 8-bit samples index table8 directly,
// 16-bit samples table16 by their top bits (a sample above 32768 is read as
// 32768).  `table` is the curve's table for the sample type (TableOf).
inline uint8_t CorrectedSample(const uint8_t* table, uint8_t sample) {
  return table[sample];
}
inline uint16_t CorrectedSample(const uint16_t* table, uint16_t sample) {
  return table[(sample > kMaxSample16 ? kMaxSample16 : sample) >> 3];
}

// The curve's table for samples of type T: table8 for uint8_t, table16 for
// uint16_t.
inline const uint8_t* TableOf(const LevelsCurve& curve, uint8_t) {
  return curve.table8;
}
inline const uint16_t* TableOf(const LevelsCurve& curve, uint16_t) {
  return curve.table16;
}

// Whether samples of type T are looked up in the 16-bit table, which a curve
// for them must carry.
template <typename T>
constexpr bool kLooksUpTable16 = std::is_same_v<T, uint16_t>;

// Fills curves[i] from levels[i] for i = 0..3 (master, red, green, blue):
// everything below the input black maps to the output black, everything from
// the input white up to the output white, and the ramp between is straight
// (gammaX100 100) or bent by gammaX100 * 0.01.  The curves must already exist
// with the 16-bit tables their frames need.
void BuildLevelsCurves(const ChannelLevels* levels, LevelsCurve* curves);

// The four curves of a levels block (master, red, green, blue) for one
// frame, as applying the correction and storing corrected planes build
// them: every frame builds all four, the master curve included.
class FrameCurves {
 public:
  // Builds curve k from levels[k], k = 0..3 (BuildLevelsCurves), with 16-bit
  // tables when withTable16 is set.  Throws std::bad_alloc when a 16-bit
  // table cannot be allocated.
  FrameCurves(const ChannelLevels* levels, bool withTable16);

  // The table of curve k (a LevelsRecord) for samples of type T.
  template <typename T>
  const T* Table(int k) const {
    return TableOf(curves_[k], T{});
  }

 private:
  LevelsCurve curves_[4];  // master, red, green, blue
};

}  // namespace autocolor
