#!/usr/bin/env bash
# The Debian package as a user meets it: built with CPack, installed with apt, the installed
# program run against the demo service under Xvfb (home page drawn, the browser's storage in the
# user's XDG data directory, nothing written beside the programs), the installed velmora-episodes
# run on a fixture show with --json, then the package removed with nothing left behind.
# Needs root (apt, and port 80 inside a private network namespace). Usage:
#   tests/install/installed_program.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(realpath "${1:?usage: installed_program.sh BUILD_DIR}")
export DEBIAN_FRONTEND=noninteractive

step() { echo "== installed program: $*"; }
fail() {
    echo "installed program: FAIL: $*" >&2
    exit 1
}

if [ "$(dpkg-query -W -f='${Status}' velmora 2>/dev/null || true)" = "install ok installed" ]; then
    fail "a velmora package is installed already; remove it first"
fi

step "cpack -G DEB"
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/velmora_*.deb)
dpkg-deb -f "$deb" Depends | grep -q libqt6webenginecore6 ||
    fail "the package's dependencies lack Qt WebEngine: $(dpkg-deb -f "$deb" Depends)"

step "apt-get install $deb"
apt-get install -y -q "$deb" >/dev/null
trap 'apt-get remove -y -q velmora >/dev/null 2>&1; dpkg --purge velmora >/dev/null 2>&1 || true' EXIT
[ "$(velmora --version)" = "Velmora $(dpkg-deb -f "$deb" Version)" ] || fail "velmora --version"
velmora-episodes --version >/dev/null || fail "velmora-episodes --version"
desktop-file-validate /usr/share/applications/io.velmora.Velmora.desktop
appstreamcli validate --no-net /usr/share/metainfo/io.velmora.Velmora.metainfo.xml >/dev/null

step "the installed program against the demo service, under Xvfb"
work=$(mktemp -d)
chmod 755 "$work"
unshare --net --mount bash "$here/installed_program_netns.sh" "$build" "$source_dir" "$work" ||
    fail "the run inside the private network namespace failed (screenshot: $work)"
cp "$work/installed-home.png" "$build/installed-home.png" 2>/dev/null || true

step "apt-get remove velmora"
trap - EXIT
apt-get remove -y -q velmora >/dev/null
for path in /usr/lib/velmora /usr/bin/velmora /usr/bin/velmora-episodes \
    /usr/share/applications/io.velmora.Velmora.desktop \
    /usr/share/metainfo/io.velmora.Velmora.metainfo.xml /usr/share/man/man1/velmora.1; do
    if [ -e "$path" ] || [ -L "$path" ]; then
        fail "$path is left after removal"
    fi
done
if find /usr/share/icons/hicolor -name 'io.velmora.Velmora*' | grep -q .; then
    fail "icons are left after removal"
fi
# Removal keeps the package's record (it has maintainer scripts); purging drops it too.
dpkg --purge velmora >/dev/null
rm -rf "$work"
echo "installed program: 1 passed, 0 failed"
