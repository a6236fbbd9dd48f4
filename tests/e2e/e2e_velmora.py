#!/usr/bin/env python3
"""End-to-end test of the loopback build: under its own Xvfb it starts the demo service and
Velmora from a copy of the loopback run directory, then uses the program as a person would,
through the pointer and the keyboard only (xdotool at screen positions), and checks what the
person would see happen: the demo service's request log, the history file and the screen.

The playlist, the history panel and the notices lie inside the main window, so they are found on
the screen, not among the window system's windows; the main window's X window is larger than
what the user sees by its shadow margin.

A screenshot of every step is kept in the output directory.

usage: e2e_velmora.py --run-dir build/run-loopback --out DIR
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session  # noqa: E402
from e2e_session import (TIMEOUT, Failure, expect, log, near, pixel, run_script,  # noqa: E402
                         wait_for)

# The main window's place and size when it opens, and its caption band's buttons.
CAPTION_BAND = 60
# The margin around what the user sees, where the window draws its shadow (none while maximised
# or full screen).
SHADOW = 10
HISTORY_BUTTON = (-228, 21, 20, 20)  # left from the right edge, top, width, height
CLOSE_BUTTON = (-40, 23, 14, 14)
TITLE_LABEL_TOP, TITLE_LABEL_HEIGHT, TITLE_LABEL_WIDTH = 15, 32, 500
PLAYLIST_COLLAPSED, PLAYLIST_EXPANDED = 32, 132
PLAYLIST_ITEM_HEIGHT = 28
PLAYLIST_LIST_BACKGROUND = (19, 23, 30)  # the open list's ground over the dark player page
HISTORY_SIZE = (350, 463)
HISTORY_BACKGROUND, HISTORY_BORDER = (27, 32, 43), (46, 58, 78)
HISTORY_LIST = (15, 88)
HISTORY_ITEM_HEIGHT, HISTORY_SPACING = 60, 5

# The demo's home page: the first card (a Tencent show) and where its poster is drawn.
CARD_LEFT, CARD_TOP, CARD_STEP, CARD_WIDTH, CARD_HEIGHT = 40, 120, 250, 220, 300
SHOW_URL = "http://127.0.0.1:18084/x/cover/mzc002007demo1.html"
SHOW_TITLE = "山海长歌_腾讯视频"
EPISODE3_URL = "http://127.0.0.1:18084/x/cover/mzc002007demo1/v0003demo.html"
EPISODE3_TITLE = "山海长歌 第3集_腾讯视频"
# A show whose page and title come over https, trusted through the run directory's demo CA.
TLS_SHOW_CARD = 2
TLS_SHOW_URL = "https://127.0.0.1:18102/bangumi/play/ss28341"
TLS_SHOW_TITLE = "纸鸢物语_番剧_哔哩哔哩"
HOME_BUTTON = (144, 19, 60, 24)  # from the left edge
RESOLVER = "http://127.0.0.1:18081/?url="
STOP_MESSAGE = "本版本已停止使用，请到官网下载新版本"
OFFICIAL_SITE = "http://127.0.0.1:18080/official"
# What the run directory must hold.
NEEDED = ("Velmora", "Vantrel", "libtransfer.so", "velmora-demo-service", "demo-ca.pem")


def visible(outer, margin=SHADOW):
    """What the user sees of a window whose own rectangle is `outer`."""
    x, y, w, h = outer
    return x + margin, y + margin, w - 2 * margin, h - 2 * margin


def playlist_on_screen(shot, main):
    """The playlist as drawn in the main window `main` (what the user sees of it): (left, top,
    width, height) of its strip, or None when neither its tab nor its open list is drawn.

    Open, its list is a column of its own ground reaching the window's right border, which is
    drawn over its last pixel; closed, only the tab shows, found by the light vertical caption at
    its middle."""
    left, top, width, height = main
    strip_top, strip_height = top + 61, height - 65
    tab_top = strip_top + int((height - 65) / 2 - 35)
    # The open list, below the tab's rows (its twelve items end above them).
    row = tab_top + 100 + 8
    run = [x for x in range(left + width - 160, left + width)
           if near(pixel(shot, x, row), PLAYLIST_LIST_BACKGROUND, 3)]
    if len(run) >= 90 and run[-1] - run[0] + 1 == len(run):
        strip_left = run[0] - PLAYLIST_COLLAPSED
        return strip_left, strip_top, run[-1] + 2 - strip_left, strip_height
    light = [x for y in range(tab_top + 8, tab_top + 92, 2)
             for x in range(left + width - 160, left + width) if min(pixel(shot, x, y)) > 150]
    if len(light) < 15:
        return None
    centre = (min(light) + max(light) + 1) / 2
    strip_left = round(centre - PLAYLIST_COLLAPSED / 2)
    return strip_left, strip_top, PLAYLIST_COLLAPSED, strip_height


def history_on_screen(shot, main):
    """The history panel's rectangle when it is drawn in its place in `main`, else None."""
    left, top, width, _ = main
    x, y = left + width - 395, top + 61
    w, h = HISTORY_SIZE
    inside = [(x + w // 2, y + 20), (x + 20, y + h - 10), (x + w - 20, y + h // 2)]
    border = [(x, y + h // 2), (x + w - 1, y + h // 2), (x + w // 2, y + h - 1)]
    if all(near(pixel(shot, *p), HISTORY_BACKGROUND, 4) for p in inside) and \
            all(near(pixel(shot, *p), HISTORY_BORDER, 8) for p in border):
        return x, y, w, h
    return None


def home_drawn(shot, main):
    """The demo's home page is drawn in `main` (what the user sees of the main window): the
    first two posters are blue and orange near their top left corners (their names are drawn in
    the middle). The pair tells it from the player page, whose animation has blue in the same
    place."""
    left, top, _, _ = main
    blue = (left + 1 + CARD_LEFT + 20, top + CAPTION_BAND + CARD_TOP + 20)
    r, g, b = pixel(shot, *blue)
    r2, g2, b2 = pixel(shot, blue[0] + CARD_STEP, blue[1])
    return b > r + 60 and r2 > b2 + 100 and r2 > g2 + 40


class Session(e2e_session.Session):
    def __init__(self, args):
        super().__init__(args)
        self.opened_path = os.path.join(self.tmp, "opened-addresses.log")

    # --- set-up -------------------------------------------------------------------------------

    def prepare(self):
        home, runtime = self.fresh_run(NEEDED)
        path, opener = self.stand_in_opener()
        self.start_xvfb()
        self.env = e2e_session.program_env(self.display, home, XDG_RUNTIME_DIR=runtime,
                                           PATH=path, BROWSER=opener, LANG="C.UTF-8")

    def stand_in_opener(self):
        """The program opens the service's official site in the desktop's web browser; a
        stand-in xdg-open records the address instead of starting a browser. Returns the PATH
        that finds it first, and the stand-in."""
        bin_dir = os.path.join(self.tmp, "bin")
        os.makedirs(bin_dir)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_path}"\n')
        os.chmod(opener, 0o755)
        return bin_dir + os.pathsep + os.environ.get("PATH", ""), opener

    def forget_history(self):
        """Removes the history file: the next start begins with an empty history."""
        try:
            os.remove(os.path.join(self.run_dir, "cef_Anthology.pak"))
        except FileNotFoundError:
            pass

    # --- what a person sees and does ----------------------------------------------------------

    def key(self, name):
        self.x("xdotool", "key", name)

    def windows(self):
        """Visible top-level windows as {id: (left, top, width, height)}."""
        result = {}
        try:
            ids = self.x("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name",
                         "").split()
        except subprocess.CalledProcessError:
            return result
        root = re.search(r"Window id: (\d+)", self.x("xwininfo", "-root", "-int")).group(1)
        for wid in ids:
            if wid == root:
                continue
            try:
                result[wid] = self.outer_geometry(wid)
            except subprocess.CalledProcessError:
                continue  # gone meanwhile
        return result

    def is_tool_window(self, wid):
        try:
            kind = self.x("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE")
        except subprocess.CalledProcessError:
            return True  # gone meanwhile
        return "_NET_WM_WINDOW_TYPE_UTILITY" in kind

    def window_named(self, name):
        try:
            ids = self.x("xdotool", "search", "--onlyvisible", "--name", name).split()
        except subprocess.CalledProcessError:
            return None
        return ids[0] if ids else None

    # --- the program ----------------------------------------------------------------------------

    def count(self, line):
        return self.requests().count(line)

    def main_window(self):
        """Waits for the main window; returns its id and what the user sees of it (left, top,
        width, height): its X window less the shadow margin."""
        def find():
            for wid, g in self.windows().items():
                if g[2] >= 1000 and g[3] >= 600 and not self.is_tool_window(wid):
                    return wid, visible(g)
            return None
        return wait_for("the main window", find)

    def wait_home_page(self, homes_before, program):
        """Waits for the home page to be requested and drawn; returns the main window geometry."""
        wid, geometry = self.main_window()
        left, top, width, height = geometry
        log(f"main window at {left},{top} size {width}x{height}")

        def requested():
            if program.poll() is not None:
                raise Failure(f"Velmora ended early with status {program.returncode}")
            return self.count("18080 GET /") > homes_before
        wait_for("the browser to request the home page", requested)

        # Drawn, not only requested.
        wait_for("the home page to be drawn", lambda: home_drawn(self.screen(), geometry),
                 interval=0.5)
        return geometry

    def playlist_window(self, main, shot=None):
        """The playlist's strip as drawn 61 px below the main window's top at its right edge:
        ("playlist", (left, top, width, height)), or None."""
        found = playlist_on_screen(shot or self.screen(), main)
        return ("playlist", found) if found else None

    def history_window(self, main, shot=None):
        found = history_on_screen(shot or self.screen(), main)
        return ("history", found) if found else None

    def caption_title_region(self, shot, main):
        left, top, width, _ = main
        return self.region(shot, left + width // 3, top + TITLE_LABEL_TOP, TITLE_LABEL_WIDTH,
                           TITLE_LABEL_HEIGHT)

    def click_button(self, main, button):
        left, top, width, _ = main
        dx, dy, w, h = button
        self.click(left + width + dx + w // 2, top + dy + h // 2)

    def close_program(self, main, program):
        self.click_button(main, CLOSE_BUTTON)
        try:
            status = program.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the close button did not end the program")
        if status != 0:
            raise Failure(f"the close button ended the program with status {status}")
        wait_for("the engine's processes to end", lambda: not self.engine_processes(), 30)


def gbk(text):
    return text.encode("gbk")


def watch_show(s):
    log("== the home page shows; a show opens in the same window, through the resolver")
    program = s.launch()
    main = s.wait_home_page(0, program)
    left, top, width, height = main
    expect((width, height) == (1288, 810), f"the main window is {width}x{height}, not 1288x810")
    s.screenshot("home-page")
    before = s.screen()
    windows_before = s.windows()

    card = (left + 1 + CARD_LEFT + CARD_WIDTH // 2, top + CAPTION_BAND + CARD_TOP + CARD_HEIGHT // 2)
    s.click(*card)
    wait_for("the resolver address of the show", lambda: s.count(
        "18081 GET /?url=" + SHOW_URL) == 1)
    entry = gbk(SHOW_TITLE + "----" + SHOW_URL + "\r\n")
    wait_for("the history file to record the show", lambda: s.history() == entry)
    # The title label is white text on the caption band, which was empty before.
    wait_for("the show's title in the caption band", lambda: sum(
        a != b for a, b in zip(s.caption_title_region(before, main),
                               s.caption_title_region(s.screen(), main))) > 40, interval=0.5)
    playlist = wait_for("the playlist", lambda: s.playlist_window(main))
    x, _, w, _ = playlist[1]
    expect(w == PLAYLIST_COLLAPSED, f"the playlist opened {w} wide, not collapsed")
    # Its tab at the window's right edge, as drawn (the collapsed strip ends one pixel short).
    expect(abs(x - (left + width - 33)) <= 2,
           f"the playlist's tab is drawn at {x}, not at the main window's right edge "
           f"({left + width - 33})")
    for wid, geometry in s.windows().items():
        if wid not in windows_before:
            raise Failure(f"a new window opened at {geometry}")
    expect(program.poll() is None, "Velmora ended")
    time.sleep(1)  # let the player page's animation run a little for the picture
    s.screenshot("show-playing")
    return program, main


def pick_episode(s, program, main):
    log("== the playlist expands, lists the show's episodes, and plays episode 3")
    _, (x, y, w, h) = s.playlist_window(main)
    s.click(x + w // 2, y + int(h / 2 - 35) + 50)
    seen = []

    def expanded():
        found = s.playlist_window(main)
        seen[:] = [found]
        return found if found and found[1][2] == PLAYLIST_EXPANDED else None
    try:
        _, (x, y, w, h) = wait_for("the playlist to expand", expanded, 30)
    except Failure as failure:
        raise Failure(f"{failure}; the playlist is drawn at {seen}")
    # Open, it lies flush against the main window's right edge, as docking puts it.
    expect(x + w in (main[0] + main[2] - 1, main[0] + main[2]),
           f"the expanded playlist ends at {x + w}, not at the main window's right edge "
           f"{main[0] + main[2]}")
    time.sleep(0.3)
    shot = s.screen()
    s.screenshot("playlist-expanded")
    # The show's twelve episodes write light text into twelve rows; the row below stays empty.
    lit = [sum(min(p) > 150 for p in s.region(shot, x + PLAYLIST_COLLAPSED + 4,
                                              y + PLAYLIST_ITEM_HEIGHT * i + 4, 90,
                                              PLAYLIST_ITEM_HEIGHT - 8)) for i in range(13)]
    log(f"light pixels per playlist row: {lit}")
    expect(all(n > 10 for n in lit[:12]) and lit[12] == 0,
           "the playlist does not show the show's twelve episodes")

    s.click(x + 32 + 50, y + PLAYLIST_ITEM_HEIGHT * 2 + PLAYLIST_ITEM_HEIGHT // 2)
    wait_for("the resolver address of episode 3",
             lambda: s.count("18081 GET /?url=" + EPISODE3_URL) == 1)
    def collapsed():
        # Until the slide has ended the tab is drawn further left.
        found = s.playlist_window(main)
        seen[:] = [found]
        return found and found[1][2] == PLAYLIST_COLLAPSED and \
            abs(found[1][0] + found[1][2] - (main[0] + main[2] - 1)) <= 2
    try:
        wait_for("the playlist to collapse", collapsed, 30)
    except Failure as failure:
        raise Failure(f"{failure}; the playlist is drawn at {seen}")
    x, y, w, h = s.playlist_window(main)[1]
    expect(abs(x + w - (main[0] + main[2] - 1)) <= 2,
           f"the collapsed playlist ends at {x + w}, not at the main window's right edge "
           f"{main[0] + main[2]}")
    expected = gbk(EPISODE3_TITLE + "----" + EPISODE3_URL + "\r\n" + SHOW_TITLE + "----"
                   + SHOW_URL + "\r\n")
    wait_for("episode 3 at the head of the history", lambda: s.history() == expected)
    time.sleep(1)
    s.screenshot("episode-3-playing")


def replay_from_history(s, main, item, url, name):
    left, top, width, _ = main
    s.click_button(main, HISTORY_BUTTON)
    _, (x, y, w, h) = wait_for("the history window", lambda: s.history_window(main))
    time.sleep(0.3)
    s.screenshot(f"history-window-{name}")
    before = s.count("18081 GET /?url=" + url)
    item_top = y + HISTORY_LIST[1] + HISTORY_SPACING + (item - 1) * (
        HISTORY_ITEM_HEIGHT + 2 * HISTORY_SPACING)
    s.click(x + HISTORY_LIST[0] + 160, item_top + HISTORY_ITEM_HEIGHT // 2)
    wait_for(f"the replay of history item {item}",
             lambda: s.count("18081 GET /?url=" + url) == before + 1)
    wait_for("the history window to close after the replay", lambda: not s.history_window(main))
    time.sleep(1)
    s.screenshot(f"replayed-{name}")


def tls_show(s, main, program):
    log("== the home button returns home; a show served over https plays and is recorded")
    left, top, _, _ = main
    homes = s.count("18080 GET /")
    x, y, w, h = HOME_BUTTON
    s.click(left + x + w // 2, top + y + h // 2)
    s.wait_home_page(homes, program)
    history = s.history()
    s.click(left + 1 + CARD_LEFT + TLS_SHOW_CARD * CARD_STEP + CARD_WIDTH // 2,
            top + CAPTION_BAND + CARD_TOP + CARD_HEIGHT // 2)
    wait_for("the resolver address of the https show",
             lambda: s.count("18081 GET /?url=" + TLS_SHOW_URL) == 1)
    # The title can only come from the page fetched over https with the demo CA.
    entry = gbk(TLS_SHOW_TITLE + "----" + TLS_SHOW_URL + "\r\n")
    wait_for("the https show at the head of the history", lambda: s.history() == entry + history)
    time.sleep(1)
    s.screenshot("https-show-playing")


def stopped_version(s, name):
    vantrel_seen = []
    opened_before = open(s.opened_path).read().splitlines() if os.path.exists(
        s.opened_path) else []
    homes_before = s.count("18080 GET /")
    program = s.launch()

    def box():
        vantrel_seen.extend(s.engine_processes())
        if program.poll() is not None:
            raise Failure(f"Velmora ended with status {program.returncode} before showing a message")
        return s.window_named("^信息：$")
    wid = wait_for("the message box", box)
    x, y, w, h = s.outer_geometry(wid)
    log(f"message box at {x},{y} size {w}x{h}")
    time.sleep(0.5)
    s.screenshot(name)
    text = s.region(s.screen(), x, y, w, h // 2)
    # The box's default button is OK; Return closes it with the pointer resting on the box.
    s.x("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 3))
    s.x("xdotool", "windowfocus", "--sync", wid)
    s.key("Return")

    def ended():
        vantrel_seen.extend(s.engine_processes())
        return program.poll() is not None
    wait_for("the program to end after the message", ended)
    expect(program.returncode == 0, f"the stopped program ended with status {program.returncode}")
    expect(not vantrel_seen, "the engine was started (a Vantrel process ran)")
    expect(s.count("18080 GET /") == homes_before, "the home page was requested")
    expect(s.history() is not None, "the history file disappeared")
    opened = wait_for("the official site to be opened", lambda: (
        lambda lines: lines[len(opened_before):] if len(lines) > len(opened_before) else None)(
        open(s.opened_path).read().splitlines() if os.path.exists(s.opened_path) else []), 30)
    expect(opened == [OFFICIAL_SITE], f"opened {opened}, not the official site")
    return text


def run(s):
    s.prepare()
    s.start_service()

    program, main = watch_show(s)
    pick_episode(s, program, main)
    replay_from_history(s, main, 2, SHOW_URL, "show")
    # A replay of a recorded entry records nothing new.
    expect(s.history() == gbk(EPISODE3_TITLE + "----" + EPISODE3_URL + "\r\n" + SHOW_TITLE
                              + "----" + SHOW_URL + "\r\n"), "the replay changed the history")
    log("== the close button ends the program; after a restart the history is still there")
    s.close_program(main, program)
    homes = s.count("18080 GET /")
    program = s.launch()
    main = s.wait_home_page(homes, program)
    s.screenshot("restarted")
    replay_from_history(s, main, 1, EPISODE3_URL, "after-restart")
    tls_show(s, main, program)
    s.close_program(main, program)

    log("== the stopped version shows the service's message and ends without the engine")
    s.start_service("--stop", STOP_MESSAGE)
    stop_text = stopped_version(s, "stopped-version")
    log("== an unreachable service gives the connection message and ends the same way")
    s.stop_service()
    failure_text = stopped_version(s, "service-unreachable")
    # The service's own message, not the connection message, is what the stopped version shows.
    expect(stop_text != failure_text, "the stopped version showed the connection message")


def main():
    return run_script(__doc__.splitlines()[0], Session, run)


if __name__ == "__main__":
    sys.exit(main())
