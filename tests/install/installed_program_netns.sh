#!/usr/bin/env bash
# Runs inside `unshare --net --mount` (see installed_program.sh): a private loopback where the
# installed program's built-in service host leads to the demo service, and a private /etc/hosts.
# Usage: installed_program_netns.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1
source_dir=$2
work=$3
run_dir="$build/run-loopback"
# shellcheck source=scripts/demo-steps.sh
source "$source_dir/scripts/demo-steps.sh"

ip link set lo up
# The built-in service hosts lead to this namespace's loopback; nothing else resolves.
printf '127.0.0.1 localhost config.velmora.example resolver.velmora.example\n::1 localhost\n' \
    >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

"$run_dir/velmora-demo-service" --log "$work/requests.log" --cert-dir "$run_dir" \
    >"$work/service.out" 2>"$work/service.err" &
pids+=($!)
# The built-in configuration host answers on port 80: a relay without delay in front of 18080.
"$run_dir/velmora-net-relay" --listen 80-80 --to 18080 --rtt 0 >"$work/relay.out" 2>&1 &
pids+=($!)
relay=${pids[-1]}
for _ in $(seq 100); do
    if grep -q listening "$work/service.out" 2>/dev/null; then break; fi
    sleep 0.1
done
grep -q listening "$work/service.out" || { cat "$work/service.err" >&2; exit 1; }

start_xvfb "$work/display"

# A user of our own: the program's files must land in these XDG directories.
home="$work/home"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export QT_LOGGING_RULES="velmora.*=true"
(cd "$work" && exec velmora >"$work/velmora.out" 2>&1) &
pids+=($!)
velmora=${pids[-1]}

# Drawn: the home page was asked for and its first poster is on screen.
loaded=""
status=0
wait_for_home_page "$velmora" "$work/requests.log" "$work/velmora.out" || status=$?
[ "$status" = 2 ] && exit 1
[ "$status" = 0 ] && loaded=yes
import -window root "$work/installed-home.png"
[ -n "$loaded" ] || { echo "the home page was not drawn within two minutes" >&2; exit 1; }
# Not blank: a drawn page has many colours.
colours=$(convert "$work/installed-home.png" -format %k info:)
[ "$colours" -gt 50 ] || { echo "the screenshot is nearly blank ($colours colours)" >&2; exit 1; }
echo "home page drawn ($colours colours)"

# The browser's storage is the user's, in the XDG data directory; the cache in the cache one.
storage="$XDG_DATA_HOME/Velmora/userdata/storage"
cache="$XDG_CACHE_HOME/Velmora/userdata/cache"
for _ in $(seq 100); do
    if [ -d "$storage" ] && [ -d "$cache" ]; then break; fi
    sleep 0.1
done
[ -d "$storage" ] || { echo "no storage in $XDG_DATA_HOME" >&2; exit 1; }
[ -d "$cache" ] || { echo "no disk cache in $XDG_CACHE_HOME" >&2; exit 1; }
[ ! -e "$XDG_DATA_HOME/Velmora/userdata/cache" ] || { echo "the disk cache is in the data directory" >&2; exit 1; }
extra=$(cd /usr/lib/velmora && ls -A | grep -vx 'Velmora\|Vantrel\|libtransfer.so\|installed\|locales' || true)
[ -z "$extra" ] || { echo "files written beside the programs: $extra" >&2; exit 1; }
echo "the browser's files are in $XDG_DATA_HOME/Velmora and $XDG_CACHE_HOME/Velmora"
# The logging rule above switched the categories on: the configuration page's request is there.
grep -q '^velmora.http: GET http://config.velmora.example:80/web.html -> HTTP/1.1 200' \
    "$work/velmora.out" || { echo "no velmora.http line:" >&2; cat "$work/velmora.out" >&2; exit 1; }

# The installed velmora-episodes on a fixture show, served as plain files.
site="$work/site"
mkdir -p "$site/x/cover"
cp "$source_dir/tests/fixtures/tencent/cover.html" "$site/x/cover/rjae621myqca41h.html"
cp "$source_dir/tests/fixtures/tencent/playsource.xml" "$site/get_playsource"
python3 -m http.server 18200 --bind 127.0.0.1 --directory "$site" >/dev/null 2>&1 &
pids+=($!)
printf 'tencent.video = 127.0.0.1:18200\ntencent.playsourceApi = 127.0.0.1:18200\n' >"$work/hosts.ini"
for _ in $(seq 50); do
    if python3 -c 'import socket; socket.create_connection(("127.0.0.1", 18200), 1)' 2>/dev/null; then
        break
    fi
    sleep 0.1
done
velmora-episodes --json --hosts "$work/hosts.ini" \
    http://127.0.0.1:18200/x/cover/rjae621myqca41h.html >"$work/episodes.json"
python3 - "$work/episodes.json" <<'PY'
import json, sys
document = json.load(open(sys.argv[1], encoding="utf-8"))
labels = [e["label"] for e in document["episodes"]]
assert document["site"] == "腾讯", document
assert labels == ["第1集", "第2集", "第3集", "第4集"], labels
assert all(e["address"].startswith("https://v.qq.com/x/cover/") for e in document["episodes"])
print("velmora-episodes --json: %d episodes of %s" % (len(labels), document["title"]))
PY

# The watch history is the user's too. A service whose home page is a resolver address makes the
# program write the history file at start, as every resolver address does; no show was opened,
# so there is no title, and no row.
kill "$velmora" "$relay"
wait "$velmora" "$relay" 2>/dev/null || true
cat >"$work/service.py" <<'PY'
import http.server

class Service(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/web.html":
            body = "主页地址[http://resolver.velmora.example/?url=http://127.0.0.1:18080/]版本停止[2]"
        else:
            body = "<html><head><title>resolver</title></head><body>playing</body></html>"
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass

http.server.ThreadingHTTPServer(("127.0.0.1", 80), Service).serve_forever()
PY
python3 "$work/service.py" &
pids+=($!)
for _ in $(seq 50); do
    if python3 -c 'import socket; socket.create_connection(("127.0.0.1", 80), 1)' 2>/dev/null; then
        break
    fi
    sleep 0.1
done
# This run has no logging rules: it must be quiet, the engine and its processes included.
(cd "$work" && exec env -u QT_LOGGING_RULES velmora >"$work/velmora-history.out" \
    2>"$work/velmora-history.err") &
pids+=($!)
quiet=${pids[-1]}
history="$XDG_DATA_HOME/Velmora/cef_Anthology.pak"
for _ in $(seq 600); do
    if [ -e "$history" ]; then break; fi
    sleep 0.1
done
[ -e "$history" ] ||
    { echo "no history file in $history:" >&2; cat "$work/velmora-history.err" >&2; exit 1; }
[ ! -e /usr/lib/velmora/cef_Anthology.pak ] || { echo "history written beside the programs" >&2; exit 1; }
[ ! -s "$history" ] || { echo "a row without a title:" >&2; cat "$history" >&2; exit 1; }
echo "the history is in $history, with no row for a page without a title"
# The page has been drawn by the engine's processes by now; give them a moment more to speak.
sleep 2
kill "$quiet"
wait "$quiet" 2>/dev/null || true
if [ -s "$work/velmora-history.err" ]; then
    echo "without logging rules the program wrote to stderr:" >&2
    cat "$work/velmora-history.err" >&2
    exit 1
fi
echo "nothing on stderr without logging rules"
