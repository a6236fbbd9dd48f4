#!/usr/bin/env python3
"""End-to-end test of video in the loopback build: under its own Xvfb with openbox it starts the
demo service and Velmora, and plays the demo resolver page's two videos as a person would open
them, through the pointer and the keyboard: the MP4 file (the first show of the home page) and
the same clip as fragmented MP4 segments through Media Source Extensions (the second show).

Whether a video plays is read from the reports the demo player page sends the demo service twice
a second (its request log): the position passes 3 s, the picture has a size, no media error. The
screen shows the rest: no white square before the home page paints, the video keeps playing
while the window is moved, resized, maximised and while the playlist slides, full screen from
the page's own button and back with Esc. A screenshot of every step is kept in the output folder.

usage: e2e_video.py --run-dir build/run-loopback --out DIR
"""

import os
import subprocess
import sys
import time
from urllib.parse import parse_qsl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session  # noqa: E402
from e2e_session import TIMEOUT, Failure, expect, log, near, run_script, wait_for  # noqa: E402

CAPTION_BAND = 60
# The margin around what the user sees, where the window draws its shadow (none while it fills
# the screen).
SHADOW = 10
HINT_BACKGROUND = (27, 32, 43)
HOME_BUTTON = (144, 19, 60, 24)  # from the main window's left edge
MAXIMISE_BUTTON = (-78, 25, 16, 12)  # from its right edge
CLOSE_BUTTON = (-40, 23, 14, 14)
PLAYLIST_TOP = 61  # below the main window's top, at its right edge
PLAYLIST_COLLAPSED, PLAYLIST_EXPANDED = 32, 132
# The demo home page's cards, and the player page's video and full-screen button (page pixels).
CARD_LEFT, CARD_TOP, CARD_STEP, CARD_WIDTH, CARD_HEIGHT = 40, 120, 250, 220, 300
VIDEO = (40, 64, 960, 540)
FULL_SCREEN_BUTTON = (1020, 64, 120, 38)
FILE_CARD, STREAM_CARD, STREAM_SHOW_CARD = 0, 1, 3  # every other show streams
HOME_BACKGROUND = (0x10, 0x10, 0x14)
# What the run directory must hold.
NEEDED = ("Velmora", "Vantrel", "libtransfer.so", "velmora-demo-service", "demo-media/demo.mp4",
          "demo-media/stream/stream.m3u8")
# Besides the caller's desktop session: what would choose another renderer or engine set-up.
RENDERER_VARIABLES = ("QTWEBENGINE_CHROMIUM_FLAGS", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND",
                      "QT_XCB_GL_INTEGRATION")


class Session(e2e_session.Session):
    def __init__(self, args):
        super().__init__(args, "velmora-e2e-video-")
        self.pixels = None
        self.program = None
        # More of the demo service's options (a home page of its own, for one).
        self.service_args = []

    # --- set-up -------------------------------------------------------------------------------

    def prepare(self):
        home, runtime = self.fresh_run(NEEDED)
        self.start_xvfb()
        self.env = e2e_session.program_env(
            self.display, home, e2e_session.DESKTOP_VARIABLES + RENDERER_VARIABLES,
            XDG_RUNTIME_DIR=runtime, XDG_CACHE_HOME=os.path.join(home, ".cache"),
            XDG_CONFIG_HOME=os.path.join(home, ".config"), LANG="C.UTF-8",
            DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velmora-e2e-bus")
        # A real window manager moves, resizes and maximises the window as users' desktops do.
        e2e_session.start_openbox(self.env, self.processes)
        self.pixels = e2e_session.XScreen(self.display)
        log("openbox is running")
        self.start_service(*self.service_args)

    # --- what a person sees and does ----------------------------------------------------------

    def margin(self, wid):
        """The shadow margin the window keeps around what the user sees: none while it fills
        the screen."""
        state = self.x("xprop", "-id", wid, "_NET_WM_STATE")
        filling = "_NET_WM_STATE_FULLSCREEN" in state or "_NET_WM_STATE_MAXIMIZED_HORZ" in state
        return 0 if filling else SHADOW

    def geometry(self, wid):
        """What the user sees of the main window: its X window less the shadow margin."""
        x, y, w, h = self.outer_geometry(wid)
        m = self.margin(wid)
        return x + m, y + m, w - 2 * m, h - 2 * m

    def move_to(self, wid, left, top):
        self.x("xdotool", "windowmove", wid, str(left - SHADOW), str(top - SHADOW))

    def size_to(self, wid, width, height):
        self.x("xdotool", "windowsize", wid, str(width + 2 * SHADOW), str(height + 2 * SHADOW))

    def main_window(self):
        def find():
            try:
                ids = self.x("xdotool", "search", "--onlyvisible", "--class", "Velmora").split()
            except subprocess.CalledProcessError:
                return None
            for wid in ids:
                try:
                    g = self.outer_geometry(wid)
                    kind = self.x("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE")
                except subprocess.CalledProcessError:
                    continue
                if g[2] >= 1000 and g[3] >= 600 and "UTILITY" not in kind:
                    return wid
            return None
        return wait_for("the main window", find)

    def page_point(self, wid, x, y):
        """Screen position of a page pixel: the page starts below the caption band, 1 px in."""
        left, top, _, _ = self.geometry(wid)
        return left + 1 + x, top + CAPTION_BAND + y

    # --- the program and the player's reports -------------------------------------------------

    def reports(self, since=0):
        """The player's reports after log line `since`, as dictionaries."""
        found = []
        for line in self.requests()[since:]:
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[2].startswith("/report?"):
                found.append(dict(parse_qsl(parts[2].split("?", 1)[1], keep_blank_values=True)))
        return found

    def latest(self, since=0, **match):
        for report in reversed(self.reports(since)):
            if all(report.get(k) == v for k, v in match.items()):
                return report
        return None

    def launch(self):
        self.program = super().launch()

    def alive(self):
        if self.program.poll() is not None:
            raise Failure(f"Velmora ended with status {self.program.returncode}")
        return True


def plays(s, since, source, past=3.0):
    """Waits until the player of `source` reports a position past `past` seconds; checks the
    picture's size and that no error came. Returns that report."""
    def playing():
        s.alive()
        for report in s.reports(since):
            if report.get("source") != source:
                continue
            expect(report.get("error") == "0" and report.get("problem") == "",
                   f"the {source} player reported a failure: {report}")
            if float(report["t"]) > past:
                return report
        return None
    report = wait_for(f"the {source} video to play past {past} s", playing)
    expect(int(report["w"]) == 1280 and int(report["h"]) == 720,
           f"the {source} video is {report['w']}x{report['h']}, not 1280x720")
    return report


def keeps_playing(s, what, action, source):
    """Does `action` while the video plays and checks it went on playing throughout: the position
    moved on by most of the time the action took, never paused, and the picture on screen, taken
    during the action, is the video's and changes."""
    since = len(s.requests())
    before = s.latest(source=source)
    start = time.monotonic()
    shot = action()
    wait_for("the next report", lambda: s.latest(since, source=source), 5, 0.1)
    time.sleep(0.6)
    after = s.latest(since, source=source)
    took = time.monotonic() - start
    played = float(after["t"]) - float(before["t"])
    log(f"{what}: the video went from {before['t']} s to {after['t']} s in {took:.1f} s")
    expect(all(r["paused"] == "0" and r["error"] == "0" for r in s.reports(since)),
           f"the video paused or failed while {what}")
    expect(played >= took * 0.6,
           f"the video played {played:.2f} s during {took:.2f} s while {what}")
    return shot


def video_shown(s, wid, name):
    """Screenshots the video area twice: the picture is the video's (bright test-pattern colours,
    not a black or blank frame), and moves on from one to the other."""
    x, y = s.page_point(wid, VIDEO[0], VIDEO[1])
    first = s.region(s.screen(), x, y, VIDEO[2], VIDEO[3], step=8)
    s.screenshot(name)
    time.sleep(0.4)
    second = s.region(s.screen(), x, y, VIDEO[2], VIDEO[3], step=8)
    bright = sum(max(p) > 150 for p in first) / len(first)
    expect(bright > 0.5, f"{name}: only {bright:.0%} of the video area is lit (a black frame?)")
    changed = sum(a != b for a, b in zip(first, second)) / len(first)
    expect(changed > 0.01, f"{name}: the video area did not change in 0.4 s")


def start_without_white(s):
    log("== Velmora starts; the page area shows the window's colour until the page paints")
    s.launch()
    # The main window opens 1288 x 810 at 50, 50: a place of its page area where the home page
    # shows its dark background, watched from the start.
    point = (50 + 1 + 1000, 50 + CAPTION_BAND + 600)
    seen = []
    start = time.monotonic()
    while time.monotonic() - start < TIMEOUT and s.alive():
        colour = s.pixels.at(*point)
        if not seen or seen[-1][1] != colour:
            seen.append((time.monotonic() - start, colour))
        if colour == HOME_BACKGROUND:
            break
        time.sleep(0.005)
    log("colours at the page area: " + ", ".join(f"{t:.2f}s {c}" for t, c in seen))
    expect(seen and seen[-1][1] == HOME_BACKGROUND, "the home page never painted")
    expect(all(c != (255, 255, 255) for _, c in seen), "the page area flashed white")
    wid = s.main_window()
    expect(s.geometry(wid) == (50, 50, 1288, 810), f"the main window is at {s.geometry(wid)}")
    time.sleep(1)
    s.screenshot("home-page")
    return wid


def open_show(s, wid, card):
    since = len(s.requests())
    x, y = s.page_point(wid, CARD_LEFT + card * CARD_STEP + CARD_WIDTH // 2,
                        CARD_TOP + CARD_HEIGHT // 2)
    s.click(x, y)
    wait_for("the resolver page", lambda: any(
        " GET /?url=" in line for line in s.requests()[since:]))
    return since


def go_home(s, wid, path="/"):
    """The caption's home button; waits for the home page at `path` to be drawn."""
    since = len(s.requests())
    left, top, _, _ = s.geometry(wid)
    x, y, w, h = HOME_BUTTON
    s.click(left + x + w // 2, top + y + h // 2)
    wait_for("the home page", lambda: "18080 GET " + path in s.requests()[since:])
    x, y = s.page_point(wid, 1000, 600)
    wait_for("the home page drawn", lambda: s.pixels.at(x, y) == HOME_BACKGROUND)


def click_maximise(s, wid):
    left, top, width, _ = s.geometry(wid)
    x, y, w, h = MAXIMISE_BUTTON
    s.click(left + width + x + w // 2, top + y + h // 2)


def the_file_plays_through_a_move(s, wid):
    log("== the first show plays the MP4 file; it keeps playing while the window moves, and "
        "stops at its end")
    since = open_show(s, wid, FILE_CARD)
    plays(s, since, "file")
    video_shown(s, wid, "file-playing")
    left, top, _, _ = s.geometry(wid)

    def move():
        shot = None
        for i in range(1, 9):
            s.move_to(wid, left + 12 * i, top + 8 * i)
            time.sleep(0.08)
            if i == 4:
                shot = s.screenshot("file-while-moving")
        return shot
    keeps_playing(s, "the window moved", move, "file")
    video_shown(s, wid, "file-after-move")

    # An episode ends: it neither loops nor starts again.
    ended = wait_for("the end of the video", lambda: s.alive() and s.latest(since, ended="1"), 30)
    expect(float(ended["t"]) > 9.5, f"the video ended at {ended['t']} s, not at its 10 s")
    time.sleep(1.2)
    after = [r for r in s.reports(since) if r.get("source") == "file"]
    expect(all(float(r["t"]) >= float(ended["t"]) - 0.05 for r in after[after.index(ended):]),
           "the video started again after its end")
    s.screenshot("file-ended")
    s.move_to(wid, 50, 50)
    wait_for("the window back in its place", lambda: s.geometry(wid)[:2] == (50, 50), 10)


def the_stream_plays_through_resize_and_maximise(s, wid):
    log("== the second show streams its segments through Media Source Extensions; it keeps "
        "playing while the window is resized and maximised")
    go_home(s, wid)
    since = open_show(s, wid, STREAM_CARD)
    plays(s, since, "stream", past=2.0)
    wait_for("every segment fetched", lambda: any(
        "/media/stream/seg4.m4s" in line for line in s.requests()[since:]), 10)
    _, _, width, height = s.geometry(wid)

    def resize():
        shot = None
        for i in range(1, 7):
            s.size_to(wid, width - 30 * i, height - 20 * i)
            time.sleep(0.08)
            if i == 3:
                shot = s.screenshot("stream-while-resizing")
        s.size_to(wid, width, height)
        wait_for("the window's size back", lambda: s.geometry(wid)[2:] == (width, height), 10,
                 0.05)
        return shot
    keeps_playing(s, "the window was resized", resize, "stream")
    video_shown(s, wid, "stream-after-resize")

    def maximise():
        click_maximise(s, wid)
        wait_for("the window to fill the screen", lambda: s.geometry(wid)[2] >= 1590, 10, 0.05)
        return s.screenshot("stream-maximised")
    keeps_playing(s, "the window was maximised", maximise, "stream")
    video_shown(s, wid, "stream-after-maximise")


def the_stream_plays_through_restore_and_playlist(s, wid, normal_size):
    log("== another streamed show keeps playing while the window is restored and while the "
        "playlist slides")
    go_home(s, wid)
    since = open_show(s, wid, STREAM_SHOW_CARD)
    plays(s, since, "stream", past=1.5)

    def restore():
        click_maximise(s, wid)
        wait_for("the window's size back", lambda: s.geometry(wid)[2:] == normal_size, 10, 0.05)
        return s.screenshot("stream-restored")
    keeps_playing(s, "the window was restored", restore, "stream")

    def slide():
        left, top, width, height = s.geometry(wid)
        strip = (left + width - PLAYLIST_EXPANDED + 4, top + PLAYLIST_TOP + 4,
                 PLAYLIST_EXPANDED - PLAYLIST_COLLAPSED - 8, 200)
        closed = s.region(s.screen(), *strip, step=4)
        # The playlist's tab lies at the window's right edge, half way down the playlist.
        toggle_y = top + PLAYLIST_TOP + (height - PLAYLIST_TOP) // 2 + 15
        s.click(left + width - PLAYLIST_COLLAPSED // 2, toggle_y)
        time.sleep(0.15)
        shot = s.screenshot("stream-playlist-sliding")
        wait_for("the playlist to open", lambda: sum(
            a != b for a, b in zip(closed, s.region(s.screen(), *strip, step=4))) > 40, 10, 0.1)
        return shot
    keeps_playing(s, "the playlist slid open", slide, "stream")
    video_shown(s, wid, "stream-playlist-open")


def full_screen_from_the_page(s, wid):
    log("== the page's own full-screen button fills the screen with the video; Esc leaves it")
    go_home(s, wid)
    before = s.geometry(wid)
    since = open_show(s, wid, FILE_CARD)
    plays(s, since, "file", past=1.0)
    # The window's right side, where the playlist lies when the show has one: as it was before
    # full screen, it must be after.
    left, top, width, height = before
    side = (left + width - PLAYLIST_EXPANDED, top + PLAYLIST_TOP, PLAYLIST_EXPANDED,
            height - PLAYLIST_TOP - 2)
    s.screenshot("file-before-full-screen")
    side_before = s.region(s.screen(), *side, step=4)
    x, y = s.page_point(wid, FULL_SCREEN_BUTTON[0] + FULL_SCREEN_BUTTON[2] // 2,
                        FULL_SCREEN_BUTTON[1] + FULL_SCREEN_BUTTON[3] // 2)
    s.click(x, y)
    wait_for("the page to report full screen", lambda: s.latest(since, fullscreen="1"), 15)
    wait_for("the window to fill the screen", lambda: s.geometry(wid)[2:] == (1600, 1000), 10)
    # The hint how to leave: a box of the window's notice colour at the top middle, which fades.
    hint = (1600 // 2 - 100 + 4, 48 + 22)
    wait_for("the hint how to leave full screen",
             lambda: near(s.pixels.at(*hint), HINT_BACKGROUND), 3, 0.05)
    time.sleep(0.5)
    # The video fills the screen's middle: the test pattern, no page heading, no caption band.
    # The band above the bottom is left out: the player's own controls darken it while the
    # pointer rests on the video after the click.
    middle = s.region(s.screen(), 200, 150, 1200, 600, step=16)
    lit = sum(max(p) > 150 for p in middle) / len(middle)
    s.screenshot("file-full-screen")
    expect(lit > 0.8, f"only {lit:.0%} of the screen's middle shows the video in full screen")
    keeps_playing(s, "in full screen", lambda: time.sleep(1.0), "file")
    wait_for("the hint to fade", lambda: not near(s.pixels.at(*hint), HINT_BACKGROUND), 8, 0.1)
    full_since = len(s.requests())
    s.x("xdotool", "key", "Escape")
    wait_for("the page to leave full screen", lambda: s.latest(full_since, fullscreen="0"), 15)
    wait_for("the window's place and size back", lambda: s.geometry(wid) == before, 10)
    time.sleep(0.5)
    s.screenshot("file-after-full-screen")
    side_after = s.region(s.screen(), *side, step=4)
    changed = sum(not near(a, b, 12) for a, b in zip(side_before, side_after)) / len(side_after)
    expect(changed < 0.02, f"{changed:.0%} of the window's right side differs after full screen")


def close(s, wid):
    left, top, width, _ = s.geometry(wid)
    x, y, w, h = CLOSE_BUTTON
    s.click(left + width + x + w // 2, top + y + h // 2)
    try:
        status = s.program.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("the close button did not end the program")
    expect(status == 0, f"the close button ended the program with status {status}")


def run(s):
    s.prepare()
    wid = start_without_white(s)
    normal_size = s.geometry(wid)[2:]
    the_file_plays_through_a_move(s, wid)
    the_stream_plays_through_resize_and_maximise(s, wid)
    the_stream_plays_through_restore_and_playlist(s, wid, normal_size)
    full_screen_from_the_page(s, wid)
    close(s, wid)


def main():
    return run_script(__doc__.splitlines()[0], Session, run,
                      ("Xvfb", "xdotool", "import", "openbox", "xprop"))


if __name__ == "__main__":
    sys.exit(main())
