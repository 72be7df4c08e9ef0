#!/usr/bin/env bash
# Peak memory of `autocolor apply` against --memory, on the clips that used
# to pass it: a 4K 10-bit clip of 300 frames with --smoothing 10 (the
# default budget and 2G), an 8K clip of 30 frames, a 16384 x 16384 16-bit
# PNG and an APNG of 2,000 tiny frames on an 8192 x 8192 canvas (2G each);
# and, for memory flat in clip length, a 64 x 64 clip with --sessions 1
# --smoothing 2 over 2,000 and 60,000 frames.
#
# Each run's peak resident memory comes from /usr/bin/time; a tiny run's
# peak (the program and its libraries, no frames to speak of) is given as
# the floor, since --memory bounds what a run holds for its frames.  A run
# either stays within its budget above that floor or is refused with the
# line that says what would fit; both are reported.  Runs admitted longer
# than TIMEOUT seconds (default 1200) are stopped and reported so.
#
# Usage: bench/memory.sh  (BUILD_DIR=build TIMEOUT=1200 QUICK=1 to skip the
# 8K, 16384^2 and APNG cases)
# Writes its table to stdout and to $BUILD_DIR/bench/memory.md.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TIMEOUT=${TIMEOUT:-1200}
QUICK=${QUICK:-0}
OUT=$BUILD_DIR/bench/memory
mkdir -p "$OUT"
command -v ffmpeg >/dev/null || { echo "memory.sh: ffmpeg is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "memory.sh: /usr/bin/time is needed" >&2; exit 1; }
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  make configure >/dev/null
fi
cmake --build "$BUILD_DIR" --target autocolor_tool autocolor -j "$(nproc)" >/dev/null
CLI=$BUILD_DIR/bin/autocolor

# Makes $1 with ffmpeg's options $2.. unless it is there already.
make_input() {
  local path=$1
  shift
  [ -f "$path" ] || ffmpeg -v error -nostdin "$@" -y "$path"
}

echo "memory.sh: making the inputs..." >&2
make_input "$OUT/tiny.mkv" -f lavfi -i testsrc2=s=16x16:r=30 -frames:v 2 -c:v ffv1
make_input "$OUT/4k10.mkv" -f lavfi -i testsrc2=s=3840x2160:r=30 -frames:v 300 \
  -pix_fmt yuv420p10le -c:v libx264 -preset ultrafast -crf 30
make_input "$OUT/small2k.mkv" -f lavfi -i testsrc2=s=64x64:r=30 -frames:v 2000 -c:v ffv1
make_input "$OUT/small60k.mkv" -f lavfi -i testsrc2=s=64x64:r=30 -frames:v 60000 -c:v ffv1
if [ "$QUICK" = 0 ]; then
  make_input "$OUT/8k.mkv" -f lavfi -i testsrc2=s=7680x4320:r=30 -frames:v 30 \
    -c:v libx264 -preset ultrafast -crf 30
  # ffmpeg makes no picture this large: rows of gradients, written here.
  [ -f "$OUT/big.png" ] || python3 - "$OUT/big.png" <<'PY'
import struct, sys, zlib
size = 16384
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = [b"\0" + b"".join(struct.pack(">HHH", x * 4, (x + k * 97) % 65536, k * 256)
                          for x in range(size)) for k in range(64)]
z = zlib.compressobj(1)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 16, 2, 0, 0, 0)))
    data = b"".join(z.compress(rows[(y // 256) % 64]) for y in range(size)) + z.flush()
    f.write(chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
  # 2,000 frames of 8 x 8 in the corner of a canvas of 8192 x 8192.
  make_input "$OUT/canvas.apng" -f lavfi -i testsrc2=s=8x8:r=10 -frames:v 2000 \
    -vf "pad=8192:8192:0:0:black@0,format=rgba" -plays 0 -f apng
fi

# One run: its peak in MiB, and what it ended with.
run() {
  local log=$OUT/run.log peak status
  set +e
  timeout "$TIMEOUT" /usr/bin/time -f "%M" -o "$OUT/peak" "$CLI" apply -q -y "$@" 2>"$log"
  status=$?
  set -e
  peak=$(( $(tail -1 "$OUT/peak" 2>/dev/null || echo 0) / 1024 ))
  local said
  said=$({ grep -v "^Command" "$log" || true; } | head -1 | sed 's/^autocolor: //' | cut -c1-200)
  case $status in
    0) echo "$peak|rendered" ;;
    124) echo "$peak|stopped after ${TIMEOUT} s" ;;
    *) echo "$peak|refused: $said" ;;
  esac
}

floor=$(run "$OUT/tiny.mkv" "$OUT/tiny-out.mkv" | cut -d'|' -f1)
{
  echo "Floor (a 16 x 16 clip): $floor MiB"
  echo
  echo "| case | --memory | peak MiB | above the floor | within | result |"
  echo "|---|---|---|---|---|---|"
  # case name, budget in MiB (empty: the default), then apply's arguments.
  row() {
    local name=$1 budget=$2
    shift 2
    local memory=() shown="default"
    if [ -n "$budget" ]; then memory=(--memory "${budget}M"); shown="${budget}M"; fi
    local result peak above within
    result=$(run "${memory[@]}" "$@")
    peak=${result%%|*}
    above=$((peak - floor))
    within="-"
    if [ -n "$budget" ]; then
      if [ "$above" -le "$budget" ]; then within=yes; else within=NO; fi
    fi
    echo "| $name | $shown | $peak | $above | $within | ${result#*|} |"
  }
  row "4K 10-bit, 300 frames, --smoothing 10" "" --smoothing 10 "$OUT/4k10.mkv" "$OUT/o.mkv"
  row "4K 10-bit, 300 frames, --smoothing 10" 2048 --smoothing 10 "$OUT/4k10.mkv" "$OUT/o.mkv"
  row "4K 10-bit, 300 frames, --smoothing 1" 2048 --smoothing 1 "$OUT/4k10.mkv" "$OUT/o.mkv"
  row "4K 10-bit, 300 frames, no smoothing" 2048 "$OUT/4k10.mkv" "$OUT/o.mkv"
  if [ "$QUICK" = 0 ]; then
    row "8K, 30 frames" 2048 "$OUT/8k.mkv" "$OUT/o.mkv"
    row "8K, 30 frames" 6144 "$OUT/8k.mkv" "$OUT/o.mkv"
    row "16384 x 16384 16-bit PNG" 2048 "$OUT/big.png" "$OUT/o.png"
    row "16384 x 16384 16-bit PNG" 12288 "$OUT/big.png" "$OUT/o.png"
    row "APNG, 8192 x 8192 canvas, 2,000 frames" 2048 "$OUT/canvas.apng" "$OUT/o.mkv"
  fi
  row "64 x 64, 2,000 frames, --sessions 1 --smoothing 2" "" --sessions 1 --smoothing 2 \
    "$OUT/small2k.mkv" "$OUT/o.mkv"
  row "64 x 64, 60,000 frames, --sessions 1 --smoothing 2" "" --sessions 1 --smoothing 2 \
    "$OUT/small60k.mkv" "$OUT/o.mkv"
} | tee "$BUILD_DIR/bench/memory.md"
