#!/usr/bin/env bash
# melt runs the native filter `autocolor` from the build tree's MLT folders
# (MLT_REPOSITORY=build/mlt/modules MLT_DATA=build/mlt/data, as the README
# shows) over a clip with flicker, a hard cut and audio, and every frame
# equals, frame for frame (framemd5), what `autocolor apply` gives the same
# clip with the same values: keyed White Clip and all, with one render
# thread, four (real_time=-4), four that may drop frames (real_time=4: the
# frames rendered are right), and the property threads=4; a sub-range of
# the clip, cut by melt or by a project's playlist entry, gives the frames
# of the whole render; a Kdenlive-style project with the filter on a
# timeline clip renders the same; frames asked for backwards and at random
# (tests/mlt/mlt_frames.cpp) are the same; `melt -query` lists the
# filter's properties; a bad value (negative, NaN, text) is one line, and
# the frames pass unchanged; behind another filter on the track the filter
# says once that it corrects each frame on its own, the same on any
# threads; installed as `make install` installs it, it renders the same.
#
# usage: melt_filter_test.sh BUILD_DIR AUTOCOLOR_TOOL MLT_FRAMES WORK_DIR SANITIZED
set -euo pipefail
build=$1 tool=$2 mlt_frames=$3 work=$4 sanitized=$5
source "$(dirname "$0")/../adapters/clip_support.sh"

need "$sanitized" melt melt ffmpeg ffprobe

rm -rf "$work" && mkdir -p "$work" && cd "$work"
export MLT_REPOSITORY=$build/mlt/modules MLT_DATA=$build/mlt/data
unset AUTOCOLOR_MODULE FREI0R_PATH

# 100 frames at 25 fps, 64x48 RGBA: two shots with a hard cut at frame 50,
# the exposure flickering from frame to frame, and a tone for audio.
shot() {  # $1: red, green, blue of a shot, in X, Y and N
  echo "format=rgba,geq=r='($1)*(1+0.15*sin(N*1.3))':g='($2)*(1+0.15*sin(N*1.3))':b='($3)*(1+0.15*sin(N*1.3))':a=255"
}
ffmpeg -hide_banner -loglevel error -f lavfi -i nullsrc=size=64x48:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=48000 -frames:v 100 -t 4 -filter_complex \
  "[0:v]$(shot "if(lt(N,50),40+150*X/W+20*sin(Y/3+N),200-100*Y/H)" \
    "if(lt(N,50),20+110*Y/H+40*random(1),60+80*X/W)" \
    "if(lt(N,50),70+90*(X+Y)/(W+H),30+20*random(1))")[v]" \
  -map "[v]" -map 1:a -c:v ffv1 -pix_fmt bgra -c:a pcm_s16le clip.mkv

# The video frames of a file: "pts hash" per frame (framemd5 of RGBA).
frames() {
  ffmpeg -hide_banner -loglevel error -i "$1" -map 0:v -f framemd5 -pix_fmt rgba - |
    awk -F', *' '!/^#/ { print $2, $6 }'
}
# The hashes alone, frames $2 to $3 (counted from 0) when given.
hashes() {
  frames "$1" | awk -v a="${2:-0}" -v b="${3:-1e9}" 'NR - 1 >= a && NR - 1 <= b { print $2 }'
}

# The tool's frames, the reference of every render.
values=(smoothing=1 scene_detect=1 "white_clip=0=0.1;48=2.5" black_clip=0.5 snap_neutral=1 blend=20)
"$tool" apply -q -y --smoothing 1 --scene-detect --white-clip 0:0.1,48:2.5 --black-clip 0.5 \
  --snap-neutral --blend 20 clip.mkv apply.mkv
hashes apply.mkv >apply.md5
[ "$(wc -l <apply.md5)" = 100 ] || fail "autocolor apply did not write 100 frames"
hashes clip.mkv >clip.md5

# Renders with melt into $1.mkv: the melt arguments, then consumer
# properties after "--".  Fails on a filter line in the log unless
# $EXPECT_LINES says how many lines the filter writes.
render() {
  local name=$1; shift
  local args=() consumer=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift && consumer=("$@")
  melt -silent "${args[@]}" -consumer "avformat:$name.mkv" vcodec=ffv1 pix_fmt=bgra \
    acodec=pcm_s16le "${consumer[@]}" >"$name.log" 2>&1 || { cat "$name.log"; return 1; }
  local lines
  lines=$(grep -c "\[filter autocolor\]" "$name.log" || true)
  if [ "$lines" != "${EXPECT_LINES:-0}" ]; then
    cat "$name.log"
    fail "$name: the filter wrote $lines lines, not ${EXPECT_LINES:-0}"
  fi
}

# Fails unless the video of $1.mkv is frames $2..$3 of the reference $4.
same_as() {
  local name=$1 first=$2 last=$3 reference=${4:-apply.md5}
  hashes "$name.mkv" >"$name.md5"
  sed -n "$((first + 1)),$((last + 1))p" "$reference" | cmp -s - "$name.md5" ||
    fail "$name: frames differ from autocolor apply's frames $first to $last"
}

for threads in 1 -4; do
  render "threads$threads" clip.mkv -filter autocolor "${values[@]}" -- real_time=$threads
  same_as "threads$threads" 0 99
  echo "ok: real_time=$threads gives autocolor apply's frames"
done

render sliced clip.mkv -filter autocolor "${values[@]}" threads=4 -- real_time=-4
same_as sliced 0 99
echo "ok: the filter property threads=4 changes no frame"

# MLT's avformat consumer of Debian's MLT 7.12 now and then crashes with
# real_time above 1, with or without this filter: such a run is tried again.
dropping=
for attempt in 1 2 3 4 5; do
  if render dropping clip.mkv -filter autocolor "${values[@]}" -- real_time=4; then
    dropping=yes
    break
  fi
  echo "note: melt crashed with real_time=4 (attempt $attempt), trying again"
done
if [ -n "$dropping" ]; then
  # A dropped frame repeats the last frame rendered; every other frame is
  # the tool's.
  frames dropping.mkv | awk '{ print $2 }' | paste -d' ' - apply.md5 |
    awk 'NR > 1 && $1 == last { last = $1; next } $1 != $2 { bad = 1 } { last = $1 }
         END { exit bad }' || fail "real_time=4 rendered a frame otherwise than autocolor apply"
  echo "ok: real_time=4 renders the tool's frames (and repeats the ones it drops)"
else
  echo "SKIPPED part: melt crashed five times with real_time=4"
fi
[ "$(ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 \
  threads1.mkv)" = audio ] || fail "the audio did not pass"

# A sub-range cut by melt: the filter's keys count from the cut's start, so
# the constant values of the reference without keys.
"$tool" apply -q -y --smoothing 1 --scene-detect clip.mkv constant.mkv
hashes constant.mkv >constant.md5
render cut clip.mkv in=20 out=69 -filter autocolor smoothing=1 scene_detect=1 -- real_time=-4
same_as cut 20 69 constant.md5
echo "ok: frames 20 to 69 cut by melt are those of the whole render"

# A project: the filter on the media (a bin clip's effect), the timeline
# playing frames 20 to 69 of it; and the Kdenlive way, the filter on the
# timeline's clip (a chain's cut) over a black track.
project() {  # $1: where the filter goes (producer or entry), $2: in, $3: out
  local filter="<filter mlt_service=\"autocolor\">"
  for v in "${values[@]}"; do filter+="<property name=\"${v%%=*}\">${v#*=}</property>"; done
  filter+="</filter>"
  cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C">
 <profile width="64" height="48" progressive="1" sample_aspect_num="1" sample_aspect_den="1"
  display_aspect_num="4" display_aspect_den="3" frame_rate_num="25" frame_rate_den="1"/>
 <producer id="black" in="0" out="$(($3 - $2))"><property name="resource">black</property>
  <property name="mlt_service">color</property><property name="length">2147483647</property>
  <property name="eof">continue</property></producer>
 <chain id="clip" out="99"><property name="length">100</property>
  <property name="eof">pause</property><property name="resource">clip.mkv</property>
  <property name="mlt_service">avformat-novalidate</property>$([ "$1" = producer ] && echo "$filter")</chain>
 <playlist id="track"><entry producer="clip" in="$2" out="$3">$([ "$1" = entry ] && echo "$filter")</entry></playlist>
 <tractor id="timeline" in="0" out="$(($3 - $2))">
  <track producer="black"/><track producer="track"/>
  <transition><property name="a_track">0</property><property name="b_track">1</property>
   <property name="mlt_service">mix</property><property name="always_active">1</property>
   <property name="sum">1</property></transition>
 </tractor>
</mlt>
EOF
}
project producer 20 69 >media.mlt
render media media.mlt -- real_time=-4
same_as media 20 69
project entry 0 99 >kdenlive.mlt
render kdenlive kdenlive.mlt -- real_time=-4
same_as kdenlive 0 99
echo "ok: a project's filter on the media or on the timeline clip renders the tool's frames"

# Frames asked for as an editor's monitor asks: backwards, and jumping.
ffmpeg -hide_banner -loglevel error -i apply.mkv -f rawvideo -pix_fmt rgba apply.rgba
for order in backward 50,49,48,10,90,30,0,99,51,52,53,20,19,18; do
  "$mlt_frames" scrubbed.rgba "$order" clip.mkv autocolor "${values[@]}" >scrub.log 2>&1 ||
    { cat scrub.log; fail "mlt_frames $order"; }
  cmp -s scrubbed.rgba apply.rgba || fail "frames asked for in the order $order differ"
done
echo "ok: frames asked for backwards and at random are the tool's"

# A preview scale changed mid-way (frames 3 to 5 at half size): the first
# frame asked for at full size again is corrected on its own (the frames
# fetched for its window are of the other size), and every later frame is
# the tool's.
"$tool" apply -q -y --white-clip 0:0.1,48:2.5 --black-clip 0.5 --snap-neutral --blend 20 clip.mkv \
  alone.mkv
hashes alone.mkv >alone.md5
"$mlt_frames" rescaled.rgba 0,1,2,3h,4h,5h,6 clip.mkv autocolor "${values[@]}" >rescale.log 2>&1 ||
  { cat rescale.log; fail "mlt_frames with a preview scale"; }
ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt rgba -s 64x48 -r 25 -i rescaled.rgba \
  -f framemd5 -pix_fmt rgba - | awk -F', *' '!/^#/ { print $6 }' >rescaled.md5
{ head -n 6 apply.md5; sed -n 7p alone.md5; tail -n +8 apply.md5; } | cmp -s - rescaled.md5 ||
  fail "frames around a change of the preview scale differ"
echo "ok: after a change of the preview scale one frame is corrected on its own, the rest are the tool's"

melt -query filter=autocolor >query.yml 2>/dev/null
for name in smoothing scene_detect black_clip white_clip snap_neutral blend; do
  grep -q "identifier: $name" query.yml || fail "melt -query does not list $name"
done
grep -q "maximum: 100" query.yml || fail "melt -query gives no range"
echo "ok: melt -query filter=autocolor lists the properties with their ranges"

for bad in smoothing=-1 black_clip=nan white_clip=abc "white_clip=0=0.1;48=x"; do
  EXPECT_LINES=1 render bad clip.mkv -filter autocolor "$bad" -- real_time=-4
  same_as bad 0 99 clip.md5
done
echo "ok: a bad value is one line, and the frames pass unchanged"

for threads in 1 -4; do
  EXPECT_LINES=1 render "behind$threads" clip.mkv -filter brightness level=0.9 \
    -filter autocolor smoothing=1 -- real_time=$threads
  grep -q "corrected on their own" "behind$threads.log" || fail "behind a filter: no word said"
done
hashes behind1.mkv | cmp -s - <(hashes behind-4.mkv) ||
  fail "behind another filter the frames depend on the threads"
echo "ok: behind another filter on the track each frame is corrected on its own, whatever the threads"

# Installed: the files `make install` puts in MLT's folders, and the effect
# module where it installs it, once, which the MLT module finds from its
# folder; beside it links to the system's modules, and the data beside
# links to the system's, which is what MLT then finds.
for component in mlt module; do
  DESTDIR=$PWD/staged cmake --install "$build" --component $component >install.log 2>&1 ||
    { cat install.log; fail "cmake --install"; }
done
module=$(find staged -name libmltautocolor.so | head -n 1)
description=$(find staged -path '*/autocolor/filter_autocolor.yml' | head -n 1)
[ -n "$module" ] && [ -n "$description" ] || fail "the installation holds no MLT module"
[ -z "$(find "$(dirname "$module")" -name libautocolor.so)" ] ||
  fail "an effect module in MLT's folder: the module is installed once, elsewhere"
mkdir -p installed/data
for f in "$(pkg-config --variable=moduledir mlt-framework-7)"/*.so; do
  [ "$(basename "$f")" = libmltautocolor.so ] || ln -s "$f" "$(dirname "$module")/"
done
for f in "$(pkg-config --variable=mltdatadir mlt-framework-7)"/*; do
  [ "$(basename "$f")" = autocolor ] || ln -s "$f" installed/data/
done
cp -r "$(dirname "$description")" installed/data/
MLT_REPOSITORY=$PWD/$(dirname "$module") MLT_DATA=$PWD/installed/data \
  render installed clip.mkv -filter autocolor "${values[@]}" -- real_time=-4
same_as installed 0 99
echo "ok: installed as make install installs it, the filter renders the same"
