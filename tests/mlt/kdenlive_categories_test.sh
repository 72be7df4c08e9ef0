#!/usr/bin/env bash
# The category list make install gives Kdenlive: the system's list with
# Auto Color's two effects added to "Color and Image correction" once,
# every other group as it was; and nothing written where Kdenlive has no
# list.
#
# usage: kdenlive_categories_test.sh CATEGORIES_SCRIPT FIXTURE WORK_DIR
set -euo pipefail
script=$1 fixture=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work" && mkdir -p "$work"

extend() {  # $1: the system's list, $2: the list to write
  cmake -DSYSTEM_CATEGORIES="$1" -DCATEGORIES="$2" "-DEFFECTS=autocolor;frei0r.autocolor" \
    -P "$script" >/dev/null
}

extend "$fixture" "$work/once.rc"
grep -q '<group list="invert,sepia,brightness,frei0r.levels,autocolor,frei0r.autocolor">' \
  "$work/once.rc" || fail "the colour group does not list the effects"
grep -q '<group list="box_blur,avfilter.gblur">' "$work/once.rc" || fail "another group changed"
[ "$(grep -c '<group' "$work/once.rc")" = 2 ] || fail "groups added or lost"
extend "$work/once.rc" "$work/twice.rc"
[ "$(grep -o 'autocolor,' "$work/twice.rc" | wc -l)" = 1 ] || fail "an effect listed twice"
echo "ok: the colour group gains Auto Color's effects once, the rest stays"

extend "$work/none.rc" "$work/written.rc"
[ ! -e "$work/written.rc" ] || fail "a list written without Kdenlive's"
echo "ok: without Kdenlive's list nothing is written"
