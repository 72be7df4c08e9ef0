#!/usr/bin/env bash
# melt renders a small clip through -filter frei0r.autocolor to a file: with
# the defaults and with every value set (by the parameters' names) the
# frames equal, sample for sample, what `autocolor apply` renders from the
# same clip; with smoothing, which MLT's instance per render thread cannot
# give a frei0r filter, every frame is corrected on its own, the same with
# one render thread and with four, and the filter says so once; with the
# property threads=4, which slices frames, the strips pass unchanged and
# the filter says so once; installed as a user installs it (the module
# beside the filter in one plug-in folder, which melt scans) it renders the
# same.  Otherwise the filter may report nothing.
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

# Renders the clip through the filter with the properties given into
# $1.mkv, with the consumer's properties in $CONSUMER (real_time=...).
run_melt() {
  local name=$1; shift
  # shellcheck disable=SC2086  # the consumer's properties are words
  melt -silent in.mkv -filter frei0r.autocolor "$@" \
    -consumer "avformat:$name.mkv" vcodec=ffv1 pix_fmt=bgra an=1 ${CONSUMER:-} >"$name.log" 2>&1 ||
    { cat "$name.log"; fail "melt with $*"; }
  [ "$(samples "$name.mkv" | wc -c)" = $((8 * 64 * 48 * 4)) ] || fail "melt did not write 8 frames"
}

# The filter's lines in log $1 are exactly one, and it says $2.
one_note() {
  local lines
  lines=$(grep -c "autocolor (frei0r)" "$1" || true)
  if [ "$lines" != 1 ] || ! grep -q "$2" "$1"; then
    cat "$1"
    fail "the filter did not say once that $2"
  fi
}

check_apply() {
  local name=$1 properties=$2; shift 2
  local args=()
  [ -n "$properties" ] && IFS=';' read -r -a args <<<"$properties"
  run_melt "$name" "${args[@]}"
  no_report "$name.log"
  "$tool" apply -q -y "$@" in.mkv "${name}_apply.mkv"
  same "samples $name.mkv" "samples ${name}_apply.mkv" ||
    fail "melt with ${properties:-the defaults} differs from autocolor apply $*"
  same "samples in.mkv" "samples $name.mkv" && fail "melt passed every frame through"
  echo "ok: melt with ${properties:-the defaults} matches autocolor apply $*"
}

check_apply defaults ""
check_apply values "Black Clip=0.05;White Clip=0.02;Snap Neutral Midtones=1;Blend With Original=0.25" \
  --black-clip 0.5 --white-clip 0.2 --snap-neutral --blend 25

for threads in 1 -4; do
  CONSUMER=real_time=$threads run_melt "smoothed$threads" "Temporal Smoothing (seconds)=0.1" \
    "Scene Detect=1"
  one_note "smoothed$threads.log" "every frame is corrected on its own"
  same "samples smoothed$threads.mkv" "samples defaults.mkv" ||
    fail "with smoothing asked for under real_time=$threads, frames were not corrected on their own"
done
echo "ok: under MLT smoothing corrects every frame on its own, with one render thread or four, and says so"

CONSUMER=real_time=-4 run_melt sliced threads=4
one_note sliced.log "strips pass unchanged"
same "samples sliced.mkv" "samples in.mkv" || fail "strips of sliced frames did not pass unchanged"
echo "ok: frames MLT slices into strips pass unchanged, and the filter says so"

# The installed layout: both files in one folder.
mkdir installed
cp "$plugin_dir/autocolor.so" "$plugin_dir/../libautocolor.so" installed/
FREI0R_PATH=$PWD/installed run_melt installed
no_report installed.log
same "samples installed.mkv" "samples defaults.mkv" || fail "the installed filter renders otherwise"
echo "ok: installed beside its module, the filter renders the same"
