#!/usr/bin/env bash
# melt renders a small clip through -filter frei0r.autocolor to a file: with
# the defaults and with every value set (by the parameters' names) the
# frames equal, sample for sample, what `autocolor apply` renders from the
# same clip; with smoothing the render succeeds and changes the frames after
# the first; installed as a user installs it (the module beside the filter
# in one plug-in folder, which melt scans) it renders the same.  The filter
# may report no failure.
#
# usage: melt_test.sh PLUGIN_DIR AUTOCOLOR_TOOL WORK_DIR SANITIZED
set -euo pipefail
plugin_dir=$1 tool=$2 work=$3 sanitized=$4
source "$(dirname "$0")/clip_support.sh"

need "$sanitized" melt melt ffmpeg

rm -rf "$work" && mkdir -p "$work" && cd "$work"
export FREI0R_PATH=$plugin_dir
unset AUTOCOLOR_MODULE

# Eight opaque frames, lossless RGB; melt takes its profile from the clip.
make_clip 8 255 in.mkv -c:v ffv1 -pix_fmt bgra

# Renders the clip through the filter with the properties given into $1.mkv.
run_melt() {
  local name=$1; shift
  melt -silent in.mkv -filter frei0r.autocolor "$@" \
    -consumer "avformat:$name.mkv" vcodec=ffv1 pix_fmt=bgra an=1 >"$name.log" 2>&1 ||
    { cat "$name.log"; fail "melt with $*"; }
  no_report "$name.log"
  [ "$(samples "$name.mkv" | wc -c)" = $((8 * 64 * 48 * 4)) ] || fail "melt did not write 8 frames"
}

check_apply() {
  local name=$1 properties=$2; shift 2
  local args=()
  [ -n "$properties" ] && IFS=';' read -r -a args <<<"$properties"
  run_melt "$name" "${args[@]}"
  "$tool" apply -q -y "$@" in.mkv "${name}_apply.mkv"
  same "samples $name.mkv" "samples ${name}_apply.mkv" ||
    fail "melt with ${properties:-the defaults} differs from autocolor apply $*"
  same "samples in.mkv" "samples $name.mkv" && fail "melt passed every frame through"
  echo "ok: melt with ${properties:-the defaults} matches autocolor apply $*"
}

check_apply defaults ""
check_apply values "Black Clip=0.05;White Clip=0.02;Snap Neutral Midtones=1;Blend With Original=0.25" \
  --black-clip 0.5 --white-clip 0.2 --snap-neutral --blend 25

run_melt smoothed "Temporal Smoothing (seconds)=0.1" "Scene Detect=1"
same "samples smoothed.mkv 1" "samples defaults.mkv 1" ||
  fail "the first frame has nothing to smooth with, yet changed"
same "samples smoothed.mkv" "samples defaults.mkv" && fail "smoothing changed no frame"
echo "ok: melt renders with smoothing, which changes the frames after the first"

# The installed layout: both files in one folder.
mkdir installed
cp "$plugin_dir/autocolor.so" "$plugin_dir/../libautocolor.so" installed/
FREI0R_PATH=$PWD/installed run_melt installed
same "samples installed.mkv" "samples defaults.mkv" || fail "the installed filter renders otherwise"
echo "ok: installed beside its module, the filter renders the same"
