#!/usr/bin/env bash
# The effect beside the peer a user would pick instead: ffmpeg's normalize
# filter, single-threaded, on the same 1080p frames the benchmarks render
# (written as raw video by autocolor_bench --write-raw).
#
# For each depth it times ffmpeg's null filter and normalize
# (smoothing=0:independence=1, and smoothing=30), gives normalize's
# milliseconds per frame above the null run, and divides them by the
# effect's own per-frame and smoothing renders measured by autocolor_bench
# in this run.
#
# Then the tool against ffmpeg as a user would type it, default threads,
# side by side: each round runs every command once, and each command's best
# round counts.  On a 1080p FFV1 clip of the same frames: `autocolor apply`
# against `-vf normalize` and against a plain FFV1 transcode, the same with
# `--smoothing 1 --scene-detect` against `normalize=smoothing=30`, .mp4
# output against `-c:v libx264 -crf 18 -pix_fmt yuv420p`; a 720x528 clip to
# a PNG sequence against ffmpeg writing the same PNGs.  The jobs users run
# most, on clips made of the same frames with film grain added (so that the
# encoders work as on a camera's footage): a 1080p H.264 clip of 300 frames
# with AAC audio into .mp4, per frame and with `--smoothing 1
# --scene-detect`, against `-c:v libx264 -crf 18 -c:a copy` and against
# `normalize` (`smoothing=30` with smoothing) into the same x264; 60 frames
# of 4K ProRes 422 HQ into .mov against ffmpeg's `prores_ks` at the same
# profile, and that run's peak memory; a 1080p PNG sequence into a PNG
# sequence against ffmpeg's.  Last, the peak memory of `--smoothing 10` on
# 1080p clips of 300, 1000 and 3000 frames against the default budget (a
# quarter of the machine's memory).  MEMORY=0 skips those memory runs (the
# 3000-frame clip takes a few minutes).
#
# Usage: bench/peers.sh  (BUILD_DIR=build FRAMES=120 RUNS=3 MEMORY=1 to change)
# Writes its table to stdout and to $BUILD_DIR/bench/peers.md.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
FRAMES=${FRAMES:-120}
RUNS=${RUNS:-3}
OUT=$BUILD_DIR/bench/peers
mkdir -p "$OUT"
# The raw frames and every output are gigabytes on a shared machine's disk:
# gone at the end, whatever the end.  The clips users bring (phone1080p.mp4,
# master2160p.mov, seq/) are kept for the next run.
cleanup() {
  rm -rf "$OUT"/clip*.raw "$OUT"/clip1080p.mkv "$OUT"/clip528.mkv "$OUT"/transcode.mkv \
    "$OUT"/normalize*.mkv "$OUT"/apply.* "$OUT"/smooth.mkv "$OUT"/x264.mp4 "$OUT"/phone-*.mp4 \
    "$OUT"/master-*.mov "$OUT"/long*.mkv "$OUT"/png-ours "$OUT"/png-ffmpeg "$OUT"/seq-ours \
    "$OUT"/seq-ffmpeg
}
trap cleanup EXIT

for tool in ffmpeg jq; do
  command -v "$tool" >/dev/null || { echo "peers.sh: $tool is needed" >&2; exit 1; }
done
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  make configure >/dev/null
fi
cmake --build "$BUILD_DIR" --target autocolor_bench autocolor_tool autocolor -j "$(nproc)" >/dev/null
BENCH=$BUILD_DIR/bin/autocolor_bench
CLI=$BUILD_DIR/bin/autocolor

# Seconds of wall time ffmpeg reports for one run (-benchmark), the best of
# $RUNS runs.
ffmpeg_seconds() {
  local best="" t
  for _ in $(seq "$RUNS"); do
    t=$(ffmpeg -hide_banner -nostdin -benchmark "$@" 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -1)
    [ -n "$t" ] || { echo "peers.sh: ffmpeg failed: ffmpeg $*" >&2; exit 1; }
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }

# The effect's own times for the same frames, measured now (the fastest of
# the benchmark's repetitions, as in its own table).
echo "peers.sh: measuring the effect (autocolor_bench)..." >&2
"$BENCH" --benchmark_filter='^render/1080p/.*/compositing/(per_frame|smoothing1s)' \
  --benchmark_out="$OUT/ours.json" >/dev/null 2>&1
ours_ms() {
  jq -r --arg n "$1" '[.benchmarks[] | select(.run_name == $n and .run_type == "iteration") | .real_time] | min' \
    "$OUT/ours.json"
}

{
  echo "ffmpeg normalize (-threads 1 -filter_threads 1), 1080p, $FRAMES frames; ms per frame above ffmpeg's null run"
  echo
  echo "| depth | ffmpeg null | normalize smoothing=0 | ours per-frame | ffmpeg / ours | normalize smoothing=30 | ours smoothing 1 s | ffmpeg / ours |"
  echo "|---|---|---|---|---|---|---|---|"
} | tee "$OUT/../peers.md"

for bits in 8 16; do
  raw=$OUT/clip${bits}.raw
  "$BENCH" --write-raw="1080p:$bits:$FRAMES:$raw"
  pix=rgba
  [ "$bits" = 16 ] && pix=rgba64le
  input=(-threads 1 -filter_threads 1 -f rawvideo -pix_fmt "$pix" -s 1920x1080 -r 30 -i "$raw")
  null=$(ffmpeg_seconds "${input[@]}" -vf null -f null -)
  flat=$(ffmpeg_seconds "${input[@]}" -vf normalize=smoothing=0:independence=1 -f null -)
  smooth=$(ffmpeg_seconds "${input[@]}" -vf normalize=smoothing=30 -f null -)
  flat_ms=$(calc "($flat - $null) * 1000 / $FRAMES")
  smooth_ms=$(calc "($smooth - $null) * 1000 / $FRAMES")
  ours_flat=$(ours_ms "render/1080p/${bits}bit/compositing/per_frame/real_time")
  ours_smooth=$(ours_ms "render/1080p/${bits}bit/compositing/smoothing1s/real_time")
  echo "| ${bits}bit | $(calc "$null * 1000 / $FRAMES") | $flat_ms | $(calc "$ours_flat") | $(calc "$flat_ms / $ours_flat") | $smooth_ms | $(calc "$ours_smooth") | $(calc "$smooth_ms / $ours_smooth") |" |
    tee -a "$OUT/../peers.md"
done

# --- The tool against ffmpeg, as a user types both ------------------------

MEMORY=${MEMORY:-1}
quiet=(-hide_banner -nostdin -loglevel error -y)
clip=$OUT/clip1080p.mkv
ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i "$OUT/clip8.raw" \
  -c:v ffv1 "$clip"
small=$OUT/clip528.mkv
ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i "$OUT/clip8.raw" \
  -vf scale=720:528 -c:v ffv1 "$small"
mkdir -p "$OUT/png-ffmpeg" "$OUT/png-ours"

# The clips users bring, made once: the benchmark's frames with grain, as
# a camera's H.264 with AAC, as 4K ProRes 422 HQ, as a PNG sequence.
grain="noise=alls=8:allf=t+u"
phone=$OUT/phone1080p.mp4
[ -f "$phone" ] || ffmpeg "${quiet[@]}" -stream_loop -1 -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 \
  -i "$OUT/clip8.raw" -f lavfi -i sine=frequency=440:sample_rate=48000 -frames:v 300 -shortest \
  -vf "$grain,format=yuv420p" -c:v libx264 -crf 20 -preset fast -c:a aac -b:a 128k "$phone"
master=$OUT/master2160p.mov
if [ ! -f "$master" ]; then
  "$BENCH" --write-raw="2160p:8:60:$OUT/clip2160.raw"
  ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt rgba -s 3840x2160 -r 30 -i "$OUT/clip2160.raw" \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -frames:v 60 -shortest -vf "$grain" \
    -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -c:a pcm_s16le "$master"
  rm -f "$OUT/clip2160.raw"
fi
mkdir -p "$OUT/seq" "$OUT/seq-ffmpeg" "$OUT/seq-ours"
[ -f "$OUT/seq/f_0001.png" ] || ffmpeg "${quiet[@]}" -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 \
  -i "$OUT/clip8.raw" -vf "$grain" -pix_fmt rgb24 "$OUT/seq/f_%04d.png"
x264=(-c:v libx264 -crf 18 -c:a copy)

# name|frames|command..., in the order the tables read them.
jobs=(
  "transcode|$FRAMES|ffmpeg ${quiet[*]} -i $clip -c:v ffv1 $OUT/transcode.mkv"
  "normalize|$FRAMES|ffmpeg ${quiet[*]} -i $clip -vf normalize -c:v ffv1 $OUT/normalize.mkv"
  "apply|$FRAMES|$CLI apply -q -y $clip $OUT/apply.mkv"
  "normalize30|$FRAMES|ffmpeg ${quiet[*]} -i $clip -vf normalize=smoothing=30 -c:v ffv1 $OUT/normalize30.mkv"
  "smooth|$FRAMES|$CLI apply -q -y --smoothing 1 --scene-detect $clip $OUT/smooth.mkv"
  "x264|$FRAMES|ffmpeg ${quiet[*]} -i $clip -c:v libx264 -crf 18 -pix_fmt yuv420p $OUT/x264.mp4"
  "mp4|$FRAMES|$CLI apply -q -y $clip $OUT/apply.mp4"
  "pngffmpeg|$FRAMES|ffmpeg ${quiet[*]} -i $small $OUT/png-ffmpeg/f_%04d.png"
  "png|$FRAMES|$CLI apply -q -y $small $OUT/png-ours/f_%04d.png"
  "phonex264|300|ffmpeg ${quiet[*]} -i $phone ${x264[*]} $OUT/phone-x264.mp4"
  "phonenorm|300|ffmpeg ${quiet[*]} -i $phone -vf normalize ${x264[*]} $OUT/phone-normalize.mp4"
  "phonenorm30|300|ffmpeg ${quiet[*]} -i $phone -vf normalize=smoothing=30 ${x264[*]} $OUT/phone-normalize30.mp4"
  "phone|300|$CLI apply -q -y $phone $OUT/phone-ours.mp4"
  "phonesmooth|300|$CLI apply -q -y --smoothing 1 --scene-detect $phone $OUT/phone-smooth.mp4"
  "proresks|60|ffmpeg ${quiet[*]} -i $master -c:v prores_ks -profile:v 3 -c:a copy $OUT/master-ffmpeg.mov"
  "prores|60|$CLI apply -q -y $master $OUT/master-ours.mov"
  "seqffmpeg|$FRAMES|ffmpeg ${quiet[*]} -framerate 30 -i $OUT/seq/f_%04d.png $OUT/seq-ffmpeg/f_%04d.png"
  "seq|$FRAMES|$CLI apply -q -y $OUT/seq/f_%04d.png $OUT/seq-ours/f_%04d.png"
)
declare -A best frames_of
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$RUNS"); do
  echo "peers.sh: round $round of $RUNS..." >&2
  for job in "${jobs[@]}"; do
    name=${job%%|*}
    rest=${job#*|}
    frames_of[$name]=${rest%%|*}
    command=${rest#*|}
    start=$(date +%s.%N)
    # shellcheck disable=SC2086  # the command is split on purpose
    $command >/dev/null 2>"$OUT/job.err" || {
      echo "peers.sh: failed: $command" >&2
      cat "$OUT/job.err" >&2
      exit 1
    }
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "${best[$name]:-}" ] || awk -v a="$t" -v b="${best[$name]}" 'BEGIN { exit !(a < b) }'; then
      best[$name]=$t
    fi
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
fps() { calc "${frames_of[$1]} / ${best[$1]}"; }
# How many times faster `ours` is than `theirs`; the target beside it.
ratio_row() {
  local what=$1 ours=$2 theirs=$3 target=$4
  echo "| $what | $(fps "$ours") | $(fps "$theirs") | $(calc "${best[$theirs]} / ${best[$ours]}") | $target |"
}
{
  echo
  echo "autocolor apply against ffmpeg, default threads, $FRAMES frames, best of $RUNS rounds, $(nproc) cores"
  echo
  echo "| job | ours fps | theirs fps | ours / theirs (speed) | target |"
  echo "|---|---|---|---|---|"
  ratio_row "1080p FFV1, per frame, vs -vf normalize" apply normalize "3"
  ratio_row "1080p FFV1, per frame, vs plain FFV1 transcode" apply transcode "0.9"
  ratio_row "--smoothing 1 --scene-detect vs normalize=smoothing=30" smooth normalize30 "3"
  ratio_row "--smoothing 1 --scene-detect vs plain FFV1 transcode" smooth transcode "0.8"
  ratio_row ".mp4 vs -c:v libx264 -crf 18 -pix_fmt yuv420p" mp4 x264 "0.8"
  ratio_row "720x528 to PNG sequence vs ffmpeg's PNGs" png pngffmpeg "1"
} | tee -a "$OUT/../peers.md"
[ -x /usr/bin/time ] || { echo "peers.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }
peak_mb() {
  /usr/bin/time -o "$OUT/peak.txt" -f "%M" "$@" >/dev/null 2>&1
  awk '{ printf "%d", $1 / 1024 }' "$OUT/peak.txt"
}
prores_mb=$(peak_mb "$CLI" apply -q -y "$master" "$OUT/master-ours.mov")
proresks_mb=$(peak_mb ffmpeg "${quiet[@]}" -i "$master" -c:v prores_ks -profile:v 3 -c:a copy "$OUT/master-ffmpeg.mov")
{
  echo
  echo "The jobs users run most, $(date -u +%F), $(nproc) cores, load $load_before before the rounds and $load_after after; best of $RUNS rounds"
  echo
  echo "| job | ours fps | theirs fps | ours / theirs (speed) | target |"
  echo "|---|---|---|---|---|"
  ratio_row "1080p H.264 → .mp4, per frame, vs -c:v libx264 -crf 18 -c:a copy" phone phonex264 "0.9"
  ratio_row "the same vs -vf normalize into that x264" phone phonenorm "-"
  ratio_row "--smoothing 1 --scene-detect vs the plain x264 transcode" phonesmooth phonex264 "0.9"
  ratio_row "the same vs -vf normalize=smoothing=30 into that x264" phonesmooth phonenorm30 "1.8"
  ratio_row "4K ProRes 422 HQ → .mov vs -c:v prores_ks -profile:v 3" prores proresks "0.9"
  ratio_row "1080p PNG sequence → PNG sequence vs ffmpeg's PNGs" seq seqffmpeg "1.2"
  echo
  echo "Peak resident memory of the 4K ProRes run: ours $prores_mb MB (target 2048), ffmpeg's $proresks_mb MB"
} | tee -a "$OUT/../peers.md"

if [ "$MEMORY" != 0 ]; then
  [ -x /usr/bin/time ] || { echo "peers.sh: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }
  budget=$(awk '/MemTotal/ { printf "%d", $2 / 4 / 1024 }' /proc/meminfo)
  {
    echo
    echo "Peak memory of autocolor apply --smoothing 10 on 1080p (default budget: a quarter of memory, $budget MB)"
    echo
    echo "| frames | peak resident MB | within the budget |"
    echo "|---|---|---|"
  } | tee -a "$OUT/../peers.md"
  for frames in 300 1000 3000; do
    long=$OUT/long$frames.mkv
    ffmpeg "${quiet[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
      -c:v ffv1 "$long"
    peak=$( { /usr/bin/time -f "%M" "$CLI" apply -q -y --smoothing 10 "$long" "$OUT/long.mkv" \
      >/dev/null; } 2>&1 | tail -1)
    mb=$((peak / 1024))
    echo "| $frames | $mb | $([ "$mb" -le "$budget" ] && echo yes || echo NO) |" | tee -a "$OUT/../peers.md"
    rm -f "$long" "$OUT/long.mkv"
  done
fi
