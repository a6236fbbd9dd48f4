#!/usr/bin/env bash
# The Debian package as a user meets it: built with CPack and checked by lintian, installed with
# apt without its recommended packages, the installed program run against the demo service under
# Xvfb (home page drawn, the browser's storage in the user's XDG data directory, nothing written
# beside the programs, nothing on stderr unless logging is switched on), the installed
# velmora-episodes run on a fixture show with --json, then the package removed with nothing left
# behind, not even its record.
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
# A library in the programs' private folder needs no ldconfig, and a package with maintainer
# scripts would stay behind after `apt remove`.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' || true)
[ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"

step "lintian $deb"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" ||
    fail "lintian reports errors or warnings (above)"

step "apt-get install --no-install-recommends $deb"
apt-get install -y -q --no-install-recommends "$deb" >/dev/null
trap 'apt-get remove -y -q velmora >/dev/null 2>&1; dpkg --purge velmora >/dev/null 2>&1 || true' EXIT

# What the program loads without linking it comes with the package's dependencies, recommended
# packages aside: Qt's X11 platform plugin, Qt WebEngine's resources and the locales the private
# folder's link leads to.
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances velmora | grep -v '^ ' | sed 's/:.*//' | sort -u)
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
locales=$(readlink -f /usr/lib/velmora/locales)
[ -d "$locales" ] || fail "the locales link leads nowhere: $(readlink /usr/lib/velmora/locales)"
for needed in "$plugins/platforms/libqxcb.so" /usr/share/qt6/resources/qtwebengine_resources.pak \
    "$locales/zh-CN.pak"; do
    owner=$(dpkg -S "$needed" | head -1 | sed 's/:.*//')
    grep -qx "$owner" <<<"$closure" ||
        fail "$needed comes with $owner, which the package does not depend on"
done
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
# No conffiles and no maintainer scripts: removal leaves no record ("rc") to purge.
state=$(dpkg-query -W -f='${db:Status-Abbrev}' velmora 2>/dev/null || true)
case "$state" in
"" | un*) ;;
*) fail "after apt remove the package is still known to dpkg ($state)" ;;
esac
rm -rf "$work"
echo "installed program: 1 passed, 0 failed"
