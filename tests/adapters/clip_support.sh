# What the ffmpeg and melt tests share, sourced by both: skipping, the test
# clip, raw samples of a file, and a check that a program reported no
# failure of the filter.

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

# Skips in the sanitizer build and where a program is missing.
need() {
  local sanitized=$1; shift
  [ "$sanitized" = 1 ] &&
    skip "$1 cannot load a plug-in built with sanitizers (it runs in the default build)"
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || skip "$program is not installed (scripts/install-deps installs it)"
  done
}

# The filter graph of the test clip: 64x48 at 25 frames a second, smooth
# ramps with a cast, noise and motion (so that every value moves the
# result), alpha `$1` (an expression in X and Y).
clip_graph() {
  echo "format=rgba,geq=r='40+150*X/W+20*sin(Y/3+N)':g='20+110*Y/H+40*random(1)':b='70+90*(X+Y)/(W+H)+15*cos(X/5+N)':a='$1'"
}

# Writes `$1` frames of the clip with alpha `$2` to the file or pattern `$3`
# (options after it go to the output).
make_clip() {
  local frames=$1 alpha=$2 out=$3; shift 3
  ffmpeg -hide_banner -loglevel error -f lavfi -i nullsrc=size=64x48:rate=25 -frames:v "$frames" \
    -vf "$(clip_graph "$alpha")" "$@" "$out"
}

# Raw RGBA samples of a picture or video file: all frames, or the first `$2`.
samples() {
  ffmpeg -hide_banner -loglevel error -i "$1" ${2:+-frames:v "$2"} -f rawvideo -pix_fmt rgba -
}

# Whether two streams of samples, each printed by a command given as one
# word (a function and its arguments, split on spaces), are the same; fails
# when either is empty, as a file that cannot be decoded gives.  The streams
# are hashed whole, so that no decoder is cut off half-way.
same() {
  local a b empty
  empty=$(sha256sum </dev/null)
  a=$($1 | sha256sum) b=$($2 | sha256sum)
  [ "$a" != "$empty" ] || fail "no samples from: $1"
  [ "$b" != "$empty" ] || fail "no samples from: $2"
  [ "$a" = "$b" ]
}

# Fails when the log `$1` holds a report of the filter.
no_report() {
  if grep -q "autocolor (frei0r)" "$1"; then
    cat "$1"
    fail "the filter reported a failure"
  fi
}
