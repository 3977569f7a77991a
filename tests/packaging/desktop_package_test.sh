#!/usr/bin/env bash
# The desktop package as a field engineer gets it: built with cpack from the tree's programs,
# unpacked into a scratch root (dpkg -x) and run from there. Its helmsim must start its own
# helmdisplay, which prints its banner and presents a first frame; Ctrl-C then ends the run
# with the display's orderly shutdown. No installed file may name the source or build tree.
#   desktop_package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill -KILL "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/run.log" ] && sed 's/^/  run: /' "$work/run.log"
  exit 1
}
# A hang guard, not a measure of speed: a busy machine or an emulated CPU is slow.
deadline=$((SECONDS + 120))

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/helmsim_*.deb)
[ -f "${debs[0]}" ] || fail "no helmsim package in $(ls "$work/out")"
dpkg-deb -x "${debs[0]}" "$work/root"
"$source_dir/scripts/check-tree-paths" "$work/root" "$source_dir" "$build" || fail "tree paths"

helmsim=$work/root/usr/bin/helmsim
"$helmsim" root "$work/dev" >/dev/null || fail "helmsim root"
# --seconds bounds the run should the test itself be stopped; it ends long before.
env -u HELMSIM_DISPLAY "$helmsim" run "$work/dev" --seconds 600 >"$work/run.log" 2>&1 &
sim_pid=$!

# The panel file's header: frames presented at byte 44; the visible panel at the pan offset.
header() { od -An -tu4 -j"$1" -N4 "$work/dev/dev/fb0" 2>/dev/null | tr -d ' '; }
drawn() {
  local frames xres yres line yoffset
  frames=$(header 44)
  [ -n "$frames" ] && [ "$frames" -ge 1 ] || return 1
  xres=$(header 12) yres=$(header 16) line=$(header 32) yoffset=$(header 40)
  # A drawn page has more than one colour; the cleared screen has one.
  [ "$(od -An -v -tx2 -w2 -j$((4096 + yoffset * line)) -N$((xres * 2)) \
    "$work/dev/dev/fb0" | sort -u | wc -l)" -gt 1 ] ||
    [ "$(od -An -v -tx2 -w2 -j$((4096 + (yoffset + yres / 2) * line)) -N$((xres * 2)) \
      "$work/dev/dev/fb0" | sort -u | wc -l)" -gt 1 ]
}
until grep -q "Jan 31 2020 15:32:40 - QTX" "$work/run.log" && drawn; do
  kill -0 "$sim_pid" 2>/dev/null || fail "helmsim run ended before the display showed"
  [ $SECONDS -lt $deadline ] || fail "no banner and first frame within 120 s"
  sleep 0.1
done

display_pid=$(cat "$work/dev/run/helmdisplay.pid")
display_exe=$(readlink "/proc/$display_pid/exe")
[ "$display_exe" = "$work/root/usr/libexec/helmsim/helmdisplay" ] ||
  fail "helmsim started $display_exe, not the packaged display"
"$helmsim" shot "$work/dev" "$work/panel.png" || fail "helmsim shot"
[ "$(head -c 4 "$work/panel.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] || fail "shot is no PNG"

kill -INT "$sim_pid"
code=0
wait "$sim_pid" || code=$?
sim_pid=
[ "$code" = 0 ] || fail "helmsim run exited $code after Ctrl-C"
grep -q "Shutdown..." "$work/run.log" || fail "no orderly shutdown"
echo "desktop package: $(basename "${debs[0]}") ran from a scratch root"
