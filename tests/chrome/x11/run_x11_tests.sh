#!/bin/sh
# Runs the chrome's window-system tests on a private Xvfb display with xcompmgr compositing.
# Usage: run_x11_tests.sh TEST-BINARY SCREENSHOT-PATH [TEST-ARGUMENTS...]
set -u
binary=$1
screenshot=$2
shift 2
workdir=$(mktemp -d)
xvfb_pid=
comp_pid=
cleanup() {
    [ -n "$comp_pid" ] && kill "$comp_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

# -displayfd picks a free display number, so parallel runs do not collide.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$workdir/display" ] && break
    sleep 0.1
done
[ -s "$workdir/display" ] || { echo "Xvfb did not start"; cat "$workdir/xvfb.log"; exit 1; }
DISPLAY=:$(head -n1 "$workdir/display")
export DISPLAY
xcompmgr >"$workdir/xcompmgr.log" 2>&1 &
comp_pid=$!
sleep 0.5

QT_QPA_PLATFORM=xcb VELMORA_SHADOW_SCREENSHOT=$screenshot "$binary" "$@"
