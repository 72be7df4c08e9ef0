#!/usr/bin/env bash
# `make install`'s rules, staged under DESTDIR with another prefix than the
# tree was configured for: the tool in bin/, the module once, and each host
# finding that one module from where it is installed (hostkit's one
# search).  The staged tool runs; a copy of it alone finds no module until
# AUTOCOLOR_MODULE names one, and the variable wins over the module beside
# it; a link to the tool finds the tool's module; the staged GStreamer
# element and frei0r filter load the module from where they are.
#
# usage: install_test.sh BUILD_DIR WORK_DIR SANITIZED
set -euo pipefail
build=$1 work=$2 sanitized=$3

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work" && cd "$work"
unset AUTOCOLOR_MODULE
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/autocolor >install.log 2>&1 ||
  { cat install.log; fail "cmake --install"; }
root=$work/stage/opt/autocolor

modules=$(find stage -name libautocolor.so)
[ "$(wc -l <<<"$modules")" = 1 ] || fail "the module is installed more than once: $modules"
module=$root/${modules#stage/opt/autocolor/}
case $module in "$root"/lib*/autocolor/libautocolor.so) ;; *) fail "the module is at $module" ;; esac
cmp -s "$module" "$build/lib/libautocolor.so" || fail "the installed module is not the built one"
echo "ok: the module installed once, at ${module#"$root"/}"

tool=$root/bin/autocolor
[ -x "$tool" ] || fail "no tool in bin/"
"$tool" info >info.txt 2>&1 || { cat info.txt; fail "the installed tool finds no module"; }
grep -qx "Module $module" info.txt || fail "the installed tool loads $(head -n 1 info.txt)"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=32x24 -frames:v 1 in.png
"$tool" apply -q in.png out.png || fail "the installed tool does not apply"
"$build/bin/autocolor" apply -q in.png built.png
cmp -s out.png built.png || fail "the installed tool writes otherwise than the built one"
ln -s "$tool" linked-autocolor
./linked-autocolor info | grep -qx "Module $module" || fail "a link to the tool finds another module"
echo "ok: the installed tool, and a link to it, find the installed module and write the build's bytes"

mkdir alone && cp "$tool" alone/autocolor
if alone/autocolor info >alone.txt 2>&1; then fail "a copy of the tool alone found $(head -n 1 alone.txt)"; fi
# Last it looks under the prefix the tree was configured for (make install
# configures it for its PREFIX).
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
grep -q "no module found at .* or $configured/lib[^ ]*/autocolor/libautocolor.so; set AUTOCOLOR_MODULE" \
  alone.txt || fail "a copy alone says: $(cat alone.txt)"
AUTOCOLOR_MODULE=$module alone/autocolor info | grep -qx "Module $module" ||
  fail "AUTOCOLOR_MODULE is not what a copy loads"
AUTOCOLOR_MODULE=$build/lib/libautocolor.so "$tool" info | grep -qx "Module $build/lib/libautocolor.so" ||
  fail "AUTOCOLOR_MODULE does not win over the installed module"
echo "ok: a copy alone says where it looked; AUTOCOLOR_MODULE names the module, before the installed one"

if [ "$sanitized" = 1 ]; then
  echo "SKIPPED (part): hosts cannot load plug-ins built with sanitizers (they run in the default build)"
  exit 0
fi
element=$(find "$root" -name libgstautocolor.so)
if [ -n "$element" ] && command -v gst-inspect-1.0 >/dev/null; then
  GST_PLUGIN_PATH=$(dirname "$element") GST_REGISTRY=$work/registry.bin gst-inspect-1.0 autocolor \
    >inspect.txt 2>&1 || { cat inspect.txt; fail "gst-inspect-1.0 finds no staged element"; }
  grep -q "^  black-clip *:" inspect.txt || fail "the staged element has no module: $(cat inspect.txt)"
  echo "ok: the staged GStreamer element finds the module"
else
  echo "SKIPPED (part): no GStreamer element or gst-inspect-1.0"
fi
filter=$root/lib/frei0r-1/autocolor.so
if [ -f "$filter" ] && ffmpeg -hide_banner -filters 2>/dev/null | grep -q " frei0r "; then
  render_frei0r() {  # into $2.raw, with the filter in folder $1
    FREI0R_PATH=$1 ffmpeg -hide_banner -loglevel error -i in.png \
      -vf "frei0r=filter_name=autocolor:filter_params=0|n|0.5" -f rawvideo -pix_fmt rgba - \
      2>"$2.err" >"$2.raw"
    [ ! -s "$2.err" ] || fail "the frei0r filter in $1 says: $(cat "$2.err")"
  }
  render_frei0r "$(dirname "$filter")" staged
  render_frei0r "$build/lib/frei0r-1" built
  cmp -s staged.raw built.raw || fail "the staged frei0r filter renders otherwise than the built one"
  echo "ok: the staged frei0r filter finds the module and renders as the built one"
else
  echo "SKIPPED (part): no frei0r filter or no frei0r in ffmpeg"
fi
