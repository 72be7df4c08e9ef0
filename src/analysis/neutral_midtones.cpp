// Neutral midtone snapping; see neutral_midtones.h.
#include "analysis/neutral_midtones.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/level_vectors.h"
#include "analysis/levels.h"
#include "framestore/byte_table_avx2.h"
#include "framestore/plane_view.h"
#include "framestore/samples.h"
#include "shared/rounding.h"
#include "shared/simd_target.h"

namespace autocolor {

namespace {

// Sets the curve to the straight levels line from lo to hi, flat beyond.
void BuildScoringCurve(const LevelPair& lo, const LevelPair& hi, LevelsCurve* curve) {
  const auto low8 = [](int16_t v) { return static_cast<uint8_t>(v & 0xff); };
  FillRange(*curve, 0, low8(lo.input), low8(lo.output));
  FillRange(*curve, low8(hi.input), 255, low8(hi.output));
  SetLinear(*curve, low8(lo.input), low8(hi.input), low8(lo.output), low8(hi.output));
}

// The score of a pixel whose balanced channels reach at most mx and at
// least mn: twice the distance of its lightness from the nearer end of the
// scale, less twice its saturation, limited to 0..255.
constexpr uint8_t ScoreOfExtremes(int mx, int mn) {
  const int sum = mx + mn;
  const int lightness2 = sum < 255 ? sum : 510 - sum;
  const int diff = mx - mn;
  int saturation = 0;
  if (diff != 0) {
    saturation = lightness2 <= diff ? 255 : (diff * 255 + lightness2 / 2) / lightness2;
  }
  return static_cast<uint8_t>(std::clamp(lightness2 - 2 * saturation, 0, 255));
}

// Every score, by largest and smallest channel, worked out by the compiler:
// the scan then costs a lookup per pixel instead of a division.
struct ScoreTable {
  uint8_t score[256][256];  // [mx][mn]; entries with mn > mx are never read
};

constexpr ScoreTable MakeScoreTable() {
  ScoreTable table{};
  for (int mx = 0; mx < 256; ++mx)
    for (int mn = 0; mn <= mx; ++mn) table.score[mx][mn] = ScoreOfExtremes(mx, mn);
  return table;
}

constexpr ScoreTable kScoreTable = MakeScoreTable();

// The score of levels r, g, b through the scoring curves.
inline uint8_t ScoreOf(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t r,
                       uint8_t g, uint8_t b) {
  const uint8_t rc = red[r], gc = green[g], bc = blue[b];
  return kScoreTable.score[std::max({rc, gc, bc})][std::min({rc, gc, bc})];
}

// The running state of the scan within one row.
struct NeutralRowState {
  uint8_t left;  // the lower score of the previous column's pixel and the one above it
  int copy;      // the partial set the next filed pixel goes to
};

// Pixels the scan takes at a time: their levels, scores and bins sit in
// small buffers that stay in the first-level cache.
constexpr int32_t kNeutralChunk = 256;

// The levels of one chunk of a row, and the bins its pixels are filed in.
struct NeutralChunk {
  uint8_t red[kNeutralChunk];    // red levels
  uint8_t green[kNeutralChunk];  // green levels
  uint8_t blue[kNeutralChunk];   // blue levels
  uint8_t bin[kNeutralChunk];    // lowest score of each pixel's 2 x 2 block
};

// Levels of samples[0..count - 1].
template <typename Sample>
void ChunkLevels(const Sample* samples, int32_t count, uint8_t* levels) {
  int32_t i = 0;
#if AUTOCOLOR_LEVEL_VECTORS
  for (; i + 8 <= count; i += 8) {
    const __m128i v = LevelsOf8(samples + i);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(levels + i), _mm_packus_epi16(v, v));
  }
#endif
  for (; i < count; ++i) levels[i] = LevelOfSample(samples[i]);
}

// NeutralScores from pixel `from` on, one pixel at a time.
void NeutralScoresBaseline(const ScoringCurves& curves, const uint8_t* r, const uint8_t* g,
                           const uint8_t* b, int32_t from, int32_t count, uint8_t* scores) {
  const uint8_t* redCurve = curves.channel[0].table8;
  const uint8_t* greenCurve = curves.channel[1].table8;
  const uint8_t* blueCurve = curves.channel[2].table8;
  for (int32_t i = from; i < count; ++i)
    scores[i] = ScoreOf(redCurve, greenCurve, blueCurve, r[i], g[i], b[i]);
}

#if AUTOCOLOR_AVX2_PATHS

// ScoreOfExtremes of eight pixels in 32-bit lanes.  The saturation's
// quotient is taken in single precision: where it is used (lightness2 >
// diff) it lies below 255.5 and its numerator is an integer below 2^16, so
// the correctly rounded quotient never reaches the next integer and its
// truncation is the integer quotient.  Lanes that divide by 0 are never
// used.
AUTOCOLOR_TARGET_AVX2 inline __m256i ScoreOf8(__m256i mx, __m256i mn) {
  const __m256i sum = _mm256_add_epi32(mx, mn);
  const __m256i lightness2 = _mm256_min_epi32(sum, _mm256_sub_epi32(_mm256_set1_epi32(510), sum));
  const __m256i diff = _mm256_sub_epi32(mx, mn);
  const __m256i numerator = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(diff, 8), diff),
                                             _mm256_srli_epi32(lightness2, 1));
  const __m256i quotient = _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(numerator), _mm256_cvtepi32_ps(lightness2)));
  const __m256i below = _mm256_cmpgt_epi32(lightness2, diff);
  __m256i saturation = _mm256_blendv_epi8(_mm256_set1_epi32(255), quotient, below);
  saturation = _mm256_andnot_si256(_mm256_cmpeq_epi32(diff, _mm256_setzero_si256()), saturation);
  const __m256i score = _mm256_sub_epi32(lightness2, _mm256_add_epi32(saturation, saturation));
  return _mm256_max_epi32(score, _mm256_setzero_si256());
}

AUTOCOLOR_TARGET_AVX2 inline __m256i LoadBytes32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// NeutralScores 32 pixels at a time: the scoring curves looked up in byte
// shuffles, the largest and smallest channel, and ScoreOf8 on four groups
// of eight, packed back into bytes.
AUTOCOLOR_TARGET_AVX2 void NeutralScoresAvx2(const ScoringCurves& curves, const uint8_t* rLevels,
                                             const uint8_t* gLevels, const uint8_t* bLevels,
                                             int32_t count, uint8_t* scores) {
  const ByteTableAvx2 red(curves.channel[0].table8), green(curves.channel[1].table8),
      blue(curves.channel[2].table8);
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i r = red.Lookup(LoadBytes32(rLevels + i));
    const __m256i g = green.Lookup(LoadBytes32(gLevels + i));
    const __m256i b = blue.Lookup(LoadBytes32(bLevels + i));
    const __m256i mx = _mm256_max_epu8(_mm256_max_epu8(r, g), b);
    const __m256i mn = _mm256_min_epu8(_mm256_min_epu8(r, g), b);
    __m256i group[4];
    for (int q = 0; q < 4; ++q) {
      const __m128i mx8 = _mm_loadl_epi64(
          reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(&mx) + 8 * q));
      const __m128i mn8 = _mm_loadl_epi64(
          reinterpret_cast<const __m128i*>(reinterpret_cast<const uint8_t*>(&mn) + 8 * q));
      group[q] = ScoreOf8(_mm256_cvtepu8_epi32(mx8), _mm256_cvtepu8_epi32(mn8));
    }
    // The packs work within 128-bit lanes: dword j of the packed bytes holds
    // pixels 4 (j / 4) .. 4 (j / 4) + 3 of group j % 4, and the permute puts
    // those runs of four back in pixel order.
    const __m256i words01 = _mm256_packs_epi32(group[0], group[1]);
    const __m256i words23 = _mm256_packs_epi32(group[2], group[3]);
    const __m256i bytes = _mm256_packus_epi16(words01, words23);
    const __m256i ordered =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(scores + i), ordered);
  }
  NeutralScoresBaseline(curves, rLevels, gLevels, bLevels, i, count, scores);
}

#endif

// Files chunk pixels `from` .. count - 1 into the bins chunk->bin names.
void FileChunk(const NeutralChunk& chunk, int32_t from, int32_t count, NeutralRowState* state,
               ColorBinPartials* partials) {
  int32_t i = from;
#if AUTOCOLOR_LEVEL_VECTORS
  for (; i + 8 <= count; i += 8) {
    ColorBinPartials::Lanes pixels[8];
    PixelLanesOf8(LevelsOf8(chunk.red + i), LevelsOf8(chunk.green + i), LevelsOf8(chunk.blue + i),
                  pixels);
    // Any set will do, as long as neighbours go to different ones.
    for (int k = 0; k < 8; ++k)
      partials->Add(k % ColorBinPartials::kCopies, chunk.bin[i + k], pixels[k]);
  }
#endif
  for (; i < count; ++i) {
    partials->Add(state->copy, chunk.bin[i],
                  ColorBinPartials::PixelLanes(chunk.red[i], chunk.green[i], chunk.blue[i]));
    state->copy = (state->copy + 1) % ColorBinPartials::kCopies;
  }
}

// Files the pixels of row y from column x0 up to x1 - 1; state carries
// over between spans of one row.  Per chunk: the levels, then every pixel's
// score, then the 2 x 2 minimum (two passes of byte minimums that the
// compiler vectorises), then the filing.
template <typename Sample>
void FileNeutralSpan(const PlaneView<Sample>& planes, const ScoringCurves& curves, int32_t y,
                     int32_t x0, int32_t x1, uint8_t* scoresAbove, NeutralRowState* state,
                     ColorBinPartials* partials) {
  NeutralChunk chunk;
  for (int32_t start = x0; start < x1; start += kNeutralChunk) {
    const int32_t count = x1 - start < kNeutralChunk ? x1 - start : kNeutralChunk;
    ChunkLevels(planes.Row(kRedPlane, y) + start, count, chunk.red);
    ChunkLevels(planes.Row(kGreenPlane, y) + start, count, chunk.green);
    ChunkLevels(planes.Row(kBluePlane, y) + start, count, chunk.blue);
    uint8_t scores[kNeutralChunk];
    NeutralScores(curves, chunk.red, chunk.green, chunk.blue, count, scores);
    uint8_t column[kNeutralChunk];
    uint8_t* above = scoresAbove + start;
    for (int32_t i = 0; i < count; ++i) {
      column[i] = std::min(above[i], scores[i]);
      above[i] = scores[i];
    }
    chunk.bin[0] = std::min(state->left, column[0]);
    for (int32_t i = 1; i < count; ++i) chunk.bin[i] = std::min(column[i - 1], column[i]);
    state->left = column[count - 1];
    // The first row and the first column are never filed.
    if (y > 0) FileChunk(chunk, start == 0 ? 1 : 0, count, state, partials);
  }
}

template <typename Sample>
void ScanNeutralCandidatesImpl(const PlaneView<Sample>& planes, const ScoringCurves& curves,
                               uint8_t* scoresAbove, ColorBinTally* tally) {
  ColorBinPartials partials;
  NeutralRowState state = {0, 0};
  TallyRows(
      planes.height(), planes.width(),
      [&](int32_t y, int32_t x0, int32_t x1) {
        if (x0 == 0) state.left = 0;
        FileNeutralSpan(planes, curves, y, x0, x1, scoresAbove, &state, &partials);
      },
      [&] { partials.FlushInto(tally); });
}

// log2 of a ratio, as ln(ratio) / ln 2.
double Log2Ratio(double ratio) {
  return std::log(ratio) / std::log(2.0);
}

}  // namespace

uint8_t NeutralScore(const ScoringCurves& curves, uint8_t r, uint8_t g, uint8_t b) {
  return ScoreOf(curves.channel[0].table8, curves.channel[1].table8, curves.channel[2].table8, r, g,
                 b);
}

void NeutralScores(const ScoringCurves& curves, const uint8_t* red, const uint8_t* green,
                   const uint8_t* blue, int32_t count, uint8_t* scores) {
#if AUTOCOLOR_AVX2_PATHS
  if (ActiveSimdTarget() == SimdTarget::kAvx2)
    return NeutralScoresAvx2(curves, red, green, blue, count, scores);
#endif
  NeutralScoresBaseline(curves, red, green, blue, 0, count, scores);
}

void ScanNeutralCandidates(const AnalysisSettings& settings, const ScoringCurves& curves,
                           ColorBins* neutralBins) {
  ColorBinTally tally;
  VisitPlanes(settings, [&](const auto& planes) {
    // A frame one row high has no 2 x 2 blocks.
    if (planes.height() == 1) return;
    std::vector<uint8_t> scoresAbove(static_cast<size_t>(planes.width()));
    ScanNeutralCandidatesImpl(planes, curves, scoresAbove.data(), &tally);
  });
  tally.ToColorBins(neutralBins);
}

GammaSet ComputeMidtoneGammas(const LevelPairSet& shadows, const LevelPairSet& highlights,
                              const uint8_t (&neutral)[3], const uint8_t (&target)[3],
                              int32_t mask) {
  const GammaSet unchanged = {{100, 100, 100, 100}};
  double gamma[3];
  bool defined[3];
  for (int i = 0; i < 3; ++i) {
    gamma[i] = 1.0;
    defined[i] = false;
    if ((mask & (1 << i)) == 0) continue;
    const int a = shadows.channel[i + 1].output;
    const int b = highlights.channel[i + 1].output;
    const int lo = shadows.channel[i + 1].input;
    const int hi = highlights.channel[i + 1].input;
    // Edge case: levels one apart or less leave no room between them for
    // the neutral colour or the target, and the logarithms below would be 0
    // or undefined; such a channel keeps its gamma.
    if (b - a <= 1 || hi - lo <= 1) continue;

    const int t = std::max(a + 1, std::min<int>(target[i], b - 1));
    const double dOut = t - a > 0 ? t - a : 0.001;
    const int n = std::max(lo + 1, std::min<int>(neutral[i], hi - 1));
    const double dIn = n - lo > 0 ? n - lo : 0.001;
    gamma[i] = Log2Ratio((hi - lo) / dIn) / Log2Ratio((b - a) / dOut);
    defined[i] = true;
  }

  const double mean = std::exp(std::log(gamma[0] * gamma[1] * gamma[2]) / 3);
  if (!std::isfinite(mean) || !(mean > 0)) return unchanged;

  GammaSet gammas = unchanged;
  for (int i = 0; i < 3; ++i) {
    if (!defined[i] && (mask & (1 << i)) != 0) continue;
    const double scaled = gamma[i] * 100 / mean;
    if (!std::isfinite(scaled)) return unchanged;
    gammas.gammaX100[i + 1] = LimitToInt16(RoundToInt(scaled));
  }
  return gammas;
}

int32_t ChannelMask(int16_t selector) {
  if (selector >= 0) {
    // Edge case: a shift by 32 or more is undefined and names no channel.
    return selector < 32 ? static_cast<int32_t>(1u << selector) : 0;
  }
  switch (selector) {
    case -1:
    case -3:
      return 7;
    case -2:
      return 15;
    default:
      return 0;
  }
}

GammaSet SnapNeutralMidtones(const AnalysisSettings& settings, const ExtremeColors& colors,
                             const ClipPoints& clips, const LevelPairSet& shadows,
                             const LevelPairSet& highlights, const uint8_t (&midtoneTarget)[3]) {
  const GammaSet unchanged = {{100, 100, 100, 100}};

  // Levels that balance the dark and light colours onto plain black and
  // white, to judge how neutral each pixel looks once balanced.
  LevelPairSet neutralShadows;
  LevelPairSet neutralHighlights;
  SolveLevels(colors, clips, {0.0, 0.0, 0.0}, {255.0, 255.0, 255.0}, kMinimumLevelSpan,
              &neutralShadows, &neutralHighlights);

  ColorBins neutralBins;
  {
    ScoringCurves curves;
    for (int c = 0; c < 3; ++c) {
      BuildScoringCurve(neutralShadows.channel[c + 1], neutralHighlights.channel[c + 1],
                        &curves.channel[c]);
    }
    ScanNeutralCandidates(settings, curves, &neutralBins);
  }

  Rgb colour;
  if (!BandMean(neutralBins, TotalWeight(neutralBins), kNeutralShare, kNeutralScoreLimit,
                kNeutralMinShare, &colour)) {
    return unchanged;
  }
  uint8_t neutral[3];
  for (int c = 0; c < 3; ++c) {
    neutral[c] = RoundToLevel(colour[c]);
  }
  return ComputeMidtoneGammas(shadows, highlights, neutral, midtoneTarget, kColorChannelsMask);
}

}  // namespace autocolor
