#!/usr/bin/env bash
# ffmpeg runs autocolor.so as a frei0r filter over a small generated clip.
# Without smoothing every output frame must equal, sample for sample, what
# `autocolor apply` renders from the same frames with the same values (once
# with the defaults, once with every value set).  With smoothing (backward
# only here) the first frame is as without it and later ones change.  The
# filter may report no failure.
#
# usage: ffmpeg_test.sh PLUGIN_DIR AUTOCOLOR_TOOL WORK_DIR SANITIZED
set -euo pipefail
plugin_dir=$1 tool=$2 work=$3 sanitized=$4
source "$(dirname "$0")/clip_support.sh"

need "$sanitized" ffmpeg ffmpeg
filters=$(ffmpeg -hide_banner -filters 2>/dev/null)
grep -qw frei0r <<<"$filters" || skip "this ffmpeg has no frei0r filter"

rm -rf "$work" && mkdir -p "$work" && cd "$work"
export FREI0R_PATH=$plugin_dir
unset AUTOCOLOR_MODULE  # the filter finds the module in the build tree

# Eight frames with an alpha ramp (the blend weighs by alpha), as RGBA PNG
# files numbered from 0.
make_clip 8 '255-3*X' in_%03d.png -start_number 0

# Runs the filter with frei0r values `$2` into ${1}_NNN.png.
run_ffmpeg() {
  ffmpeg -hide_banner -loglevel error -start_number 0 -i in_%03d.png \
    -vf "frei0r=filter_name=autocolor:filter_params=$2" -pix_fmt rgba \
    -start_number 0 "${1}_%03d.png" 2>"$1.log" || { cat "$1.log"; fail "ffmpeg with $2"; }
  no_report "$1.log"
  local f
  for f in in_*.png; do [ -f "${1}_${f#in_}" ] || fail "ffmpeg wrote no ${1}_${f#in_}"; done
}

# All frames of the sequence ${1}_NNN.png as raw samples.
sequence() {
  ffmpeg -hide_banner -loglevel error -start_number 0 -i "${1}_%03d.png" -f rawvideo -pix_fmt rgba -
}

# frei0r values `$2` through ffmpeg against autocolor apply with the options
# that follow.
check_apply() {
  local name=$1 params=$2; shift 2
  run_ffmpeg "$name" "$params"
  "$tool" apply -q -y "$@" in_%03d.png "${name}_apply_%03d.png"
  same "sequence $name" "sequence ${name}_apply" ||
    fail "ffmpeg with $params differs from autocolor apply $*"
  same "sequence in" "sequence $name" && fail "with $params every frame passed through"
  echo "ok: $params matches autocolor apply $*"
}

# frei0r values: smoothing x 10 s, clips x 10 %, blend x 100 %, booleans y/n.
check_apply defaults "0|n|0.01|0.01|n|0"
check_apply values "0|n|0.05|0.02|y|0.25" --black-clip 0.5 --white-clip 0.2 --snap-neutral --blend 25

# One second of smoothing with scene detection.
run_ffmpeg smoothed "0.1|y|0.01|0.01|n|0"
same "samples smoothed_000.png" "samples defaults_000.png" ||
  fail "the first frame has nothing to smooth with, yet changed"
same "sequence smoothed" "sequence defaults" && fail "smoothing changed no frame"
echo "ok: smoothing runs and changes the frames after the first"
