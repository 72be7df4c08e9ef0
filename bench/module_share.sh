#!/usr/bin/env bash
# The effect's own instructions per render, apart from the reference host's,
# counted by callgrind: steady-state renders of each mode (per-frame, snap,
# blend 50 %, smoothing 1 s) at one size, both depths, in one host.  Counts
# of instructions do not move with the load of a shared machine, so the
# ratios between modes can be read on any run.
#
# A render's instructions are those of the module's Render command; the
# host's share is what runs inside its check-out and check-in callbacks
# (lending frames at other times), the effect's share the rest.
#
# Usage: bench/module_share.sh  (BUILD_DIR=build SIZE=1080p HOST=compositing
# RENDERS=4 to change).  Writes its table to stdout and to
# $BUILD_DIR/bench/module_share.md.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
SIZE=${SIZE:-1080p}
HOST=${HOST:-compositing}
RENDERS=${RENDERS:-4}
OUT=$BUILD_DIR/bench/module_share
mkdir -p "$OUT"

for tool in valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "module_share.sh: $tool is needed" >&2; exit 1; }
done
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  make configure >/dev/null
fi
cmake --build "$BUILD_DIR" --target autocolor_steady_render -j "$(nproc)" >/dev/null
DRIVER=$BUILD_DIR/bin/autocolor_steady_render

# Inclusive instructions of the first function whose name matches $2 in the
# profile $1 (0 when none ran).
inclusive() {
  callgrind_annotate --inclusive=yes "$1" 2>/dev/null |
    awk -v pat="$2" '!found && $0 ~ "%\\)  .*" pat { gsub(",", "", $1); value = $1; found = 1 }
                     END { print found ? value : 0 }'
}

calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }

{
  echo "Instructions per steady-state render (millions), $SIZE, $HOST host, callgrind"
  echo
  echo "| depth | mode | render | host lending | effect | effect / per-frame effect |"
  echo "|---|---|---|---|---|---|"
} | tee "$OUT/../module_share.md"

for bits in 8 16; do
  per_frame=""
  for mode in per_frame snap blend50 smoothing1s; do
    profile=$OUT/$bits.$mode.callgrind
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$profile" \
      "$DRIVER" "$SIZE" "$bits" "$HOST" "$mode" "$RENDERS" >/dev/null 2>"$OUT/$bits.$mode.log" ||
      { echo "module_share.sh: the $mode renders failed (see $OUT/$bits.$mode.log)" >&2; exit 1; }
    total=$(inclusive "$profile" 'autocolor::Render\(InData')
    lending=$(( $(inclusive "$profile" 'Callbacks::CheckoutParam\(') + \
                $(inclusive "$profile" 'Callbacks::CheckinParam\(') ))
    effect=$((total - lending))
    [ -n "$per_frame" ] || per_frame=$effect
    echo "| ${bits}bit | $mode | $(calc "$total / $RENDERS / 1e6") | $(calc "$lending / $RENDERS / 1e6") | $(calc "$effect / $RENDERS / 1e6") | $(calc "$effect / $per_frame") |" |
      tee -a "$OUT/../module_share.md"
  done
done
