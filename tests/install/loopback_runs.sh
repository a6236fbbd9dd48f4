#!/usr/bin/env bash
# The loopback build run as users meet it, against the demo service under Xvfb in a private
# network namespace (the demo's fixed ports are that namespace's own):
# - quiet unless logging is switched on: with its storage and cache folders made unusable, so that
#   Qt WebEngine and Chromium, in the program and in its helper processes, have errors of their
#   own to report, nothing reaches stderr without logging rules; with rules exactly the categories
#   they name do, and Chromium's own lines with velmora.engine; with every warning on, none says
#   that a helper process asked for its folder before its application object existed;
# - a user with no home but /tmp, where another user made the data folders first, open to all:
#   the program says so, keeps nothing there, and still runs.
# Needs root (the namespaces); exits 77 (skipped) without it. Usage: loopback_runs.sh RUN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
run_dir=$(realpath "${1:?usage: loopback_runs.sh RUN_DIR}")

if [ -z "${VELMORA_LOOPBACK_RUNS_INSIDE:-}" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "loopback runs: needs root for a private network namespace; skipped"
        exit 77
    fi
    # Private ports: the demo service's fixed ones are this namespace's own.
    exec env VELMORA_LOOPBACK_RUNS_INSIDE=1 unshare --net --mount bash "$0" "$run_dir"
fi

# shellcheck source=scripts/demo-steps.sh
source "$source_dir/scripts/demo-steps.sh"
ip link set lo up
work=$(mktemp -d /tmp/velmora-runs-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "loopback runs: FAIL: $*" >&2
    exit 1
}

"$run_dir/velmora-demo-service" --log "$work/requests.log" --cert-dir "$run_dir" \
    >"$work/service.out" 2>"$work/service.err" &
pids+=($!)
for _ in $(seq 100); do
    if grep -q listening "$work/service.out" 2>/dev/null; then break; fi
    sleep 0.1
done
grep -q listening "$work/service.out" || fail "the demo service did not start"
start_xvfb "$work/display"

# Runs a fresh portable copy with the environment assignments given; its stderr lands in
# $work/NAME.err.
run_copy() {
    local name=$1
    shift
    local copy="$work/$name"
    cp -a "$run_dir" "$copy"
    rm -rf "$copy/userdata" "$copy/cef_Anthology.pak"
    mkdir "$copy/userdata"
    # Files where the engine wants folders: Qt WebEngine and Chromium both complain.
    echo x >"$copy/userdata/storage"
    echo x >"$copy/userdata/cache"
    : >"$work/requests.log"
    (cd "$copy" && exec env -u QT_LOGGING_RULES -u QT_LOGGING_CONF "$@" "$copy/Velmora" \
        >"$work/$name.out" 2>"$work/$name.err") &
    pids+=($!)
    local program=${pids[-1]}
    local status=0
    wait_for_home_page "$program" "$work/requests.log" "$work/$name.err" || status=$?
    [ "$status" = 0 ] || fail "$name: the home page was not drawn"
    # The helper processes have drawn the page; a moment more for whatever they still say.
    sleep 2
    kill "$program"
    wait "$program" 2>/dev/null || true
    echo "$name: $(wc -l <"$work/$name.err") lines on stderr"
}

run_copy quiet
if [ -s "$work/quiet.err" ]; then
    cat "$work/quiet.err" >&2
    fail "without logging rules the program wrote to stderr (above)"
fi

run_copy http QT_LOGGING_RULES=velmora.http=true
grep -q '^velmora.http: GET http://127.0.0.1:18080/web.html -> HTTP/1.1 200' "$work/http.err" ||
    fail "no velmora.http line with velmora.http switched on"
others=$(grep -v '^velmora.http: ' "$work/http.err" || true)
[ -z "$others" ] || fail "with velmora.http alone switched on, other lines too: $others"

run_copy engine 'QT_LOGGING_RULES=velmora.*=true'
grep -q '^velmora.http: ' "$work/engine.err" || fail "no velmora.http line with velmora.* on"
grep -q 'ERROR:' "$work/engine.err" ||
    fail "Chromium's own errors do not follow velmora.engine: $(cat "$work/engine.err")"

# Every warning on, Qt's own included: the helper processes make their application object before
# Qt WebEngine asks it for the program's folder.
run_copy warnings 'QT_LOGGING_RULES=*.warning=true'
if grep -q 'Please instantiate the QApplication object first' "$work/warnings.err"; then
    fail "a helper process asked for its folder before its application object existed"
fi

# No home but /tmp: another user's folders there, mode 0777. The program runs as a user without a
# password entry, in a mount namespace of its own whose /tmp is a fresh folder; the copy is
# marked installed, so it keeps its files per user.
fake_tmp="$work/tmp"
mkdir -p "$fake_tmp/.local/share/Velmora"
chmod 1777 "$fake_tmp"
chown -R 4242:4242 "$fake_tmp/.local"
chmod -R 0777 "$fake_tmp/.local"
copy="$work/homeless"
cp -a "$run_dir" "$copy"
rm -rf "$copy/userdata" "$copy/cef_Anthology.pak"
echo installed >"$copy/installed"
user=54321
while getent passwd "$user" >/dev/null; do user=$((user + 1)); done
: >"$work/requests.log"
# /tmp is replaced for the program alone: its copy and its output are reached through /mnt.
unshare --mount bash -c '
    mount --bind "$1" /mnt && mount --bind /mnt/tmp /tmp || exit 1
    cd /mnt/homeless
    exec setpriv --reuid="$2" --regid="$2" --clear-groups \
        env -i DISPLAY="$DISPLAY" PATH=/usr/bin:/bin QTWEBENGINE_DISABLE_SANDBOX=1 \
        /mnt/homeless/Velmora --webEngineArgs --no-sandbox >/mnt/homeless.out 2>/mnt/homeless.err
' _ "$work" "$user" &
pids+=($!)
program=${pids[-1]}
status=0
wait_for_home_page "$program" "$work/requests.log" "$work/homeless.err" || status=$?
[ "$status" = 0 ] || fail "homeless: the home page was not drawn"
kill -0 "$program" 2>/dev/null || fail "homeless: the program ended"
# The one line on stderr, whatever the logging rules: the user's history is at stake.
[ "$(cat "$work/homeless.err")" = "velmora: /tmp/.local belongs to another user (uid 4242); the \
watch history and the browser's data are not kept in this run" ] ||
    fail "homeless: not the one message: $(cat "$work/homeless.err")"
[ -z "$(ls -A "$fake_tmp/.local/share/Velmora")" ] ||
    fail "homeless: files in another user's folder: $(ls -A "$fake_tmp/.local/share/Velmora")"
[ ! -e "$fake_tmp/.cache" ] || fail "homeless: a cache folder was made in /tmp"
echo "homeless: refused another user's folders and ran without keeping data"
echo "loopback runs: 1 passed, 0 failed"
