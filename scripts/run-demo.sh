#!/usr/bin/env bash
# Starts the bundled demo service and the loopback build of Velmora against it (needs an existing
# build). With $DISPLAY set, Velmora opens on your desktop and the service ends when you close it.
# Without a display it runs under Xvfb, waits until the home page has loaded, saves a screenshot
# (build/demo-screenshot.png), opens the first show, waits until its video plays, saves another
# (build/demo-playing.png) and ends both.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/demo-steps.sh
source scripts/demo-steps.sh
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
start_xvfb "$work/display"

"$RUN_DIR/Velmora" >"$work/velmora.out" 2>&1 &
pids+=($!)
loaded=""
status=0
wait_for_home_page "${pids[-1]}" "$log" "$work/velmora.out" || status=$?
[ "$status" = 2 ] && exit 1
[ "$status" = 0 ] && loaded=yes
sleep 0.5
import -window root "$SCREENSHOT"
if [ -z "$loaded" ]; then
    echo "run-demo: the home page did not load within two minutes; screenshot: $SCREENSHOT" >&2
    exit 1
fi
echo "run-demo: the home page loaded; screenshot saved to $SCREENSHOT"
PLAYING=$(realpath -m "$BUILD_DIR/demo-playing.png")
if play_first_show "$log"; then
    import -window root "$PLAYING"
    echo "run-demo: the first show's video plays; screenshot saved to $PLAYING"
else
    import -window root "$PLAYING"
    echo "run-demo: the first show's video did not play within a minute; screenshot: $PLAYING" >&2
    exit 1
fi
echo "run-demo: requests the demo service answered:"
sed 's/^/  /' "$log"
