#!/usr/bin/env bash
# The effect beside the peer a user would pick instead: ffmpeg's normalize
# filter, single-threaded, on the same 1080p frames the benchmarks render
# (written as raw video by autocolor_bench --write-raw).
#
# For each depth it times ffmpeg's null filter and normalize
# (smoothing=0:independence=1, and smoothing=30), gives normalize's
# milliseconds per frame above the null run, and divides them by the
# effect's own per-frame and smoothing renders measured by autocolor_bench
# in this run.  Last, it times `autocolor apply` on a 1080p H.264 video of
# the same frames against ffmpeg decoding and encoding that file (same
# encoder settings, CRF 18, yuv420p) without any filter.
#
# Usage: bench/peers.sh  (BUILD_DIR=build FRAMES=120 RUNS=3 to change)
# Writes its table to stdout and to $BUILD_DIR/bench/peers.md.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
FRAMES=${FRAMES:-120}
RUNS=${RUNS:-3}
OUT=$BUILD_DIR/bench/peers
mkdir -p "$OUT"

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

# Best wall time of a command, in seconds, over $RUNS runs.
command_seconds() {
  local best="" start end t
  for _ in $(seq "$RUNS"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "peers.sh: failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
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

# autocolor apply against decoding and encoding alone.
video=$OUT/clip1080p.mp4
ffmpeg -hide_banner -nostdin -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 \
  -i "$OUT/clip8.raw" -c:v libx264 -crf 18 -pix_fmt yuv420p "$video"
transcode=$(command_seconds ffmpeg -hide_banner -nostdin -loglevel error -y -i "$video" \
  -c:v libx264 -crf 18 -pix_fmt yuv420p "$OUT/transcoded.mp4")
# The same with the encoder on one thread, for comparison with a tool
# whose encoder runs on one.
transcode1=$(command_seconds ffmpeg -hide_banner -nostdin -loglevel error -y -i "$video" \
  -c:v libx264 -threads 1 -crf 18 -pix_fmt yuv420p "$OUT/transcoded1.mp4")
apply=$(command_seconds "$CLI" apply -y "$video" "$OUT/applied.mp4")
{
  echo
  echo "autocolor apply on a 1080p H.264 clip of $FRAMES frames (default threads, CRF 18 yuv420p out)"
  echo
  echo "| ffmpeg decode + encode fps | the same, encoder on 1 thread | autocolor apply fps | apply / decode + encode |"
  echo "|---|---|---|---|"
  echo "| $(calc "$FRAMES / $transcode") | $(calc "$FRAMES / $transcode1") | $(calc "$FRAMES / $apply") | $(calc "$transcode / $apply") |"
} | tee -a "$OUT/../peers.md"
