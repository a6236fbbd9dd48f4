#!/usr/bin/env bash
# Starts the bundled demo service and the loopback build of Velmora against it (needs an existing
# build). With $DISPLAY set, Velmora opens on your desktop and the service ends when you close it.
# Without a display it runs under Xvfb, waits until the home page has loaded, saves a screenshot
# (build/demo-screenshot.png) and ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_BUILD_DIR:-build}
RUN_DIR=$(realpath -m "$BUILD_DIR/run-loopback")
SCREENSHOT=$(realpath -m "$BUILD_DIR/demo-screenshot.png")

for file in Velmora Vantrel libtransfer.so velmora-demo-service demo-ca.pem; do
    if [ ! -e "$RUN_DIR/$file" ]; then
        echo "run-demo: $RUN_DIR/$file is missing; build first (bash scripts/build.sh)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

log="$work/requests.log"
"$RUN_DIR/velmora-demo-service" --log "$log" --cert-dir "$RUN_DIR" >"$work/service.out" \
    2>"$work/service.err" &
pids+=($!)
# The service prints one line once all its ports listen, or exits when one is taken.
for _ in $(seq 100); do
    if grep -q listening "$work/service.out" 2>/dev/null; then break; fi
    if ! kill -0 "${pids[0]}" 2>/dev/null; then
        echo "run-demo: the demo service did not start (are ports 18080-18102 free?)" >&2
        cat "$work/service.err" >&2
        exit 1
    fi
    sleep 0.1
done
cat "$work/service.out"

if [ -n "${DISPLAY:-}" ]; then
    echo "run-demo: Velmora opens on your desktop; close it to end the demo."
    "$RUN_DIR/Velmora"
    exit 0
fi

echo "run-demo: no display; running under Xvfb"
displayfile="$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
    if [ -s "$displayfile" ]; then break; fi
    sleep 0.1
done
if [ ! -s "$displayfile" ]; then
    echo "run-demo: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$displayfile")"

"$RUN_DIR/Velmora" >"$work/velmora.out" 2>&1 &
pids+=($!)
velmora=${pids[-1]}

# Loaded: the browser has asked for the home page and drawn its first poster (a blue one at a
# known place of the 1288 x 810 window at 50, 50).
loaded=""
for _ in $(seq 1200); do
    if ! kill -0 "$velmora" 2>/dev/null; then
        echo "run-demo: Velmora ended early:" >&2
        cat "$work/velmora.out" >&2
        exit 1
    fi
    if grep -qx "18080 GET /" "$log" 2>/dev/null; then
        pixel=$(import -window root -crop 1x1+111+250 -depth 8 txt:- 2>/dev/null | tail -n1 |
            grep -o '#[0-9A-Fa-f]\{6\}' || true)
        if [ -n "$pixel" ] && [ $((16#${pixel:5:2})) -gt $((16#${pixel:1:2} + 60)) ]; then
            loaded=yes
            break
        fi
    fi
    sleep 0.1
done
sleep 0.5
import -window root "$SCREENSHOT"
if [ -z "$loaded" ]; then
    echo "run-demo: the home page did not load within two minutes; screenshot: $SCREENSHOT" >&2
    exit 1
fi
echo "run-demo: the home page loaded; screenshot saved to $SCREENSHOT"
echo "run-demo: requests the demo service answered:"
sed 's/^/  /' "$log"
