#!/usr/bin/env python3
"""`cmake --install` into a scratch prefix: every file in its place, the commands on PATH work
from there (and from a moved copy of the prefix), and an installed program finds its engine
library in its private folder and keeps its files in the user's XDG directories.

Usage: install_tree_test.py --build BUILD_DIR --version X.Y.Z
"""
import gzip
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

APP_ID = "io.velmora.Velmora"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("ok   " + what)
        else:
            self.failed += 1
            print("FAIL " + what + (": " + detail if detail else ""))
        return ok


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def run(args, env, timeout=30):
    done = subprocess.run(args, capture_output=True, timeout=timeout, env=env,
                          stdin=subprocess.DEVNULL, cwd="/")
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode(
        "utf-8", "replace")


def check_tree(c, prefix, libdir, version, env):
    private = os.path.join(prefix, libdir, "velmora")
    for name in ["Velmora", "Vantrel"]:
        path = os.path.join(private, name)
        c.check(os.path.isfile(path) and os.access(path, os.X_OK), "private folder has " + name)
    c.check(os.path.isfile(os.path.join(private, "libtransfer.so")),
            "private folder has libtransfer.so")
    locales = os.path.join(private, "locales")
    c.check(os.path.islink(locales), "private folder links the engine's locale files")
    c.check(os.path.isdir(locales) and os.path.isfile(os.path.join(locales, "zh-CN.pak")),
            "the locales link leads to the engine's locale files", os.readlink(locales)
            if os.path.islink(locales) else "")
    c.check(os.path.isfile(os.path.join(private, "installed")), "private folder is marked installed")
    share = os.path.join(prefix, "share")
    for rel in ["applications/%s.desktop" % APP_ID, "metainfo/%s.metainfo.xml" % APP_ID,
                "icons/hicolor/scalable/apps/%s.svg" % APP_ID, "doc/velmora/copyright"]:
        c.check(os.path.isfile(os.path.join(share, rel)), "share/" + rel)
    # Compressed as man and the package tools expect, and of this version.
    for rel, start in [("man/man1/velmora.1.gz", ".TH VELMORA 1 "),
                       ("man/man1/velmora-episodes.1.gz", ".TH VELMORA-EPISODES 1 "),
                       ("doc/velmora/changelog.gz", "velmora (%s) " % version)]:
        path = os.path.join(share, rel)
        text = ""
        if os.path.isfile(path):
            with gzip.open(path, "rt", encoding="utf-8") as f:
                text = f.read()
        c.check(text.startswith(start) and "@PROJECT_VERSION@" not in text, "share/" + rel,
                text[:80])
    for size in ICON_SIZES:
        path = os.path.join(share, "icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
        c.check(os.path.isfile(path) and png_size(path) == (size, size),
                "icon %dx%d" % (size, size), str(png_size(path) if os.path.isfile(path) else None))
    with open(os.path.join(share, "metainfo/%s.metainfo.xml" % APP_ID), encoding="utf-8") as f:
        c.check('version="%s"' % version in f.read(), "metainfo names the project's version")

    launcher = os.path.join(prefix, "bin", "velmora")
    c.check(os.path.islink(launcher) and not os.path.isabs(os.readlink(launcher)),
            "bin/velmora is a relative link")
    c.check(os.path.realpath(launcher) == os.path.realpath(os.path.join(private, "Velmora")),
            "bin/velmora leads to the private Velmora")
    for command, name in [("velmora", "Velmora"), ("velmora-episodes", "velmora-episodes")]:
        status, out, err = run([os.path.join(prefix, "bin", command), "--version"], env)
        c.check(status == 0 and out == "%s %s\n" % (name, version),
                "installed %s --version" % command, "%d %r %r" % (status, out, err))


def check_engine_lookup(c, prefix, libdir, env, home):
    """Vantrel binds libtransfer.so first thing; a missing library ends it at once with status 3.
    Left running, the engine makes its storage in the user's data directory."""
    program = os.path.join(prefix, libdir, "velmora", "Vantrel")
    env = dict(env, QT_QPA_PLATFORM="offscreen")
    log = open(os.path.join(home, "vantrel.log"), "w+b")
    process = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               env=env, cwd="/", start_new_session=True)
    storage = os.path.join(home, "data", "Velmora", "userdata", "storage")
    cache = os.path.join(home, "cache", "Velmora", "userdata", "cache")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None and not (
            os.path.isdir(storage) and os.path.isdir(cache)):
        time.sleep(0.2)
    ended = process.poll()
    if ended is None:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    log.seek(0)
    output = log.read().decode("utf-8", "replace")
    c.check(ended is None and "could not be loaded" not in output,
            "installed Vantrel found its engine library", "status %s: %s" % (ended, output[-600:]))
    c.check(os.path.isdir(storage), "the engine's storage is in $XDG_DATA_HOME/Velmora/userdata")
    c.check(os.path.isdir(cache), "the engine's disk cache is in $XDG_CACHE_HOME/Velmora/userdata")
    c.check(not os.path.exists(os.path.join(home, "data", "Velmora", "userdata", "cache")),
            "no disk cache in the data directory")
    private = os.path.join(prefix, libdir, "velmora")
    c.check(sorted(os.listdir(private)) == ["Vantrel", "Velmora", "installed", "libtransfer.so",
                                           "locales"],
            "nothing was written into the private folder", str(os.listdir(private)))


def main():
    build = sys.argv[sys.argv.index("--build") + 1]
    version = sys.argv[sys.argv.index("--version") + 1]
    libdir = cache_value(build, "CMAKE_INSTALL_LIBDIR") or "lib"
    scratch = tempfile.mkdtemp(prefix="velmora-install-")
    c = Checks()
    try:
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"))
        prefix = os.path.join(scratch, "prefix")
        done = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                              capture_output=True, timeout=120)
        if not c.check(done.returncode == 0, "cmake --install",
                       done.stderr.decode("utf-8", "replace")):
            return 1
        check_tree(c, prefix, libdir, version, env)
        # A prefix moved elsewhere still works: every path is found from the programs' place.
        moved = os.path.join(scratch, "moved")
        shutil.move(prefix, moved)
        status, out, _ = run([os.path.join(moved, "bin", "velmora"), "--version"], env)
        c.check(status == 0 and out == "Velmora %s\n" % version, "moved prefix: velmora --version")
        check_engine_lookup(c, moved, libdir, env, home)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d passed, %d failed" % (c.passed, c.failed))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
