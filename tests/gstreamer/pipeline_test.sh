#!/usr/bin/env bash
# gst-launch-1.0 runs the element over a clip with exposure flicker and a
# hard cut: `filesrc ! rawvideoparse ! autocolor smoothing=1
# scene-detect=true ! filesink` must give, frame for frame and byte for
# byte, what `autocolor apply --smoothing 1 --scene-detect` gives from the
# same frames, at 8 and 16 bits; the same pipeline run through gst-python
# with keyframes on its properties must give what the tool's keys give.
# gst-inspect-1.0 finds the element on GST_PLUGIN_PATH and documents every
# parameter; `make install`'s rule puts it where GStreamer looks under the
# prefix, finding the module where that installs it.
#
# usage: pipeline_test.sh PLUGIN_DIR AUTOCOLOR_TOOL WORK_DIR SANITIZED PYTHON BUILD_DIR
set -euo pipefail
plugin_dir=$1 tool=$2 work=$3 sanitized=$4 python=$5 build=$6
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$sanitized" = 1 ] &&
  skip "gst-launch-1.0 cannot load a plug-in built with sanitizers (it runs in the default build)"
for program in gst-launch-1.0 gst-inspect-1.0 ffmpeg; do
  command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-deps installs it)"
done

rm -rf "$work" && mkdir -p "$work" && cd "$work"
export GST_PLUGIN_PATH=$plugin_dir GST_REGISTRY=$work/registry.bin
unset AUTOCOLOR_MODULE  # the element finds the module in the build tree

inspect=$(gst-inspect-1.0 autocolor) || fail "gst-inspect-1.0 does not find autocolor in $plugin_dir"
for p in smoothing scene-detect black-clip white-clip snap-neutral blend window sessions memory; do
  grep -q "^  $p *:" <<<"$inspect" || fail "gst-inspect-1.0 autocolor does not document $p"
done
grep -q 'the module.s "Temporal Smoothing (seconds)"' <<<"$inspect" || fail "no module names in the documentation"
echo "ok: gst-inspect-1.0 documents the element"

width=64 height=48 frames=60
# Two shots, a hard cut at frame 30; the exposure flickers frame to frame,
# alpha falls off to the right.
clip_graph="format=rgba64le,geq=r='(if(lt(N,30),9000+38000*X/W,52000-30000*Y/H)+6000*sin(Y/3+N))*(0.85+0.1*mod(N,3))':g='(5000+28000*Y/H+9000*random(1))*(0.85+0.1*mod(N,3))':b='(if(lt(N,30),18000+23000*(X+Y)/(W+H),8000+9000*X/W))*(0.85+0.1*mod(N,3))':a='65535-700*X'"
ffmpeg -hide_banner -loglevel error -f lavfi -i "nullsrc=size=${width}x${height}:rate=30" \
  -frames:v $frames -vf "$clip_graph" -f rawvideo clip16.raw
ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt rgba64le -s ${width}x${height} -i clip16.raw \
  -pix_fmt rgba -f rawvideo clip8.raw

# Frame i of two raw files of frames of `size` bytes differs: says which.
same_frames() {
  local a=$1 b=$2 size=$3 what=$4
  [ -s "$a" ] && [ -s "$b" ] || fail "$what: no frames"
  [ "$(stat -c %s "$a")" = "$(stat -c %s "$b")" ] || fail "$what: $(stat -c %s "$a") bytes against $(stat -c %s "$b")"
  local at
  if at=$(cmp "$a" "$b" | awk '{print $5}' | tr -d ,) && [ -n "$at" ]; then
    fail "$what: frame $(((at - 1) / size)) differs"
  fi
  cmp -s "$a" "$b" || fail "$what differs"
}

# The tool on the clip as a PNG sequence at 30 fps, back to raw samples.
tool_raw() {
  local pix=$1 out=$2; shift 2
  rm -rf seq && mkdir seq
  ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt rgba64le -s ${width}x${height} -i clip16.raw \
    -pix_fmt "$pix" -start_number 0 seq/in_%03d.png
  "$tool" apply -q -y --fps 30 "$@" seq/in_%03d.png seq/out_%03d.png
  ffmpeg -hide_banner -loglevel error -start_number 0 -i seq/out_%03d.png -f rawvideo -pix_fmt "$pix" "$out"
}

launch_line() {
  local format=$1 in=$2 out=$3; shift 3
  echo "filesrc location=$in ! rawvideoparse format=$format width=$width height=$height framerate=30/1 ! autocolor name=ac $* ! filesink location=$out"
}

for depth in 8 16; do
  if [ $depth = 8 ]; then pix=rgba format=rgba size=$((width * height * 4)); else pix=rgba64le format=rgba64-le size=$((width * height * 8)); fi
  tool_raw $pix tool$depth.raw --smoothing 1 --scene-detect
  # shellcheck disable=SC2046
  gst-launch-1.0 -q $(launch_line $format clip$depth.raw gst$depth.raw smoothing=1 scene-detect=true) \
    >launch$depth.log 2>&1 || { cat launch$depth.log; fail "gst-launch-1.0 at $depth bits"; }
  same_frames tool$depth.raw gst$depth.raw $size "gst-launch-1.0 at $depth bits against autocolor apply"
  cmp -s clip$depth.raw gst$depth.raw && fail "at $depth bits the frames passed through"
  echo "ok: gst-launch-1.0 at $depth bits equals autocolor apply --smoothing 1 --scene-detect"
done

# Keyframes: black clip from 0.101 % at frame 0 to 2.501 % at frame 40
# (linear), snap neutral from frame 20, white clip 0.3 % to 1.7 % over
# frames 10 to 50 (values that stay away from the hundredths the module
# truncates to, where two arithmetics could round apart).
if "$python" -c 'import gi; gi.require_version("Gst", "1.0"); gi.require_version("GstController", "1.0")' 2>/dev/null; then
  ns() { echo $(($1 * 1000000000 / 30)); }
  tool_raw rgba toolkeys.raw --smoothing 1 --scene-detect --black-clip 0:0.101,40:2.501 \
    --white-clip 10:0.303,50:1.703 --snap-neutral 0:0,20:1
  "$python" "$here/pipeline_keyframes.py" "$(launch_line rgba clip8.raw gstkeys.raw smoothing=1 scene-detect=true)" \
    "black-clip:linear:0=0.101,$(ns 40)=2.501" "white-clip:linear:$(ns 10)=0.303,$(ns 50)=1.703" \
    "snap-neutral:none:0=0,$(ns 20)=1" || fail "the pipeline with keyframes through gst-python"
  same_frames toolkeys.raw gstkeys.raw $((width * height * 4)) "keyframed pipeline against autocolor apply with keys"
  cmp -s tool8.raw toolkeys.raw && fail "the keys changed nothing"
  echo "ok: gst-python with keyframes equals autocolor apply with keys"
else
  echo "SKIPPED (part): gst-python is not installed for $python (python3-gst-1.0)"
fi

# The install rule: the element under the prefix where GStreamer looks,
# finding the module where `make install` puts it.
for component in gstreamer module; do
  DESTDIR=$work/stage cmake --install "$build" --component $component --prefix /usr >install.log ||
    { cat install.log; fail "cmake --install"; }
done
plugins=$(pkg-config --variable=pluginsdir gstreamer-1.0)
[ -f "$work/stage$plugins/libgstautocolor.so" ] || fail "nothing installed in $plugins"
[ -n "$(find "$work/stage" -name libautocolor.so)" ] || fail "no module installed"
GST_PLUGIN_PATH=$work/stage$plugins GST_REGISTRY=$work/registry-installed.bin \
  gst-launch-1.0 -q $(launch_line rgba clip8.raw installed.raw smoothing=1 scene-detect=true) ||
  fail "the installed element does not run"
same_frames tool8.raw installed.raw $((width * height * 4)) "the installed element"
echo "ok: make install puts the element in $plugins, where it finds the module"
