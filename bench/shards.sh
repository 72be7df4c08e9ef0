#!/usr/bin/env bash
# What sharding costs and saves: one clip corrected by one `autocolor apply`,
# then by `autocolor plan --shards N` run through GNU parallel with N jobs
# and joined, for each N given.  Prints wall time and total CPU time (user +
# system of every process) of each, the join's share, and checks that each
# joined file is the single run's, byte for byte.
#
# The clip: 1080p at 25 fps, FRAMES frames of H.264 (x264 veryfast, CRF 18,
# keyframes every 250 frames) with AAC audio; the output FFV1 in .mkv.
#
# Each shard gets 1/N of the cores and of the memory (see share below).
#
# Usage: bench/shards.sh  (BUILD_DIR=build FRAMES=3000 SHARDS="4 8" WORK=/tmp/...
#                          OPTIONS="--smoothing 2 --scene-detect" to change)
# Writes its table to stdout and to $BUILD_DIR/bench/shards.md.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
FRAMES=${FRAMES:-3000}
SHARDS=${SHARDS:-4 8}
OPTIONS=${OPTIONS:---smoothing 2 --scene-detect}
WORK=${WORK:-$(mktemp -d /tmp/autocolor-shards-XXXXXX)}
mkdir -p "$BUILD_DIR/bench" "$WORK"
CLI=$(realpath "$BUILD_DIR/bin/autocolor")
for tool in ffmpeg parallel; do
  command -v "$tool" >/dev/null || { echo "shards.sh: $tool is needed" >&2; exit 1; }
done

clip=$WORK/clip-$FRAMES.mp4
if [ ! -f "$clip" ]; then
  ffmpeg -v error -nostdin -f lavfi \
    -i "testsrc2=size=1920x1080:rate=25,trim=end_frame=$FRAMES,eq=brightness='0.06*sin(n*0.9)'" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$((FRAMES / 25 + 1))" \
    -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -shortest "$clip"
fi

# Runs "$@", setting the variable named $1 to "wall cpu" in seconds; stops
# the script, saying so, when the command fails.
TIMEFORMAT='%R %U %S'
timed() {
  local var=$1
  shift
  local t
  if ! t=$( { time "$@" >"$WORK/last.log" 2>&1; } 2>&1 | tail -1); then
    echo "shards.sh: failed: $* (see $WORK/last.log)" >&2
    exit 1
  fi
  printf -v "$var" '%s' "$(awk '{printf "%.1f %.1f", $1, $2 + $3}' <<<"$t")"
}

# N shards on this one machine share it: each gets its share of the cores
# (--sessions) and of the memory a single apply may take (--memory, a
# quarter of the machine's); one run would take it all, N runs together
# N times over.
share() {
  local n=$1 kb
  kb=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo)
  echo "--sessions $(( $(nproc) / n > 0 ? $(nproc) / n : 1 )) --memory $(( kb / 4 / n ))K"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
# shellcheck disable=SC2086
timed single "$CLI" apply -q -y $OPTIONS "$clip" "$WORK/single.mkv"
report=$BUILD_DIR/bench/shards.md
{
  echo "| shards | wall s | CPU s | of which the join (wall, CPU) | speed-up | identical |"
  echo "|---|---|---|---|---|---|"
  read -r w c <<<"$single"
  echo "| 1 (one apply) | $w | $c | – | 1.00 | – |"
  for n in $SHARDS; do
    # shellcheck disable=SC2086
    "$CLI" plan -q -y --shards "$n" $OPTIONS $(share "$n") "$clip" "$WORK/joined-$n.mkv" \
      >"$WORK/plan-$n.txt"
    head -n -1 "$WORK/plan-$n.txt" >"$WORK/shards-$n.txt"
    tail -n 1 "$WORK/plan-$n.txt" >"$WORK/join-$n.txt"
    timed shards parallel --will-cite --halt now,fail=1 -j "$n" :::: "$WORK/shards-$n.txt"
    timed join bash "$WORK/join-$n.txt"
    read -r sw sc <<<"$shards"
    read -r jw jc <<<"$join"
    same=no
    cmp -s "$WORK/joined-$n.mkv" "$WORK/single.mkv" && same=yes
    awk -v n="$n" -v sw="$sw" -v sc="$sc" -v jw="$jw" -v jc="$jc" -v w="$w" -v same="$same" \
      'BEGIN { printf "| %d | %.1f | %.1f | %.1f, %.1f | %.2f | %s |\n", n, sw + jw, sc + jc, jw, jc, w / (sw + jw), same }'
    rm -f "$WORK"/joined-"$n".shard-*.mkv
  done
  echo
  echo "$FRAMES frames, options: $OPTIONS; $(nproc) cores, load average before: $load, after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$report"
