"""Shared machinery of the start-up comparisons: a private network namespace, an X server with a
real window manager, screenshots read straight from the X server, and one timed start of a program
with its peak memory.

A start is timed from the moment the process is started until the page's own content is on the
screen: the window's region is read from the X server every few tens of milliseconds and the run
ends when the page's colours (given per page, see PageCheck) cover the areas the page paints. The
frame that fired is kept as a picture for the reader. Memory is the summed PSS (and RSS) of every
process of the program's session, sampled every 100 ms from the start until `settle` seconds
after the page was drawn; the peak of the sums is kept. PSS as if the program were alone on the
machine (session_pss_kib) takes a tenth of a second or more to read, which would slow the start
it measures: it is sampled over and over from the moment the page is drawn until `settle`
seconds later, and its peak kept.

Every start gets a home folder of its own (HOME and the XDG folders), so no program finds the
caches (shaders, fonts, Qt's and Mesa's) of an earlier start.
"""

import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# The end-to-end tests' session plumbing (Xvfb, openbox, the X screen, ending processes): plain
# Python, nothing of the tests themselves.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e"))
from e2e_session import (Failure, XScreen, end_processes, start_openbox,  # noqa: E402
                         start_xvfb)

# Switches both sides get. Velmora's and Vantrel's engine gives Chromium these itself (see
# src/browser/engine/engine.cpp); chromium gets them on its command line. --no-sandbox only when
# running as root, where Chromium refuses its sandbox, and then for both sides.
SHARED_SWITCHES = ["--disable-background-networking", "--disable-component-update",
                   "--disable-domain-reliability", "--lang=zh-CN"]
# chromium-only prompts and stores Velmora does not have.
CHROMIUM_QUIET = ["--no-first-run", "--no-default-browser-check", "--password-store=basic"]
SCREEN_SIZE = (1600, 1000)


def in_private_namespace(argv, tag):
    """Re-runs this script inside a network namespace of its own (loopback only) unless it already
    runs in one; returns True in the parent after the child has finished (its exit status is in
    the return value's second item)."""
    if os.environ.get("VELMORA_BENCH_NETNS"):
        return False, 0
    if os.geteuid() != 0 or shutil.which("ip") is None:
        sys.exit("the start-up comparison needs root and iproute2 for its private network namespace")
    name = f"velmora-{tag}-{os.getpid()}"
    subprocess.run(["ip", "netns", "add", name], check=True)
    try:
        subprocess.run(["ip", "netns", "exec", name, "ip", "link", "set", "lo", "up"], check=True)
        env = dict(os.environ, VELMORA_BENCH_NETNS=name)
        child = subprocess.run(["ip", "netns", "exec", name, sys.executable] + argv, env=env)
        return True, child.returncode
    finally:
        subprocess.run(["ip", "netns", "delete", name], check=False)


# ---- processes and memory ----

def session_processes(sid):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[3]) == sid:
            pids.append(int(entry))
    return pids


def memory_kib(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def session_pss_kib(pids):
    """(PSS, PSS as if alone) summed over `pids`, in KiB. PSS divides a shared page among every
    process on the machine that maps it, so another program using the same libraries (Qt
    WebEngine in another test, say) lowers it. The second figure counts every physical page of a
    file mapping once for the whole group, whoever else maps it (the frame numbers come from
    /proc/PID/pagemap, which needs root), and keeps PSS for the other mappings: anonymous pages
    are shared only with the group's own forks, shared memory with the X server."""
    page_kib = os.sysconf("SC_PAGE_SIZE") // 1024
    frame_mask = (1 << 55) - 1
    frames = set()
    pss = anon = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps") as f:
                text = f.read()
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue
        with pagemap:
            vma = None
            for line in text.splitlines():
                parts = line.split()
                if not parts:
                    continue
                if "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
                    low, high = (int(x, 16) for x in parts[0].split("-"))
                    vma = (low, high, len(parts) > 5 and parts[5].startswith("/"))
                elif parts[0] == "Rss:" and vma is not None and vma[2] and int(parts[1]) > 0:
                    low, high, _ = vma
                    try:
                        pagemap.seek(low // (page_kib * 1024) * 8)
                        entries = array.array("Q")
                        entries.frombytes(pagemap.read((high - low) // (page_kib * 1024) * 8))
                    except OSError:
                        continue
                    frames.update(e & frame_mask for e in entries if e >> 63)
                elif parts[0] == "Pss:" and vma is not None:
                    pss += int(parts[1])
                    if not vma[2]:
                        anon += int(parts[1])
    frames.discard(0)  # without root the frame numbers read 0
    return pss, anon + len(frames) * page_kib


def end_session(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        left = session_processes(process.pid)
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
    if process.poll() is None:
        process.kill()
        process.wait()


# ---- the screen ----

def count_colour(pixels, rgb, tolerance=0):
    """Pixels of exactly that colour (tolerance 0), counted on 4-byte boundaries."""
    r, g, b = rgb
    if tolerance == 0:
        pattern = bytes((b, g, r))
        count = 0
        start = pixels.find(pattern)
        while start != -1:
            if start % 4 == 0:
                count += 1
                start = pixels.find(pattern, start + 4)
            else:
                start = pixels.find(pattern, start - start % 4 + 4)
        return count
    count = 0
    for i in range(0, len(pixels) - 3, 4):
        if (abs(pixels[i] - b) <= tolerance and abs(pixels[i + 1] - g) <= tolerance
                and abs(pixels[i + 2] - r) <= tolerance):
            count += 1
    return count


def save_picture(path, pixels, bytes_per_line, width, height):
    """Writes the BGRX rectangle as a PNG (through ImageMagick) or else a PPM."""
    rows = []
    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = row[2::4]
        rgb[1::3] = row[1::4]
        rgb[2::3] = row[0::4]
        rows.append(bytes(rgb))
    ppm = path.rsplit(".", 1)[0] + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(b"".join(rows))
    if shutil.which("convert") and subprocess.run(["convert", ppm, path]).returncode == 0:
        os.unlink(ppm)
        return path
    return ppm


class PageCheck:
    """The end condition: every colour of `colours` ((r, g, b), least pixels) covers at least that
    many pixels of the region (left, top, width, height) on the screen."""

    def __init__(self, name, region, colours):
        self.name = name
        self.region = region
        self.colours = colours

    def counts(self, pixels):
        return [count_colour(pixels, rgb) for rgb, _ in self.colours]

    def fired(self, pixels):
        return all(n >= least for n, (_, least) in zip(self.counts(pixels), self.colours))


# ---- the bench bed: X server, window manager, one timed start ----

class Bed:
    def __init__(self, out_dir, settle=3.0, timeout=60.0):
        self.tmp = tempfile.mkdtemp(prefix="velmora-startup-")
        self.out_dir = out_dir
        os.makedirs(out_dir, exist_ok=True)
        self.settle = settle
        self.timeout = timeout
        self.background = []
        self.root = os.geteuid() == 0

    def start_x(self):
        try:
            display = start_xvfb(self.background, SCREEN_SIZE, options=())
        except Failure as failure:
            sys.exit(str(failure))
        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=display, HOME=home, QT_QPA_PLATFORM="xcb",
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velmora-bench-bus")
        for name in ("WAYLAND_DISPLAY", "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX"):
            self.env.pop(name, None)
        # A real window manager, as users have: it maps, decorates and activates the windows.
        try:
            start_openbox(self.env, self.background, timeout=10, interval=0.1)
        except Failure:
            sys.exit("openbox did not start")
        # A region partly off the screen gives no picture rather than ending the bench.
        self.screen = XScreen(display, quiet=True)

    def start_background(self, command, ready_text):
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True, env=self.env)
        self.background.append(process)
        if ready_text not in (process.stdout.readline() or ""):
            sys.exit(f"{command[0]} did not start")
        threading.Thread(target=lambda: [None for _ in process.stdout], daemon=True).start()
        return process

    def fresh_home(self, name):
        """Environment entries for a start with a new, empty home folder and XDG folders."""
        home = os.path.join(self.tmp, name)
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share")}

    def run(self, label, command, cwd, check, picture_name, env_extra=None):
        """One start: (seconds to the page drawn, peak RSS KiB, peak PSS KiB, peak PSS as if
        alone KiB, the number of as-if-alone samples). The plain sums are sampled every 100 ms
        from the start; the as-if-alone sum (full smaps and pagemap, session_pss_kib) as often as
        it can be read from the moment the page is drawn until `settle` seconds later."""
        env = dict(self.env, **(env_extra or {}))
        peak = [0, 0]
        done = threading.Event()
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)

        def sample():
            while not done.is_set():
                rss, pss = memory_kib(session_processes(process.pid))
                peak[0], peak[1] = max(peak[0], rss), max(peak[1], pss)
                done.wait(0.1)

        sampler = threading.Thread(target=sample)
        sampler.start()
        drawn = None
        pixels = b""
        stride = 0
        try:
            left, top, width, height = check.region
            while time.monotonic() - start < self.timeout:
                pixels, stride = self.screen.grab(left, top, width, height)
                if pixels and check.fired(pixels):
                    drawn = time.monotonic() - start
                    break
                if process.poll() is not None:
                    break
                time.sleep(0.02)
            alone_peak, samples = 0, 0
            if drawn is not None:
                # The peak also counts what follows the first paint.
                settled = time.monotonic() + self.settle
                while time.monotonic() < settled:
                    alone_peak = max(alone_peak,
                                     session_pss_kib(session_processes(process.pid))[1])
                    samples += 1
                    time.sleep(0.05)
        finally:
            done.set()
            sampler.join()
            end_session(process)
        if pixels:
            where = save_picture(os.path.join(self.out_dir, picture_name), pixels, stride,
                                 check.region[2], check.region[3])
        else:
            where = "(no picture)"
        if drawn is None:
            counts = check.counts(pixels) if pixels else []
            sys.exit(f"{label}: {check.name} never drawn within {self.timeout:.0f} s "
                     f"(colour counts {counts}, wanted {[n for _, n in check.colours]}; "
                     f"last frame {where})")
        return drawn, peak[0], peak[1], alone_peak, samples

    def chromium_command(self, chromium, url, profile, position, size):
        command = [chromium, "--app=" + url, "--user-data-dir=" + profile,
                   f"--window-position={position[0]},{position[1]}",
                   f"--window-size={size[0]},{size[1]}"] + SHARED_SWITCHES + CHROMIUM_QUIET
        if self.root:
            command.append("--no-sandbox")
        return command

    def fresh_run_dir(self, source, name):
        """A copy of the run directory without the engine's storage and the history (hard links
        where the file system allows), so every start begins from an empty profile."""
        target = os.path.join(self.tmp, name)
        shutil.rmtree(target, ignore_errors=True)

        def link(src, dst):
            try:
                os.link(src, dst)
            except OSError:
                shutil.copy2(src, dst)

        shutil.copytree(source, target, symlinks=True, copy_function=link,
                        ignore=shutil.ignore_patterns("userdata", "cef_Anthology.pak"))
        return target

    def cleanup(self):
        end_processes(reversed(self.background), 5)
        shutil.rmtree(self.tmp, ignore_errors=True)


# ---- the two pages ----

# The demo service's home page (tools/demo-service/demo_catalogue.cpp): its top bar #17171d, the
# cards' body #1b1b22 below five posters and the brand in #ffb020. Both windows are 1288 x 810 at
# 50,50; the region covers either window's page with room for chromium's own frame.
HOME_PAGE_CHECK = PageCheck(
    "the home page's top bar, cards and brand",
    (50, 50, 1288, 810),
    [((0x17, 0x17, 0x1d), 40000), ((0x1b, 0x1b, 0x22), 5 * 220 * 60), ((0xff, 0xb0, 0x20), 150)])

# The version page (src/browser/engine/version_page.cpp; bench/browser/version_like.html for
# chromium): white body, the bold labels in #5f6368 and the heading in #202124, in a 640 x 480
# window at 50,50.
VERSION_PAGE_CHECK = PageCheck(
    "the version page's body, labels and heading",
    (50, 50, 640, 480),
    [((0xff, 0xff, 0xff), 100000), ((0x5f, 0x63, 0x68), 150), ((0x20, 0x21, 0x24), 80)])
