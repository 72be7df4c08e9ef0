#!/usr/bin/env bash
# How fast the GStreamer element renders and what it holds: 1080p and 2160p
# frames (8-bit BGRx, 16-bit RGBA64_LE) through `autocolor smoothing=1
# scene-detect=true`, with one session and with the sessions the element
# chooses, from frames read in a loop from the page cache (multifilesrc, so
# that the source costs almost nothing); frames per second of the whole
# pipeline, and its peak resident memory.  Then the live case: 1080p30
# BGRx from a live videotestsrc into a synchronised sink, counting the
# frames QoS had the element skip.
#
# Usage: bench/gstreamer.sh  (BUILD_DIR=build FRAMES=600 WORK=/tmp/... to change)
# Writes its table to stdout and to $BUILD_DIR/bench/gstreamer.md.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
FRAMES=${FRAMES:-600}
WORK=${WORK:-$(mktemp -d /tmp/autocolor-gst-XXXXXX)}
mkdir -p "$BUILD_DIR/bench" "$WORK"
export GST_PLUGIN_PATH=$(realpath "$BUILD_DIR/lib/gstreamer-1.0") GST_REGISTRY=$WORK/registry.bin
for tool in ffmpeg gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "gstreamer.sh: $tool is needed" >&2; exit 1; }
done

# 16 distinct frames of `size` in GStreamer format `format` (ffmpeg's `pix`),
# one file each.
frames() {
  local size=$1 pix=$2 dir=$WORK/$1-$2
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=$size:rate=30,eq=brightness='0.06*sin(n*0.9)'" \
      -frames:v 16 -pix_fmt "$pix" -c:v rawvideo -f image2 -start_number 0 "$dir/%02d.raw"
  fi
  echo "$dir"
}

# Seconds and peak kilobytes of the pipeline $@.
measure() {
  /usr/bin/time -f "%e %M" -o "$WORK/time" gst-launch-1.0 -q "$@" >"$WORK/log" 2>&1 ||
    { cat "$WORK/log" >&2; exit 1; }
  cat "$WORK/time"
}

out=$BUILD_DIR/bench/gstreamer.md
{
  echo "| frames | format | sessions | fps | peak memory (MB) |"
  echo "|---|---|---|---|---|"
  for size in 1920x1080 3840x2160; do
    w=${size%x*} h=${size#*x}
    for f in "BGRx bgr0" "RGBA64_LE rgba64le"; do
      format=${f% *} pix=${f#* }
      dir=$(frames "$size" "$pix")
      for sessions in 1 0; do
        read -r seconds kb < <(measure multifilesrc location="$dir/%02d.raw" loop=true num-buffers="$FRAMES" \
          caps="video/x-raw,format=$format,width=$w,height=$h,framerate=30/1" \
          ! autocolor smoothing=1 scene-detect=true sessions=$sessions ! fakesink)
        echo "| $size | $format | $([ $sessions = 0 ] && echo chosen || echo 1) | $(echo "$FRAMES / $seconds" | bc -l | xargs printf %.1f) | $((kb / 1024)) |"
      done
    done
  done
  echo
  # Live: a frame skipped is one QoS had the element drop.
  gst-launch-1.0 -m videotestsrc is-live=true num-buffers="$FRAMES" pattern=ball \
    ! video/x-raw,format=BGRx,width=1920,height=1080,framerate=30/1 \
    ! autocolor smoothing=1 scene-detect=true ! fakesink sync=true >"$WORK/live" 2>&1
  skipped=$(grep -o 'autocolor0" (qos).*dropped=(guint64)[0-9]*' "$WORK/live" | tail -1 | sed 's/.*dropped=(guint64)//' || true)
  echo "Live 1080p30 BGRx, smoothing 1 s: $FRAMES frames, ${skipped:-0} skipped by QoS; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores."
} | tee "$out"
