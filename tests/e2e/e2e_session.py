"""The plumbing the end-to-end scripts share: an Xvfb that picks its own display number, openbox
on it, the program's environment, the demo service, the screen read through ImageMagick or
straight from the X server, the pointer through xdotool, the clean-up of every process a run
started (the engine's included), and the scripts' common entry point.

Session is the common ground of the scripts' sessions: a fresh copy of the loopback run
directory in a folder of its own, the demo service's request log, numbered screenshots in the
output folder, and the processes to end when the run is over.
"""

import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = float(os.environ.get("VELMORA_E2E_TIMEOUT", "90"))
SCREEN_SIZE = (1600, 1000)
# The caller's desktop session, which must not reach the program under test.
DESKTOP_VARIABLES = ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_SCALE_FACTOR",
                     "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR")
BUILD_HINT = "build VelmoraLoopback, Vantrel, transfer and velmora-demo-service first"


class Failure(Exception):
    pass


def log(message):
    print(time.strftime("%H:%M:%S"), message, flush=True)


def wait_for(what, condition, timeout=TIMEOUT, interval=0.2):
    """Polls `condition` until it returns something true; fails naming `what` after `timeout`."""
    end = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def expect(condition, message):
    if not condition:
        raise Failure(message)


# --- processes ------------------------------------------------------------------------------------

def tool(env, *args):
    """Runs an X tool (or any command) to its end; returns what it printed."""
    return subprocess.run(list(args), env=env, check=True, capture_output=True,
                          text=True).stdout


def start_xvfb(processes, size=SCREEN_SIZE, options=("-noreset",)):
    """Starts Xvfb, added to `processes`; returns its display (":N")."""
    # -displayfd lets Xvfb pick a free display number itself and tell it.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{size[0]}x{size[1]}x24", "-nolisten", "tcp", *options],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    processes.append(xvfb)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise Failure("Xvfb did not start")
    return ":" + number


def start_openbox(env, processes, what="openbox", timeout=10, interval=0.2,
                  stderr=subprocess.DEVNULL):
    """Starts openbox on env's display, added to `processes`, and waits until it manages the
    screen."""
    processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=stderr))
    wait_for(what, lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
        text=True).stdout, timeout, interval)


def program_env(display, home, drop=DESKTOP_VARIABLES, **values):
    """The environment of a Qt program on `display` with a home folder of its own: the caller's
    environment with `values` set and the variables `drop` names removed."""
    env = dict(os.environ, DISPLAY=display, HOME=home, QT_QPA_PLATFORM="xcb", **values)
    for name in drop:
        env.pop(name, None)
    return env


def engine_processes(run_dir):
    """Vantrel processes started from `run_dir`."""
    found = []
    vantrel = os.path.join(run_dir, "Vantrel")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if exe == vantrel:
            found.append(int(entry))
    return found


def end_processes(processes, timeout=10, groups=False):
    """Ends each running process in turn: terminate, then kill what is still there after
    `timeout` seconds. With `groups`, a process that leads its group takes the group along."""
    for process in processes:
        if process is None or process.poll() is not None:
            continue
        if groups:
            try:
                # A compositor run through dbus-run-session leads a process group of ours.
                if os.getpgid(process.pid) == process.pid:
                    os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# --- the screen and the pointer -------------------------------------------------------------------

def read_ppm(data):
    """A binary PPM image as (width, height, rgb bytes)."""
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not match:
        raise Failure("a screenshot is not a PPM image")
    if int(match.group(3)) != 255:
        raise Failure("the screenshot is not 8 bits per sample")
    return int(match.group(1)), int(match.group(2)), data[match.end():]


def grab_screen(env):
    """The whole X screen of env's display as (width, height, rgb bytes)."""
    return read_ppm(subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                                   env=env, check=True, capture_output=True).stdout)


def pixel(shot, x, y):
    width, height, rgb = shot
    if not (0 <= x < width and 0 <= y < height):
        return (-1000, -1000, -1000)
    i = (y * width + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def region(shot, left, top, width, height, step=1):
    """The pixels of a rectangle of `shot`, every `step`-th in each direction, row by row."""
    return [pixel(shot, x, y) for y in range(top, top + height, step)
            for x in range(left, left + width, step)]


def near(colour, wanted, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def click(env, x, y, sync=True):
    # --sync waits for the pointer to arrive, and for a motion that never comes when it is there
    # already: a second click at the same place presses where the pointer rests.
    where = dict(part.split(":", 1)
                 for part in tool(env, "xdotool", "getmouselocation").split()[:2])
    if (int(where["x"]), int(where["y"])) != (x, y):
        tool(env, "xdotool", "mousemove", *(["--sync"] if sync else []), str(x), str(y))
        time.sleep(0.15)  # let the hover reach the page before the press, as a hand would
    tool(env, "xdotool", "click", "1")


def drag(env, start, end, steps=12, pause=0.03):
    # No --sync while the button is down: once the window manager has taken the pointer for a
    # move or a resize, xdotool would wait on each step for a motion it never sees.
    tool(env, "xdotool", "mousemove", "--sync", str(start[0]), str(start[1]))
    time.sleep(0.2)
    tool(env, "xdotool", "mousedown", "1")
    for i in range(1, steps + 1):
        tool(env, "xdotool", "mousemove",
             str(round(start[0] + (end[0] - start[0]) * i / steps)),
             str(round(start[1] + (end[1] - start[1]) * i / steps)))
        time.sleep(pause)
    time.sleep(0.3)
    tool(env, "xdotool", "mouseup", "1")


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_QUIET_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


class XScreen:
    """Rectangles of the X screen read straight from the server: a pixel in about a millisecond
    (ImageMagick takes a tenth of a second for the whole screen), fast enough to see a frame
    that lasts 20 ms. With `quiet`, X errors (a rectangle off the screen) give no image instead
    of ending the process."""

    def __init__(self, display, quiet=False):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        if quiet:
            self.x.XSetErrorHandler(_QUIET_ERRORS)
        self.display = self.x.XOpenDisplay(display.encode())
        expect(self.display, f"cannot open display {display}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def grab(self, left, top, width, height):
        """(pixels, bytes_per_line) with 4 bytes a pixel (B, G, R, X), or (b"", 0)."""
        image = self.x.XGetImage(self.display, self.root, left, top, width, height,
                                 0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image:
            return b"", 0
        try:
            header = image.contents
            if header.bits_per_pixel != 32:
                raise Failure("the screen must have 32 bits a pixel (Xvfb -screen 0 WxHx24)")
            data = ctypes.string_at(header.data, header.bytes_per_line * header.height)
            return data, header.bytes_per_line
        finally:
            self.x.XFree(image.contents.data)
            self.x.XFree(image)

    def at(self, x, y):
        """The colour (r, g, b) of one pixel, or None."""
        data, _ = self.grab(x, y, 1, 1)
        if not data:
            return None
        b, g, r = data[:3]
        return r, g, b


# --- a session ------------------------------------------------------------------------------------

class Session:
    """A run of the program from a fresh copy of the loopback run directory, in a folder of its
    own that the clean-up removes; its screenshots and the demo service's request log stay in the
    output folder."""

    def __init__(self, args, prefix="velmora-e2e-"):
        self.args = args
        self.out = os.path.abspath(args.out)
        self.source = os.path.abspath(args.run_dir)
        self.step = 0
        self.processes = []
        self.tmp = tempfile.mkdtemp(prefix=prefix)
        self.run_dir = os.path.join(self.tmp, "run")
        self.log_path = os.path.join(self.tmp, "requests.log")
        self.display = None
        self.env = None
        self.service = None

    def fresh_run(self, needed=()):
        """Empties the output folder and copies the run directory, which must hold `needed`;
        returns a new home folder and runtime folder."""
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        for name in needed:
            if not os.path.exists(os.path.join(self.source, name)):
                raise Failure(f"{name} is missing from {self.source}: {BUILD_HINT}")
        # A fresh copy per run, so runs never share a history file or an engine cache.
        shutil.copytree(self.source, self.run_dir, symlinks=True,
                        ignore=shutil.ignore_patterns("userdata", "cef_Anthology.pak"))
        home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        return home, runtime

    def start_xvfb(self):
        self.display = start_xvfb(self.processes)
        log(f"Xvfb on display {self.display}")

    def start_service(self, *extra):
        """(Re)starts the demo service with its log in the session and `extra` options."""
        self.stop_service()
        cmd = [os.path.join(self.run_dir, "velmora-demo-service"), "--log", self.log_path,
               "--cert-dir", self.run_dir, *extra]
        self.service = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        self.processes.append(self.service)
        line = self.service.stdout.readline()
        if "listening" not in line:
            raise Failure("the demo service did not start (are ports 18080-18102 free?): "
                          + line + self.service.stderr.read())
        log(line.strip())

    def stop_service(self):
        if self.service and self.service.poll() is None:
            self.service.terminate()
            self.service.wait(timeout=10)
        self.service = None

    def launch(self, env=None):
        """Starts the program (in `env`, else the session's); its output goes to velmora.out."""
        program = subprocess.Popen([os.path.join(self.run_dir, "Velmora")], cwd=self.tmp,
                                   env=env or self.env,
                                   stdout=open(os.path.join(self.out, "velmora.out"), "a"),
                                   stderr=subprocess.STDOUT)
        self.processes.append(program)
        return program

    def engine_processes(self):
        return engine_processes(self.run_dir)

    def cleanup(self):
        end_processes(reversed(self.processes))
        kill_all(self.engine_processes())
        if os.path.exists(self.log_path):
            shutil.copy(self.log_path, os.path.join(self.out, "requests.log"))
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- what the program did -----------------------------------------------------------------

    def requests(self):
        """The demo service's request log, a line a request."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def history(self):
        """The history file's bytes, or None while there is none."""
        try:
            with open(os.path.join(self.run_dir, "cef_Anthology.pak"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    # --- what a person sees and does ----------------------------------------------------------

    def x(self, *args):
        return tool(self.env, *args)

    def screenshot(self, name):
        self.step += 1
        path = os.path.join(self.out, f"{self.step:02d}-{name}.png")
        self.x("import", "-window", "root", path)
        log(f"screenshot {path}")
        return path

    def screen(self):
        """The whole screen as (width, height, rgb bytes)."""
        return grab_screen(self.env)

    pixel = staticmethod(pixel)
    region = staticmethod(region)

    def click(self, x, y):
        click(self.env, x, y)

    def outer_geometry(self, wid):
        """The X window's own place and size (left, top, width, height)."""
        values = dict(line.split("=", 1)
                      for line in self.x("xdotool", "getwindowgeometry", "--shell", wid).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


# --- the scripts' entry ---------------------------------------------------------------------------

def arguments(description, only=False):
    """--run-dir and --out, and with `only` the --only list of scenarios (args.only, a list)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--out", required=True)
    if only:
        parser.add_argument("--only", default="")
    args = parser.parse_args()
    if only:
        args.only = [n for n in args.only.split(",") if n]
    return args


def tools_missing(tools):
    """True, having said which, when one of `tools` is not installed."""
    for name in tools:
        if not shutil.which(name):
            print(f"{name} is missing (scripts/install-deps.sh installs it)", file=sys.stderr)
            return True
    return False


def end_on_sigterm():
    # A time-out's SIGTERM still runs the clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def report(results, failures, out):
    """Prints each scenario's outcome and the failures; returns the exit status."""
    for name, outcome in results:
        print(f"  {name}: {outcome}")
    if failures:
        for failure in failures:
            print("FAILED:", failure, file=sys.stderr)
        print("screenshots and logs:", os.path.abspath(out), file=sys.stderr)
        return 1
    log(f"passed; screenshots in {os.path.abspath(out)}")
    return 0


def run_script(description, make_session, run, tools=("Xvfb", "xdotool", "import")):
    """The scripts' common entry: reads --run-dir and --out, checks the tools are there, runs
    `run` on a new session and keeps its screenshots whatever happens. Returns the exit status."""
    args = arguments(description)
    if tools_missing(tools):
        return 1
    session = make_session(args)
    failures = []
    try:
        run(session)
    except Failure as failure:
        try:
            session.screenshot("failure")
        except Exception:  # the display may be gone; the message matters more
            pass
        failures.append(str(failure))
    finally:
        session.cleanup()
    return report([], failures, session.out)
