#!/usr/bin/env python3
"""End-to-end scenarios of the loopback build on the desktops people use: native Wayland under a
headless sway (run as an unprivileged user, since sway refuses root) and under weston, and X11
under openbox, each driven through the pointer and the keyboard as a person would, everything
judged from screenshots (the playlist, the history panel and the notices lie inside the main
window, so the screen is where they are found).

Each desktop runs: start (home page drawn, no crash), open a show (the playlist's tab at the main
window's right edge), open the history, move the window by its caption (shadow, playlist and
history move with it), resize by the right edge from the shadow margin, maximise, full screen
and back, close. Besides:
  sway-no-focus      sway maps the window without focus: the home page still loads
  weston-no-focus    weston's headless backend (no seat, so never any focus): the same
  sway-scale-2       an output scale of 2: the playlist tab and the caption drawn at full
                     resolution
  x11-grips,         every edge and corner 2 and 3 px outside (and, where the window's own
  sway-grips         surface is, inside) the visible frame resizes by that edge or corner
  x11-widths         widths from the minimum up: no caption control drawn over by another, and
                     each button does what its picture says
  x11-scale-2        QT_SCALE_FACTOR=2: the playlist tab and the caption at full resolution

Pointer input on sway goes through a virtual pointer of our own (wayland_input.py), keys through
wtype; weston's interactive run uses its X11 backend inside Xvfb (xdotool reaches its seat),
while its headless backend, which has no seat at all, gives the no-focus start.

usage: e2e_desktops.py --run-dir build/run-loopback --out DIR [--only NAME[,NAME]]
"""

import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session  # noqa: E402
import e2e_velmora as e2e  # noqa: E402
import wayland_input  # noqa: E402
from e2e_session import (DESKTOP_VARIABLES, Failure, end_processes, expect, log,  # noqa: E402
                         near, pixel, read_ppm, tool, wait_for)
from e2e_velmora import gbk, home_drawn  # noqa: E402

SCREEN = (1600, 1000)
BACKGROUND = (128, 128, 128)  # every desktop's ground here, so the shadow shows
BORDER = (58, 63, 72)  # the main window's own 1-pixel border
BAND_TOP = (0x2B, 0x2F, 0x36)
WAYLAND_USER = "velmora-wl"
APP_ID = "io.velmora.Velmora"
# Caption controls from the right edge (left offset, top, width, height), as the layout puts them.
CAPTION = {
    "close": (-40, 23, 14, 14), "maximise": (-80, 25, 16, 12), "minimise": (-120, 24, 16, 12),
    "pin": (-155, 24, 13, 14), "refresh": (-190, 24, 14, 14), "history": (-228, 21, 20, 20),
    "phone": (-262, 22, 13, 19),
}
CAPTION_LEFT = {"logo": (26, 21, 30, 20), "home": (144, 19, 60, 24), "back": (217, 19, 60, 24)}
MINIMUM_WIDTH = 640
HINT_TEXT_ROWS = (48, 92)  # the full-screen hint's box, from the window's top


def run_as(user, cmd, env, **kwargs):
    """`cmd` as `user` (None: as we are)."""
    if user:
        cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--init-groups"] + cmd
    return subprocess.Popen(cmd, env=env, **kwargs)


def wayland_user():
    """The unprivileged user the compositors run as: ourselves unless we are root."""
    if os.getuid() != 0:
        return None
    try:
        pwd.getpwnam(WAYLAND_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", WAYLAND_USER], check=True)
    return WAYLAND_USER


def find_window(shot):
    """What the user sees of the main window, found by its own border: (left, top, width,
    height), or None."""
    width, height, rgb = shot
    line = bytes(BORDER) * 300
    start = 0
    while True:
        at = rgb.find(line, start)
        if at < 0:
            return None
        if at % 3 == 0:
            break
        start = at + 1
    top, left = divmod(at // 3, width)
    right = left
    while right < width and pixel(shot, right, top) == BORDER:
        right += 1
    bottom = top
    while bottom < height and pixel(shot, left, bottom) == BORDER:
        bottom += 1
    if bottom - top < 200 or not near(pixel(shot, left + 5, top + 1), BAND_TOP, 8):
        return None
    return left, top, right - left, bottom - top


def uniform_block_share(shot, x0, y0, w, h):
    """Of the 2 x 2 blocks at even offsets in the region that have detail around them, the share
    that is one colour: 1 for a picture scaled up from half the pixels."""
    detailed = uniform = 0
    for y in range(y0 + 2, y0 + h - 3, 2):
        for x in range(x0 + 2, x0 + w - 3, 2):
            p = pixel(shot, x, y)
            if all(pixel(shot, x + dx, y + dy) == p for dx in (-1, 0, 1, 2)
                   for dy in (-1, 0, 1, 2)):
                continue
            detailed += 1
            if pixel(shot, x + 1, y) == p and pixel(shot, x, y + 1) == p and \
                    pixel(shot, x + 1, y + 1) == p:
                uniform += 1
    return uniform / detailed if detailed else 1.0


class Desk:
    """A desktop session the program runs on."""
    name = "desk"
    has_input = True
    scale = 1
    # How far an edge not being dragged may end up from where it was: sway, resizing by the left
    # or top edge, places the window from the size the client last drew, which can trail the
    # pointer by a few pixels when the drag ends.
    edge_slack = 0

    def __init__(self, session):
        self.session = session
        self.tmp = tempfile.mkdtemp(prefix=f"velmora-{self.name}-", dir="/tmp")
        os.chmod(self.tmp, 0o755)
        self.processes = []

    def stop(self):
        end_processes(reversed(self.processes), groups=True)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def program_env(self, env):
        return env

    def compositor_user(self):
        """The user a compositor runs as (user, None for ourselves) and its runtime folder."""
        self.user = wayland_user()
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        if self.user:
            shutil.chown(self.runtime, self.user)

    # Pointer and X tools through an X server, where the desktop has one (xenv): xdotool.
    xenv = None
    drag_pause = 0.03

    def x(self, *args):
        return tool(self.xenv, *args)

    def click(self, x, y):
        # No --sync: a second click at the same place would wait for a motion that never comes.
        e2e_session.click(self.xenv, x, y, sync=False)

    def drag(self, start, end, steps=12):
        e2e_session.drag(self.xenv, start, end, steps, self.drag_pause)

    def park(self):
        """Takes the pointer out of the way: some desktops draw it into their screenshots."""

    def key(self, name):
        raise NotImplementedError

    def screen(self):
        raise NotImplementedError

    def screenshot(self, name):
        self.session.step += 1
        path = os.path.join(self.session.out, f"{self.session.step:02d}-{self.name}-{name}.png")
        width, height, rgb = self.screen()
        subprocess.run(["convert", "ppm:-", path], input=b"P6 %d %d 255\n" % (width, height) + rgb,
                       check=True)
        log(f"screenshot {path}")
        return path

    def reported_window(self):
        """The main window's rectangle as the desktop reports it (with its shadow margin), or
        None where the desktop has no way to say."""
        return None


class X11Desk(Desk):
    """Xvfb with openbox (and xcompmgr, for the shadow's blending)."""
    name = "x11"

    def __init__(self, session, name="x11", scale_factor=None):
        self.name = name
        super().__init__(session)
        self.scale_factor = scale_factor
        # Qt's scale factor counts in the X server's pixels: a screen that many times larger.
        self.screen_size = tuple(v * (scale_factor or 1) for v in SCREEN)
        self.display = e2e_session.start_xvfb(self.processes, self.screen_size)
        self.xenv = dict(os.environ, DISPLAY=self.display)
        for var in ("WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
            self.xenv.pop(var, None)
        e2e_session.start_openbox(self.xenv, self.processes, "openbox to manage the screen", 30)
        subprocess.run(["xsetroot", "-solid", "#808080"], env=self.xenv, check=True)
        self.processes.append(subprocess.Popen(["xcompmgr"], env=self.xenv,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        log(f"{self.name}: Xvfb {self.display} with openbox and xcompmgr")

    def program_env(self, env):
        env = dict(env, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        if self.scale_factor:
            env["QT_SCALE_FACTOR"] = str(self.scale_factor)
        return env

    def key(self, name):
        wid = self.main_id()
        if wid:
            self.x("xdotool", "windowactivate", "--sync", wid)
        self.x("xdotool", "key", name)

    def park(self):
        # No --sync: xdotool waits for a motion that never comes when the pointer is there already.
        self.x("xdotool", "mousemove", "2", str(self.screen_size[1] - 2))
        time.sleep(0.1)

    def screen(self):
        return e2e_session.grab_screen(self.xenv)

    def main_id(self):
        try:
            listed = self.x("xprop", "-root", "_NET_CLIENT_LIST")
        except subprocess.CalledProcessError:
            return None
        for wid in re.findall(r"0x[0-9a-f]+", listed):
            try:
                name = self.x("xprop", "-id", wid, "WM_CLASS")
            except subprocess.CalledProcessError:
                continue
            if "Velmora" in name:
                return wid
        return None

    def reported_window(self):
        wid = self.main_id()
        if not wid:
            return None
        out = self.x("xwininfo", "-id", wid)
        values = [int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))
                  for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                              "Height")]
        return tuple(values)

    def resize_to(self, width, height):
        wid = self.main_id()
        self.x("xdotool", "windowsize", "--sync", wid, str(width + 2 * e2e.SHADOW),
               str(height + 2 * e2e.SHADOW))

    def place(self, main):
        """Puts what the user sees of the window at `main`."""
        left, top, width, height = main
        self.x("xdotool", "windowmove", "--sync", self.main_id(), str(left - e2e.SHADOW),
               str(top - e2e.SHADOW))
        self.resize_to(width, height)


class SwayDesk(Desk):
    """A headless sway, run as an unprivileged user; the program is a native Wayland client."""
    name = "sway"
    edge_slack = 5

    def __init__(self, session, name="sway", no_focus=False, scale=1):
        self.name = name
        super().__init__(session)
        self.scale = scale
        self.compositor_user()
        config = os.path.join(self.tmp, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {SCREEN[0] * scale}x{SCREEN[1] * scale} "
                    "position 0 0 "
                    f"scale {scale} bg #808080 solid_color\n"
                    "default_border none\n"
                    "xwayland disable\n"
                    f'for_window [app_id="^{APP_ID}$"] floating enable\n'
                    + (f'no_focus [app_id="^{APP_ID}$"]\nfocus_on_window_activation none\n'
                       if no_focus else ""))
        os.chmod(config, 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman", "HOME": self.tmp}
        self.processes.append(run_as(self.user, ["sway", "-c", config], env,
                                     stdout=open(os.path.join(session.out, "sway.log"), "a"),
                                     stderr=subprocess.STDOUT))
        wait_for("sway's socket", lambda: any(n.startswith("wayland-") and not n.endswith(".lock")
                                              for n in os.listdir(self.runtime)), 30)
        name = next(n for n in os.listdir(self.runtime)
                    if n.startswith("wayland-") and not n.endswith(".lock"))
        self.socket = os.path.join(self.runtime, name)
        self.ipc = wait_for("sway's IPC socket", lambda: next(
            (os.path.join(self.runtime, n) for n in os.listdir(self.runtime)
             if n.startswith("sway-ipc")), None), 30)
        # Positions in the layout's (logical) pixels, whatever the output's scale.
        self.pointer = wayland_input.VirtualPointer(self.socket, *SCREEN)
        log(f"{self.name}: sway on {self.socket} as {self.user or 'ourselves'}"
            + (", no focus for the program" if no_focus else "") + f", scale {scale}")

    def program_env(self, env):
        env = dict(env, WAYLAND_DISPLAY=self.socket, XDG_SESSION_TYPE="wayland")
        for var in ("DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"):
            env.pop(var, None)
        return env

    def stop(self):
        self.pointer.close()
        super().stop()

    def client_env(self):
        return dict(os.environ, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime)

    def click(self, x, y):
        self.pointer.click(x, y)

    def drag(self, start, end):
        # At a hand's pace: the window system resizes a client that draws a web page in between.
        self.pointer.drag(start, end, steps=10, pause=0.08)

    def key(self, name):
        # A keyboard of its own for the moment; the pause lets the client bind it before the key.
        subprocess.run(["wtype", "-s", "600", "-k", name], env=self.client_env(), check=True)

    def park(self):
        self.pointer.move(2, SCREEN[1] - 2)

    def screen(self):
        data = subprocess.run(["grim", "-t", "ppm", "-"], env=self.client_env(), check=True,
                              capture_output=True).stdout
        return read_ppm(data)

    def tree(self):
        out = subprocess.run(["swaymsg", "-s", self.ipc, "-t", "get_tree"], capture_output=True,
                             text=True, check=True).stdout
        return json.loads(out)

    def node(self):
        def walk(n):
            if n.get("app_id") == APP_ID:
                return n
            for child in n.get("nodes", []) + n.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(self.tree())

    def reported_window(self):
        node = self.node()
        if not node:
            return None
        r = node["rect"]
        return r["x"], r["y"], r["width"], r["height"]

    def place(self, main):
        left, top, width, height = main
        criteria = f'[app_id="^{APP_ID}$"]'
        subprocess.run(["swaymsg", "-s", self.ipc, f"{criteria} resize set width "
                        f"{width + 2 * e2e.SHADOW} px height {height + 2 * e2e.SHADOW} px"],
                       capture_output=True, check=True)
        subprocess.run(["swaymsg", "-s", self.ipc, f"{criteria} move position "
                        f"{left - e2e.SHADOW} {top - e2e.SHADOW}"], capture_output=True,
                       check=True)


class CompositorDesk(Desk):
    """A compositor of a desktop of its own, run as an unprivileged user: nested inside Xvfb as
    an X11 client (its own shell and window policy, with the seat xdotool reaches), or headless
    (no seat: the window never gets focus).

    weston (CI): its X11 backend, or its headless backend with weston's screenshooter.
    GNOME (by hand): mutter --nested, or mutter --headless with a virtual monitor.
    KDE Plasma (by hand): kwin_wayland --x11-display, or kwin_wayland --virtual."""

    SOCKET = "wayland-velmora"
    drag_pause = 0.05

    def __init__(self, session, name, headless=False):
        self.name = name
        super().__init__(session)
        self.kind = name.split("-")[0]
        self.has_input = not headless
        self.headless = headless
        self.compositor_user()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "HOME": self.tmp}
        if not headless:
            self.start_xvfb()
            env["DISPLAY"] = self.display
        cmd = self.command(env)
        self.processes.append(run_as(self.user, cmd, env,
                                     stdout=open(os.path.join(session.out,
                                                              f"{self.kind}.log"), "a"),
                                     stderr=subprocess.STDOUT, start_new_session=True))
        self.socket = os.path.join(self.runtime, self.SOCKET)
        wait_for(f"{self.kind}'s socket", lambda: os.path.exists(self.socket), 60)
        time.sleep(2)
        log(f"{self.name}: {self.kind} on {self.socket} as {self.user or 'ourselves'}"
            + (", headless" if headless else f", nested in Xvfb {self.display}"))

    def command(self, env):
        if self.kind == "weston":
            config = os.path.join(self.tmp, "weston.ini")
            with open(config, "w") as f:
                f.write("[core]\nidle-time=0\n[shell]\nbackground-color=0xff808080\n"
                        "panel-position=none\nlocking=false\n")
            os.chmod(config, 0o644)
            cmd = ["weston", f"--config={config}", f"--socket={self.SOCKET}", "--debug",
                   f"--width={SCREEN[0]}", f"--height={SCREEN[1]}"]
            if self.headless:
                # Pixman, not the default renderer that draws nothing: screenshots read pixels.
                return cmd + ["--backend=headless-backend.so", "--use-pixman"]
            return cmd + ["--backend=x11-backend.so", "--use-pixman", "--output-count=1"]
        # GNOME's and KDE's compositors want a session bus of their own.
        if self.kind == "gnome":
            env["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = f"{SCREEN[0]}x{SCREEN[1]}"
            mode = (["--headless", f"--virtual-monitor={SCREEN[0]}x{SCREEN[1]}"]
                    if self.headless else ["--nested"])
            return ["dbus-run-session", "--", "mutter", "--wayland", "--no-x11",
                    f"--wayland-display={self.SOCKET}"] + mode
        # kwin_wayland carries file capabilities that a container may refuse to execute with; a
        # copy of the program has none.
        kwin = os.path.join(self.tmp, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        env["QT_QPA_PLATFORM"] = "wayland"  # kwin's own Qt must not look for a display
        mode = ["--virtual"] if self.headless else [f"--x11-display={self.display}"]
        return ["dbus-run-session", "--", kwin, f"--socket={self.SOCKET}",
                f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", "--no-lockscreen",
                "--no-global-shortcuts", "--no-kactivities"] + mode

    def start_xvfb(self):
        self.display = e2e_session.start_xvfb(self.processes, SCREEN, ("-noreset", "-ac"))
        self.xenv = dict(os.environ, DISPLAY=self.display)

    def program_env(self, env):
        env = dict(env, WAYLAND_DISPLAY=self.socket, XDG_SESSION_TYPE="wayland")
        for var in ("DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"):
            env.pop(var, None)
        return env

    def key(self, name):
        self.x("xdotool", "key", name)

    def park(self):
        if self.has_input:
            self.x("xdotool", "mousemove", "2", str(SCREEN[1] - 2))
            time.sleep(0.1)

    def screen(self):
        if self.has_input:
            return e2e_session.grab_screen(self.xenv)
        if self.kind != "weston":
            raise Failure(f"{self.kind} offers no screenshot here")
        # The headless backend: weston's own screenshooter (allowed with --debug).
        shots = os.path.join(self.tmp, "shots")
        os.makedirs(shots, exist_ok=True)
        os.chmod(shots, 0o777)
        for old in os.listdir(shots):
            os.remove(os.path.join(shots, old))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "WAYLAND_DISPLAY": self.SOCKET}
        run_as(self.user, ["weston-screenshooter"], env, cwd=shots).wait(timeout=30)
        taken = [n for n in os.listdir(shots) if n.endswith(".png")]
        if not taken:
            raise Failure("weston-screenshooter took no screenshot")
        data = subprocess.run(["convert", os.path.join(shots, taken[0]), "-depth", "8", "ppm:-"],
                              check=True, capture_output=True).stdout
        return read_ppm(data)


class Session(e2e.Session):
    """The demo service, a fresh run directory and the program, on one desktop at a time."""

    def __init__(self, args):
        super().__init__(args)
        self.desk = None

    def prepare(self):
        home, runtime = self.fresh_run()
        path, opener = self.stand_in_opener()
        # Each desktop adds its own display (Desk.program_env).
        self.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8",
                        PATH=path, BROWSER=opener)
        for name in ("DISPLAY", "QT_QPA_PLATFORM") + DESKTOP_VARIABLES:
            self.env.pop(name, None)

    def screenshot(self, name):
        return self.desk.screenshot(name)

    def screen(self):
        return self.desk.screen()

    def click(self, x, y):
        self.desk.click(x, y)

    def key(self, name):
        self.desk.key(name)

    def launch(self):
        return super().launch(self.desk.program_env(self.env))

    def main_window(self):
        return None, wait_for("the main window on screen", lambda: find_window(self.screen()))

    def windows(self):
        return {}


def wait_home(s, program):
    """Waits for the main window and the home page drawn in it; returns the window's place."""
    homes = s.count("18080 GET /")

    def found():
        if program.poll() is not None:
            raise Failure(f"Velmora ended with status {program.returncode}")
        return find_window(s.screen())
    main = wait_for("the main window on screen", found, interval=0.5)
    wait_for("the home page to be requested", lambda: s.count("18080 GET /") > homes)
    def drawn():
        if program.poll() is not None:
            raise Failure(f"Velmora ended with status {program.returncode}")
        return home_drawn(s.screen(), main)
    wait_for("the home page to be drawn", drawn, interval=0.5)
    return find_window(s.screen())


def shadow_around(shot, main):
    """The ring shows in the margin on every side that is on the screen: darker than the desktop
    beyond it. None where the desktop itself is too dark to show a shadow (a bare KWin)."""
    left, top, width, height = main
    probes = [((left - 3, top + height // 2), (left - 30, top + height // 2)),
              ((left + width + 2, top + height // 2), (left + width + 30, top + height // 2)),
              ((left + width // 2, top + height + 2), (left + width // 2, top + height + 30)),
              ((left + width // 2, top - 3), (left + width // 2, top - 30))]
    seen = [(close, far) for close, far in probes
            if 0 <= far[0] < shot[0] and 0 <= far[1] < shot[1]]
    if len(seen) < 3:
        return False
    if all(sum(pixel(shot, *far)) < 90 for _, far in seen):
        return None
    return all(sum(pixel(shot, *close)) < 0.8 * sum(pixel(shot, *far))
               for close, far in seen)


def open_show(s, main, what):
    """Clicks the home page's first show in `main`; waits (for `what`) for its resolver page."""
    left, top, _, _ = main
    shows = s.count("18081 GET /?url=" + e2e.SHOW_URL)
    s.click(left + 1 + e2e.CARD_LEFT + e2e.CARD_WIDTH // 2,
            top + e2e.CAPTION_BAND + e2e.CARD_TOP + e2e.CARD_HEIGHT // 2)
    wait_for(what, lambda: s.count("18081 GET /?url=" + e2e.SHOW_URL) > shows)


def caption_point(main, name):
    left, top, width, _ = main
    if name in CAPTION:
        dx, dy, w, h = CAPTION[name]
        return left + width + dx + w // 2, top + dy + h // 2
    dx, dy, w, h = CAPTION_LEFT[name]
    return left + dx + w // 2, top + dy + h // 2


def drag_and_look(s, start, end, picture, what):
    """Drags from `start` to `end` and lets the desktop settle; returns the screen and the
    window found on it, keeping a screenshot named `picture`."""
    s.desk.drag(start, end)
    s.desk.park()
    time.sleep(1)
    shot = s.screen()
    found = find_window(shot)
    s.screenshot(picture)
    log(f"{s.desk.name}: after the {what} the window is drawn at {found}")
    return shot, found


def flow(s, desk, results):
    """The scenarios every desktop with input runs, one after another on one program."""
    name = desk.name
    failures = []

    def check(label, condition, message):
        if not condition:
            s.screenshot(f"failure-{label}")
            failures.append(f"{label}: {message}")
        return condition

    s.forget_history()
    program = s.launch()
    main = wait_home(s, program)
    log(f"{name}: the main window is drawn at {main}, reported {desk.reported_window()}")
    s.screenshot("home-page")
    check("start-size", main[2:] == (1288, 810), f"the window is drawn {main[2]}x{main[3]}")
    check("start-shadow", shadow_around(s.screen(), main) is not False,
          "no shadow around the window")

    # A show: the playlist's tab at the window's right edge.
    left, top, width, height = main
    open_show(s, main, "the resolver address of the show")
    wait_for("the history file to record the show",
             lambda: s.history() == gbk(e2e.SHOW_TITLE + "----" + e2e.SHOW_URL + "\r\n"))
    tab = wait_for("the playlist's tab", lambda: e2e.playlist_on_screen(s.screen(), main))
    s.screenshot("show-playing")
    log(f"{name}: the playlist is drawn at {tab}; the window's right edge is {left + width}")
    check("show-playlist", abs(tab[0] + tab[2] - (left + width - 1)) <= 2 and
          tab[1] == top + 61, f"the playlist is drawn at {tab}, not at the window's right edge")

    # The history panel.
    s.click(*caption_point(main, "history"))
    panel = wait_for("the history panel", lambda: e2e.history_on_screen(s.screen(), main), 15)
    s.screenshot("history-open")
    log(f"{name}: the history panel is drawn at {panel}")

    # Moved by the caption: the window, its shadow, the playlist and the panel together. Towards
    # the side with room, so the window stays whole on the screen.
    dx = 110 if left + width + 140 < SCREEN[0] else -110
    dy = 60 if top + height + 90 < SCREEN[1] else -60
    grab = (left + 330, top + 40)
    shot, moved = drag_and_look(s, grab, (grab[0] + dx, grab[1] + dy), "moved", "caption drag")
    # The window system takes the move over once the pointer has left the press by a few
    # pixels, so the window trails the pointer's path by the first step or two of it.
    if check("move", moved and moved != main and abs(moved[0] - (left + dx)) <= 25 and
             abs(moved[1] - (top + dy)) <= 25 and moved[2:] == main[2:],
             f"the caption drag left the window at {moved}, not about ({dx}, {dy}) from {main}"):
        check("move-playlist", e2e.playlist_on_screen(shot, moved) is not None and
              abs(sum(e2e.playlist_on_screen(shot, moved)[::2]) - (moved[0] + moved[2] - 1)) <= 2,
              f"the playlist did not move with the window: {e2e.playlist_on_screen(shot, moved)}")
        check("move-history", e2e.history_on_screen(shot, moved),
              "the history panel did not move with the window")
        check("move-shadow", shadow_around(shot, moved) is not False,
              "the shadow did not move with the window")
        # Where the window's edge was, the desktop shows again, as it does just beyond where the
        # window was: nothing stayed behind.
        row = top + 300
        if dx < 0:
            uncovered = range(moved[0] + moved[2] + 15, left + width + 10)
            ground = pixel(shot, left + width + 40, row)
        else:
            uncovered = range(left - 10, moved[0] - 15)
            ground = pixel(shot, left - 40, row)
        stale = [x for x in uncovered if not near(pixel(shot, x, row), ground, 12)]
        check("move-nothing-left", not stale,
              f"something stayed where the window's right edge was (x {stale[:1]}...)")
    main = moved or main

    # The right edge, taken 2 px outside what the user sees (in the shadow margin).
    left, top, width, height = main
    shot, resized = drag_and_look(s, (left + width + 1, top + 400),
                                  (left + width + 1 + 100, top + 400), "edge-resized", "edge drag")
    # As with the move, the window system may trail the pointer's path by a step or two.
    if check("edge-resize", resized and resized[2] >= width + 30 and resized[0] == left and
             resized[3] == height, f"the edge drag gave {resized}, from {main}"):
        tab = e2e.playlist_on_screen(shot, resized)
        check("edge-playlist", tab and abs(tab[0] + tab[2] - (resized[0] + resized[2] - 1)) <= 2,
              f"the playlist is drawn at {tab} after the resize, the window at {resized}")
        check("edge-history", e2e.history_on_screen(shot, resized),
              "the history panel is not at the window's right after the resize")
        check("edge-shadow", shadow_around(shot, resized) is not False,
              "no shadow after the resize")
    main = resized or main

    # Maximise with the caption button; a desktop may decline it (sway's floating windows).
    s.click(*caption_point(main, "maximise"))
    s.desk.park()
    time.sleep(1.5)
    shot = s.screen()
    s.screenshot("maximise")
    filled = find_window(shot)
    # Maximised: the whole screen, or all of it a desktop's panels leave.
    maximised = filled is None or (filled[0] <= 0 and filled[1] <= 0 and
                                   filled[2] >= SCREEN[0] * 0.95 and filled[3] >= SCREEN[1] * 0.95)
    log(f"{name}: after the maximise button the window is drawn at {filled or 'the whole screen'}")
    if maximised:
        full = filled or (0, 0) + SCREEN
        tab = e2e.playlist_on_screen(shot, full)
        check("maximise-playlist", tab and abs(tab[0] + tab[2] - (full[0] + full[2] - 1)) <= 2,
              f"the playlist is drawn at {tab} when maximised")
        check("maximise-margin", filled is None or filled[:2] == (0, 0),
              f"the maximised window keeps a margin: {filled}")
        s.click(*caption_point(full, "maximise"))
        s.desk.park()
        time.sleep(1.5)
        restored = find_window(s.screen())
        s.screenshot("restored")
        check("restore", restored == main, f"restored to {restored}, not {main}")
        results.append((f"{name} maximise", "maximised and restored"))
    else:
        # Declined: the window stays as it was, with its shadow, and the button shows maximise.
        check("maximise-declined", filled == main and shadow_around(shot, main) is not False,
              f"a declined maximise left the window at {filled}, not {main}")
        results.append((f"{name} maximise", "declined by the desktop; the window stays as it was"))
    main = find_window(s.screen()) or main

    # Full screen with F11 and back with Esc.
    s.key("F11")
    time.sleep(1.5)
    shot = s.screen()
    s.screenshot("full-screen")
    full = (0, 0) + SCREEN
    check("full-screen-window", find_window(shot) is None and not shadow_around(shot, main),
          "the window is still drawn with its frame in full screen")
    check("full-screen-playlist", not e2e.playlist_on_screen(shot, full),
          "the playlist stays drawn in full screen")
    check("full-screen-history", not e2e.history_on_screen(shot, full),
          "the history panel stays drawn in full screen")
    # The hint at the top, in the middle.
    hint = [pixel(shot, SCREEN[0] // 2 - 90, y) for y in range(HINT_TEXT_ROWS[0] + 4,
                                                                   HINT_TEXT_ROWS[1] - 4)]
    check("full-screen-hint", all(near(p, e2e.HISTORY_BACKGROUND, 4) for p in hint),
          "no hint at the top of the full screen")
    s.key("Escape")
    time.sleep(1.5)
    shot = s.screen()
    back = find_window(shot)
    s.screenshot("left-full-screen")
    check("leave-full-screen", back == main, f"leaving full screen gave {back}, not {main}")
    if back:
        check("leave-playlist", e2e.playlist_on_screen(shot, back), "the playlist did not come back")
        check("leave-history", e2e.history_on_screen(shot, back),
              "the history panel did not come back")
        check("leave-shadow", shadow_around(shot, back) is not False,
              "the shadow did not come back")

    # Closed with its button.
    s.click(*caption_point(back or main, "close"))
    try:
        status = program.wait(timeout=30)
        check("close", status == 0, f"the close button ended the program with status {status}")
    except subprocess.TimeoutExpired:
        check("close", False, "the close button did not end the program")
    results.append((name, "passed" if not failures else "FAILED: " + "; ".join(failures)))
    return [f"{name}: {f}" for f in failures]


def no_focus_start(s, desk, results):
    """The window mapped without focus: the home page still loads and is drawn (where the
    desktop offers no screenshot: is asked for, with the program still running after)."""
    s.forget_history()
    if isinstance(desk, SwayDesk):
        # sway focuses the first window of a workspace whatever its rules say: another window
        # comes first.
        first = subprocess.Popen(["weston-flower"], env=desk.client_env(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.processes.append(first)
        wait_for("another window first", lambda: any(
            n.get("focused") and n.get("app_id") and n.get("app_id") != APP_ID
            for n in walk_nodes(desk.tree())), 15)
    homes = s.count("18080 GET /")
    program = s.launch()
    failures = []
    if isinstance(desk, CompositorDesk) and desk.kind != "weston":
        wait_for("the home page to be requested", lambda: s.count("18080 GET /") > homes)
        time.sleep(5)
        alive = program.poll() is None
        program.terminate()
        program.wait(timeout=30)
        results.append((desk.name, "passed (home page asked for; no screenshot here)" if alive
                        else f"FAILED: the program ended with status {program.returncode}"))
        return [] if alive else [f"{desk.name}: the program ended"]
    main = wait_home(s, program)
    s.screenshot("home-without-focus")
    if isinstance(desk, SwayDesk):
        node = desk.node()
        if node and node.get("focused"):
            failures.append("sway gave the window focus after all")
    program.terminate()
    program.wait(timeout=30)
    results.append((desk.name + " no focus", f"passed (home page drawn at {main})"
                    if not failures else "FAILED: " + "; ".join(failures)))
    return [f"{desk.name} no focus: {f}" for f in failures]


def walk_nodes(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk_nodes(child)


def crisp_pictures(s, desk, results):
    """At a pixel ratio of 2 the playlist's tab and the caption's pictures are drawn at the
    screen's full resolution (no 2 x 2 blocks of one colour where the picture has detail)."""
    s.forget_history()
    homes = s.count("18080 GET /")
    program = s.launch()
    failures = []
    scale = 2
    # Where the window is laid out, in its own (logical) pixels: sway reports those; on X11 the
    # window system counts device pixels, and the margin is 10 logical ones.
    x11 = isinstance(desk, X11Desk)
    outer = wait_for("the window", lambda: (lambda r: r if r and r[2] > 600 else None)(
        desk.reported_window()))
    main = tuple(v // scale for v in e2e.visible(outer, e2e.SHADOW * scale)) if x11 else \
        e2e.visible(outer)
    left, top, width, height = main
    pointer = scale if x11 else 1  # the pointer's pixels per logical pixel
    wait_for("the home page to be requested", lambda: s.count("18080 GET /") > homes)
    time.sleep(2)
    shows = s.count("18081 GET /?url=" + e2e.SHOW_URL)
    desk.click(pointer * (left + 1 + e2e.CARD_LEFT + e2e.CARD_WIDTH // 2),
               pointer * (top + e2e.CAPTION_BAND + e2e.CARD_TOP + e2e.CARD_HEIGHT // 2))
    wait_for("the resolver address of the show",
             lambda: s.count("18081 GET /?url=" + e2e.SHOW_URL) > shows)
    time.sleep(2)
    shot = s.screen()
    expect(shot[0] == SCREEN[0] * scale, f"the screen is {shot[0]} pixels wide")
    s.screenshot("scale-2")
    regions = {"playlist tab": (left + width - 33, top + 61 + int((height - 65) / 2 - 35), 32,
                                100)}
    for key in ("history", "refresh", "close", "home", "back"):
        dx, dy, w, h = CAPTION.get(key) or CAPTION_LEFT[key]
        regions[key] = ((left + width + dx) if key in CAPTION else (left + dx), top + dy, w, h)
    for label, (x, y, w, h) in regions.items():
        share = uniform_block_share(shot, x * scale, y * scale, w * scale, h * scale)
        log(f"{desk.name}: {label}: {share:.2f} of the detailed 2 x 2 blocks are one colour")
        if share >= 0.8:
            failures.append(f"the {label} is drawn at half resolution ({share:.2f})")
    program.terminate()
    program.wait(timeout=30)
    results.append((desk.name, "passed" if not failures else "FAILED: " + "; ".join(failures)))
    return [f"{desk.name}: {f}" for f in failures]


def grips(s, desk, results):
    """Every edge and corner 2 and 3 px outside the visible frame, and 2 px inside it where the
    window's own surface is (the caption band), resizes by that edge or corner; the page stays
    drawn."""
    s.forget_history()
    program = s.launch()
    main = wait_home(s, program)
    failures = []
    left, top, width, height = main
    r, b = left + width - 1, top + height - 1  # the visible frame's last column and row
    mid_x, mid_y = left + width // 2, top + height // 2
    rows = []
    for d in (2, 3):
        rows += [
            (f"right, {d} outside", (r + d, mid_y), (40, 0), (0, 0, 40, 0)),
            (f"left, {d} outside", (left - d, mid_y), (-40, 0), (-40, 0, 40, 0)),
            (f"top, {d} outside", (mid_x, top - d), (0, -30), (0, -30, 0, 30)),
            (f"bottom, {d} outside", (mid_x, b + d), (0, 30), (0, 0, 0, 30)),
            (f"top-left, {d} outside", (left - d, top - d), (-40, -30), (-40, -30, 40, 30)),
            (f"top-right, {d} outside", (r + d, top - d), (40, -30), (0, -30, 40, 30)),
            (f"bottom-left, {d} outside", (left - d, b + d), (-40, 30), (-40, 0, 40, 30)),
            (f"bottom-right, {d} outside", (r + d, b + d), (40, 30), (0, 0, 40, 30)),
        ]
    rows += [
        ("top, 2 inside", (mid_x, top + 2), (0, -30), (0, -30, 0, 30)),
        ("top-left, 2 inside", (left + 2, top + 2), (-40, -30), (-40, -30, 40, 30)),
        ("top-right, 2 inside", (r - 2, top + 2), (40, -30), (0, -30, 40, 30)),
        ("right, 2 inside the band", (r - 2, top + 40), (40, 0), (0, 0, 40, 0)),
        ("left, 2 inside the band", (left + 2, top + 40), (-40, 0), (-40, 0, 40, 0)),
    ]
    table = []
    for label, at, delta, change in rows:
        desk.place(main)
        desk.park()
        start = wait_for_quietly(lambda: (lambda f: f if f == main else None)(
            find_window(s.screen())), 5)
        if start != main:
            failures.append(f"{label}: could not put the window back ({start})")
            continue
        desk.drag(at, (at[0] + delta[0], at[1] + delta[1]))
        desk.park()
        want = tuple(a + c for a, c in zip(main, change))
        # A window system that trails the pointer's path may leave the last few pixels out:
        # what counts is that this edge or corner, and only it, moved outward.
        got = wait_for_quietly(lambda: (lambda f: f if f and grew(main, f, change,
                                                                 desk.edge_slack) else None)(
            find_window(s.screen())), 3) or find_window(s.screen())
        shot = s.screen()
        page = pixel(shot, (got or main)[0] + 1 + e2e.CARD_LEFT + 20,
                         (got or main)[1] + e2e.CAPTION_BAND + e2e.CARD_TOP + 20)
        ok = bool(got) and grew(main, got, change, desk.edge_slack) and page[2] > page[0] + 60
        table.append(f"{label:28} {'resized' if ok else 'NOT resized'} {got} (asked {want}, "
                     f"the desktop says {desk.reported_window()})")
        if not ok:
            s.screenshot("grip-failure")
            failures.append(f"{label}: the window became {got}, not {want}")
    log(f"{desk.name}: resize grips:\n  " + "\n  ".join(table))
    s.screenshot("grips")
    program.terminate()
    program.wait(timeout=30)
    results.append((desk.name, f"passed ({len(rows)} edges and corners)" if not failures
                    else "FAILED: " + "; ".join(failures)))
    return [f"{desk.name}: {f}" for f in failures]


def grew(main, got, change, slack=0):
    """True when each edge of `got` moved as `change` asks of `main`: out by at least two thirds
    of the drag where asked, elsewhere by no more than `slack`."""
    left, top, width, height = main
    edges_main = (left, top, left + width, top + height)
    edges_got = (got[0], got[1], got[0] + got[2], got[1] + got[3])
    dl, dt, dw, dh = change
    asked = (dl, dt, dl + dw, dt + dh)
    for before, after, move in zip(edges_main, edges_got, asked):
        if move == 0 and abs(after - before) > slack:
            return False
        if move != 0 and not (abs(after - before) >= abs(move) * 2 // 3 and
                              (after - before) * move > 0):
            return False
    return True


def crop(shot, x, y, w, h):
    return [pixel(shot, x + i, y + j) for j in range(h) for i in range(w)]


def x11_widths(s, desk, results):
    """Widths from the minimum up: every caption control drawn whole where the layout puts it
    (its picture as at the full width, nothing drawn over it), and each button doing what its
    picture says."""
    s.forget_history()
    program = s.launch()
    main = wait_home(s, program)
    # A show, so the title (long enough to need eliding) is in the caption.
    open_show(s, main, "the show's resolver page")
    time.sleep(1.5)
    reference = s.screen()
    pictures = {}
    for key in list(CAPTION) + list(CAPTION_LEFT):
        x, y = caption_point(main, key)
        dx, dy, w, h = CAPTION.get(key) or CAPTION_LEFT[key]
        pictures[key] = crop(reference, x - w // 2, y - h // 2, w, h)
    failures = []
    table = []
    for w in (MINIMUM_WIDTH, 760, 1000, 1139, 1288):
        desk.resize_to(w, 700)
        time.sleep(0.8)
        # Away from every button, so none is drawn hot.
        desk.x("xdotool", "mousemove", "5", "995")
        time.sleep(0.3)
        shot = s.screen()
        at = find_window(shot)
        if not at or at[2] != w:
            failures.append(f"width {w}: the window is drawn at {at}")
            continue
        s.screenshot(f"width-{w}")
        spoilt = []
        for key, picture in pictures.items():
            x, y = caption_point(at, key)
            dx, dy, cw, ch = CAPTION.get(key) or CAPTION_LEFT[key]
            if crop(shot, x - cw // 2, y - ch // 2, cw, ch) != picture:
                spoilt.append(key)
        # The title (white) stays left of the phone picture: nothing white among the controls.
        title_light = [x for y in range(at[1] + 15, at[1] + 47)
                       for x in range(at[0] + w - 262, at[0] + w - 1)
                       if min(pixel(shot, x, y)) > 235]
        if title_light:
            spoilt.append("title among the controls")
        # Each button does what its picture says: the history button opens the panel and closes
        # it again, 首页 goes home, 刷新 asks for the page again.
        homes = s.count("18080 GET /")
        s.click(*caption_point(at, "history"))
        opened = wait_for_quietly(lambda: e2e.history_on_screen(s.screen(), at), 5)
        s.click(*caption_point(at, "history"))
        closed = wait_for_quietly(lambda: not e2e.history_on_screen(s.screen(), at), 5)
        s.click(*caption_point(at, "home"))
        went_home = wait_for_quietly(lambda: s.count("18080 GET /") > homes, 10) and \
            wait_for_quietly(lambda: home_drawn(s.screen(), at), 15)
        reloads = s.count("18080 GET /")
        s.click(*caption_point(at, "refresh"))
        reloaded = wait_for_quietly(lambda: s.count("18080 GET /") > reloads, 10)
        actions = {"追剧": bool(opened and closed), "首页": went_home, "刷新": reloaded}
        table.append(f"{w:5}  drawn whole: {'yes' if not spoilt else 'NO ' + ', '.join(spoilt)}"
                     f"  buttons: " + ", ".join(f"{k} {'ok' if v else 'FAILED'}"
                                                for k, v in actions.items()))
        if spoilt or not all(actions.values()):
            failures.append(f"width {w}: {table[-1].strip()}")
        # Back to the show for the next width's title.
        desk.key("alt+Left")
        time.sleep(1.5)
    log(f"{desk.name}: caption by width:\n  " + "\n  ".join(table))
    # At the minimum every button once more, the rest of them: pin, minimise, maximise, close.
    desk.resize_to(MINIMUM_WIDTH, 700)
    time.sleep(0.8)
    at = find_window(s.screen())
    wid = desk.main_id()
    s.click(*caption_point(at, "pin"))
    pinned = wait_for_quietly(lambda: "ABOVE" in desk.x("xprop", "-id", wid, "_NET_WM_STATE"), 5)
    s.click(*caption_point(at, "pin"))
    s.click(*caption_point(at, "maximise"))
    maximised = wait_for_quietly(lambda: "MAXIMIZED" in desk.x("xprop", "-id", wid,
                                                               "_NET_WM_STATE"), 5)
    s.click(*caption_point((0, 0) + SCREEN, "maximise"))
    wait_for_quietly(lambda: find_window(s.screen()) == at, 5)
    s.click(*caption_point(at, "minimise"))
    minimised = wait_for_quietly(lambda: "HIDDEN" in desk.x("xprop", "-id", wid, "_NET_WM_STATE"),
                                 5)
    desk.x("xdotool", "windowactivate", wid)
    wait_for_quietly(lambda: find_window(s.screen()) == at, 5)
    s.click(*caption_point(at, "close"))
    closed = wait_for_quietly(lambda: program.poll() == 0, 30)
    rest = {"置顶": pinned, "最大化": maximised, "最小化": minimised, "关闭": closed}
    log(f"{desk.name}: at {MINIMUM_WIDTH}: " + ", ".join(f"{k} {'ok' if v else 'FAILED'}"
                                                        for k, v in rest.items()))
    failures += [f"at {MINIMUM_WIDTH}: {k} did not do what its picture says"
                 for k, v in rest.items() if not v]
    if program.poll() is None:
        program.terminate()
        program.wait(timeout=30)
    results.append(("x11 widths", "passed" if not failures else "FAILED: " + "; ".join(failures)))
    return [f"x11 widths: {f}" for f in failures]


def wait_for_quietly(condition, timeout):
    try:
        return wait_for("", condition, timeout, 0.2)
    except Failure:
        return False


SCENARIOS = ["sway", "sway-no-focus", "sway-grips", "sway-scale-2", "weston", "weston-no-focus",
             "x11", "x11-grips", "x11-widths", "x11-scale-2"]
# GNOME's and KDE's compositors: too heavy to install in CI, run by hand with --only.
BY_HAND = ["gnome", "gnome-no-focus", "kde", "kde-no-focus"]


def desk_for(name, session):
    if name.startswith("sway"):
        return SwayDesk(session, name, no_focus=name == "sway-no-focus",
                        scale=2 if name == "sway-scale-2" else 1)
    if name.split("-")[0] in ("weston", "gnome", "kde"):
        return CompositorDesk(session, name, headless=name.endswith("no-focus"))
    return X11Desk(session, name, scale_factor=2 if name == "x11-scale-2" else None)


def run(s, only, results):
    failures = []
    s.prepare()
    s.start_service()
    for name in (SCENARIOS + BY_HAND if only else SCENARIOS):
        if only and name not in only:
            continue
        log(f"== {name}")
        desk = None
        try:
            desk = desk_for(name, s)
            s.desk = desk
            if name.endswith("no-focus"):
                failures += no_focus_start(s, desk, results)
            elif name.endswith("scale-2"):
                failures += crisp_pictures(s, desk, results)
            elif name.endswith("grips"):
                failures += grips(s, desk, results)
            elif name == "x11-widths":
                failures += x11_widths(s, desk, results)
            else:
                failures += flow(s, desk, results)
        except Failure as failure:
            if desk:
                try:
                    desk.screenshot("failure")
                except Exception:  # the desktop may be gone; the message matters more
                    pass
            failures.append(f"{name}: {failure}")
            results.append((name, f"FAILED: {failure}"))
        finally:
            end_processes([p for p in s.processes if p is not s.service], 20)
            s.processes = [p for p in s.processes if p is s.service]
            if desk:
                desk.stop()
    return failures


def main():
    args = e2e_session.arguments(__doc__.splitlines()[0], only=True)
    only = args.only
    needed = {"sway": ["sway", "swaymsg", "grim", "wtype", "weston-flower"],
              "weston": ["weston", "Xvfb", "xdotool"],
              "gnome": ["mutter", "dbus-run-session", "Xvfb", "xdotool"],
              "kde": ["kwin_wayland", "dbus-run-session", "Xvfb", "xdotool"],
              "x11": ["Xvfb", "openbox", "xcompmgr", "xdotool", "xprop", "xwininfo", "xsetroot"]}
    for prefix, tools in needed.items():
        if only and not any(n.startswith(prefix) for n in only):
            continue
        if e2e_session.tools_missing(tools + ["convert", "import"]):
            return 1
    e2e_session.end_on_sigterm()
    session = Session(args)
    results, failures = [], []
    try:
        failures = run(session, only, results)
    except Failure as failure:
        failures.append(str(failure))
    finally:
        session.cleanup()
    return e2e_session.report(results, failures, args.out)


if __name__ == "__main__":
    sys.exit(main())
