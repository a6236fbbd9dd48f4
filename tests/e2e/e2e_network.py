#!/usr/bin/env python3
"""End-to-end scenarios of the loopback build at real network speed under a real window manager:
inside a private network namespace the demo service answers through velmora-net-relay with a
40 ms round trip, chosen paths late, never or cut off, and Velmora runs under Xvfb with openbox
(and, for one pass of the window scenarios, xcompmgr). Each scenario keeps its screenshots.

usage: e2e_network.py --run-dir build/run-loopback --out DIR [--only NAME[,NAME]]
scenarios: relay, show-flow (title after resolver, slow site then Home, dead site), pick-flow
(reset mid-answer then refresh, picks on a slow and a stalled episode page, the history panel
open while a show is recorded), silent-service, windows, windows-composited
"""

import os
import re
import shutil
import subprocess
import sys
import time
from urllib.parse import urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session  # noqa: E402
import e2e_velmora as e2e  # noqa: E402
import netbed  # noqa: E402
from e2e_session import Failure, end_processes, expect, log, wait_for  # noqa: E402
from e2e_velmora import visible  # noqa: E402

RTT_MS = 40
BUSY_TITLE = "正在获取剧集列表… - Velmora"
NOTICE_SIZE = (240, 44)  # the empty-list notice, 60 px above the window's bottom, centred
CONNECTING_NAME = "Velmora 正在连接"
MESSAGE_BOX_NAME = "^信息：$"
MAXIMISE_BUTTON = (-78, 25, 16, 12)  # from the right edge, as the other caption buttons
REQUEST_TIMEOUT = 30  # the request routines' time-out, seconds

# Episode 3 of the Tencent show: its page (the title page of a playlist pick) answers late.
EPISODE3_PATH = "/x/cover/mzc002007demo1/v0003demo.html"
TITLE_DELAY_MS = 3000
# The PPTV show (fourth card): every page of the site answers after 8 s.
SLOW_CARD, SLOW_PREFIX, SLOW_DELAY_MS = 3, "/show/", 8000
SLOW_URL = "http://127.0.0.1:18096/show/aBc3dEfDemo.html"
SLOW_TITLE = "北城旧事_PP视频"
# The Bilibili show (third card, https): its pages are never answered. Its builder reads the
# show's own page only, so one fetch of that page is all a build and a title need.
DEAD_CARD, DEAD_PREFIX = 2, "/bangumi/play/"
DEAD_URL = "https://127.0.0.1:18102/bangumi/play/ss28341"


class NetSession(e2e.Session):
    """The end-to-end session moved into a network namespace, with openbox on its Xvfb."""

    def __init__(self, args, namespace):
        super().__init__(args)
        self.namespace = namespace
        self.network = None
        self.compositor = None

    def start_xvfb(self):
        # Xvfb runs inside the namespace too: an X client there cannot reach the abstract
        # socket of a server outside it.
        super().start_xvfb()
        env = dict(os.environ, DISPLAY=self.display)
        e2e_session.start_openbox(env, self.processes, "openbox to manage the screen", 30,
                                  stderr=open(os.path.join(self.out, "openbox.log"), "w"))
        log("openbox is running")
        # A grey desktop, so the shadow shows in the screenshots.
        if shutil.which("xsetroot"):
            subprocess.run(["xsetroot", "-solid", "#808080"], env=env, check=False)

    def start_compositor(self):
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        self.processes.append(self.compositor)
        # xcompmgr owns the compositing manager selection while it runs.
        wait_for("xcompmgr to composite the screen", lambda: self.compositor.poll() is None and (
            "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")), 10)
        time.sleep(0.5)
        expect(self.compositor.poll() is None, "xcompmgr ended")
        log("xcompmgr is running")

    def stop_compositor(self):
        if self.compositor and self.compositor.poll() is None:
            self.compositor.terminate()
            self.compositor.wait(timeout=10)
        self.compositor = None

    def start_network(self, rules=(), rtt_ms=RTT_MS):
        # Each set reads a log of its own requests (e2e_velmora's steps count from zero); the
        # earlier sets' requests are kept in the output folder.
        if os.path.exists(self.log_path):
            with open(self.log_path, "rb") as f, open(os.path.join(self.out, "requests-earlier.log"),
                                                       "ab") as kept:
                kept.write(f.read())
            os.remove(self.log_path)
        if self.network is None:
            self.network = netbed.Network(self.run_dir, self.log_path, self.out)
        log(self.network.start(rtt_ms, rules))

    def cleanup(self):
        if self.network:
            self.network.stop()
        super().cleanup()

    def requests(self):
        # The service logs its own ports (base 28080); the program knows them as 18080...
        return [re.sub(r"^28(\d\d\d) ", r"18\1 ", line) for line in super().requests()]

    def windows(self):
        """Viewable managed windows (openbox's client list), {id: (left, top, width, height)}
        with the clients' own places, not their frames'."""
        result = {}
        try:
            listed = self.x("xprop", "-root", "_NET_CLIENT_LIST")
        except subprocess.CalledProcessError:
            return result
        for wid in re.findall(r"0x[0-9a-f]+", listed):
            info = self.window_info(wid)
            if info and info[0]:
                result[str(int(wid, 16))] = info[1]
        return result

    def window_info(self, wid):
        """(viewable, (left, top, width, height)) or None when the window is gone."""
        try:
            out = self.x("xwininfo", "-id", str(wid))
        except subprocess.CalledProcessError:
            return None
        values = {key: int(re.search(rf"{key}:\s+(-?\d+)", out).group(1))
                  for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                              "Height")}
        return "IsViewable" in out, (values["Absolute upper-left X"],
                                     values["Absolute upper-left Y"], values["Width"],
                                     values["Height"])

    def window_title(self, wid):
        out = self.x("xprop", "-id", str(wid), "-notype", "_NET_WM_NAME")
        match = re.search(r'= "(.*)"', out)
        return match.group(1) if match else ""

    def wm_state(self, wid):
        return self.x("xprop", "-id", str(wid), "_NET_WM_STATE")

    def visible_window(self, wid):
        """What the user sees of the main window: its X window less the shadow margin, which it
        has only in the normal state."""
        outer = self.window_info(wid)[1]
        state = self.wm_state(wid)
        if "_NET_WM_STATE_FULLSCREEN" in state or "_NET_WM_STATE_MAXIMIZED" in state:
            return outer
        return visible(outer)

    def shadow_shown(self, wid, main):
        """The shadow as the screen shows it around `main`: the main window's X window reaches
        the margin beyond it, and the margin is darker than the desktop further out."""
        x, y, w, h = self.window_info(wid)[1]
        left, top, width, height = main
        if (x, y, w, h) != (left - e2e.SHADOW, top - e2e.SHADOW, width + 2 * e2e.SHADOW,
                            height + 2 * e2e.SHADOW):
            return False
        shot = self.screen()
        middle = top + height // 2
        darker = [(left - 3, middle, left - 25, middle), (left + width + 2, middle,
                                                           left + width + 25, middle),
                  (left + width // 2, top + height + 2, left + width // 2, top + height + 25)]
        return all(sum(self.pixel(shot, ax, ay)) + 60 < sum(self.pixel(shot, bx, by))
                   for ax, ay, bx, by in darker)

    def notice_shown(self, main):
        """The empty-list notice as drawn near the bottom of the main window, or None."""
        left, top, width, height = main
        w, h = NOTICE_SIZE
        x, y = left + (width - w) // 2, top + height - h - 60
        shot = self.screen()
        ground = [self.pixel(shot, x + 6, y + h // 2), self.pixel(shot, x + w - 6, y + 6)]
        border = self.pixel(shot, x, y + h // 2)
        text = sum(min(p) > 200 for p in self.region(shot, x + 40, y + 10, w - 80, h - 20))
        if all(e2e_session.near(p, e2e.HISTORY_BACKGROUND, 4) for p in ground) and \
                e2e_session.near(border, e2e.HISTORY_BORDER, 8) and text > 30:
            return x, y, w, h
        return None


def busy_title_seen(s, wid, within, title=BUSY_TITLE):
    """Watches the main window's title for `within` seconds; True once it is `title` (it names
    the fetch)."""
    end = time.monotonic() + within
    while time.monotonic() < end:
        if s.window_title(wid) == title:
            return True
        time.sleep(0.05)
    return False


def home_card(main, card):
    left, top, _, _ = main
    return (left + 1 + e2e.CARD_LEFT + card * e2e.CARD_STEP + e2e.CARD_WIDTH // 2,
            top + e2e.CAPTION_BAND + e2e.CARD_TOP + e2e.CARD_HEIGHT // 2)


def open_card(s, main, wid, card, picture):
    """Clicks the home page's `card`; returns the click's time and whether the window's title
    named the fetch within 1 s of it."""
    clicked = time.monotonic()
    s.click(*home_card(main, card))
    busy = busy_title_seen(s, wid, 1.0)
    s.screenshot(picture)
    return clicked, busy


def press_home(s, main, program):
    homes = s.count("18080 GET /")
    x, y, w, h = e2e.HOME_BUTTON
    s.click(main[0] + x + w // 2, main[1] + y + h // 2)
    return s.wait_home_page(homes, program)


# --- the show flow ------------------------------------------------------------------------------

def title_after_resolver(s, program, main, results):
    log("== title after resolver: episode 3's own page answers 3 s after its resolver page")
    show_caption = s.caption_title_region(s.screen(), main)
    wid = s.main_window()[0]
    started = time.monotonic()
    try:
        e2e.pick_episode(s, program, main)
    finally:
        s.screenshot("title-after-resolver")
    log(f"episode 3 recorded {time.monotonic() - started:.1f} s after the pick")
    caption = s.caption_title_region(s.screen(), main)
    expect(sum(a != b for a, b in zip(show_caption, caption)) > 40,
           "the caption still shows the show's title after episode 3's title arrived")
    expect(s.window_title(wid) == "Velmora", "the main window's title is not back to Velmora")
    results.append(("title after resolver", "passed"))


def slow_site_home(s, program, main, results):
    log("== a slow site, then Home after 3 s: nothing the user has left changes the screen")
    main = press_home(s, main, program)
    wid = s.main_window()[0]
    history = s.history()
    resolver_before = s.count("18081 GET /?url=" + SLOW_URL)
    clicked, busy = open_card(s, main, wid, SLOW_CARD, "slow-site-fetching")
    time.sleep(max(0.0, 3 - (time.monotonic() - clicked)))
    x, y, w, h = e2e.HOME_BUTTON
    s.click(main[0] + x + w // 2, main[1] + y + h // 2)
    # The build would end 8 s after the click (16 s if the page were fetched a second time for
    # the title); give it time to take over the screen if it were going to.
    wait_for("the slow site's pages to have answered",
             lambda: time.monotonic() - clicked > 2 * SLOW_DELAY_MS / 1000 + 3, 40, 0.5)
    s.screenshot("slow-site-after-home")
    expect(s.count("18081 GET /?url=" + SLOW_URL) == resolver_before,
           "the slow show's resolver page was loaded after the user went home")
    expect(e2e.home_drawn(s.screen(), main), "the home page is no longer on screen")
    expect(s.history() == history, "the history changed for a show the user left")
    expect(s.window_title(wid) == "Velmora",
           f"the main window's title is {s.window_title(wid)!r} after going home")
    expect(busy, f"the window's title was not {BUSY_TITLE!r} within 1 s of the click")
    results.append(("slow site then Home", "passed"))


def dead_site(s, program, main, results):
    log("== a dead site: the notice, the page still plays, within one request time-out")
    main = press_home(s, main, program)
    wid = s.main_window()[0]
    history = s.history()
    windows_before = s.windows()
    clicked, busy = open_card(s, main, wid, DEAD_CARD, "dead-site-fetching")

    def notice():
        if program.poll() is not None:
            raise Failure(f"Velmora ended with status {program.returncode}")
        return s.notice_shown(main)
    wait_for("the notice", notice, REQUEST_TIMEOUT + 30, 0.25)
    waited = time.monotonic() - clicked
    log(f"the notice showed {waited:.1f} s after the click")
    time.sleep(0.3)
    s.screenshot("dead-site-notice")
    resolver = wait_for("the dead show's resolver page",
                        lambda: s.count("18081 GET /?url=" + DEAD_URL) >= 1, 15)
    fetches = s.count("18102 GET " + DEAD_URL[len("https://127.0.0.1:18102"):])
    gone = time.monotonic()
    wait_for("the notice to go", lambda: not s.notice_shown(main), 15, 0.25)
    log(f"the notice stayed {time.monotonic() - gone:.1f} s after it was seen")
    s.screenshot("dead-site-after-notice")
    # The notice and the playlist lie inside the main window: no window of their own.
    new = [g for w, g in s.windows().items() if w not in windows_before]
    expect(resolver, "the resolver page was not requested")
    expect(fetches == 1, f"the dead show's page was requested {fetches} times, not once")
    expect(waited <= REQUEST_TIMEOUT + 12,
           f"the notice came {waited:.0f} s after the click, beyond one request time-out")
    expect(s.history() == history or (s.history() or b"").endswith(history or b""),
           "the history lost entries")
    expect(not new, f"other windows opened: {new}")
    expect(busy, f"the window's title was not {BUSY_TITLE!r} within 1 s of the click")
    results.append(("dead site", f"passed (notice after {waited:.1f} s, 1 page fetch)"))


def show_flow(s, results):
    s.start_network(netbed.rules_args(
        delay={EPISODE3_PATH: TITLE_DELAY_MS, SLOW_PREFIX: SLOW_DELAY_MS},
        stall=[DEAD_PREFIX]))
    s.forget_history()
    program, main = e2e.watch_show(s)
    failures = []
    for name, scenario in (("title after resolver", title_after_resolver),
                           ("slow site then Home", slow_site_home), ("dead site", dead_site)):
        if program.poll() is not None:
            failures.append(f"{name}: Velmora ended with status {program.returncode}")
            break
        try:
            scenario(s, program, main, results)
        except Failure as failure:
            s.screenshot("failure-" + name.replace(" ", "-"))
            failures.append(f"{name}: {failure}")
            results.append((name, f"FAILED: {failure}"))
    if program.poll() is None:
        s.close_program(s.visible_window(s.main_window()[0]), program)
    return failures


# --- picks, retries and the history panel -------------------------------------------------------

TENCENT_PAGES = "http://127.0.0.1:18084/x/cover/mzc002007demo1/v00"
# The Tencent show's episode interface, cut off as each answer starts, until the network is
# started again without the rule.
PLAYSOURCE_PATH = "/get_playsource"
SLOW_EPISODE, STALLED_EPISODE, PLAIN_EPISODE = 3, 4, 5
BUSY_PICK_TITLE = "正在获取本集标题… - Velmora"
HISTORY_BADGE = (46, 58, 78)
SURFACE_SIZE = (1288, 810)


def episode_url(n):
    return f"{TENCENT_PAGES}{n:02d}demo.html"


def episode_title(n):
    return f"{e2e.SHOW_TITLE.split('_')[0]} 第{n}集_腾讯视频"


def surface_of(main):
    """The part of the main window the user sees: the window less its shadow margin."""
    left, top, width, height = main
    margin = max(0, (width - SURFACE_SIZE[0]) // 2)
    return left + margin, top + margin, width - 2 * margin, height - 2 * margin


def playlist_rows_lit(s, surface):
    """Light pixels in each of the expanded playlist's first 13 rows."""
    left, top, width, _ = surface
    shot = s.screen()
    return [sum(min(p) > 150 for p in s.region(
        shot, left + width - e2e.PLAYLIST_EXPANDED + e2e.PLAYLIST_COLLAPSED + 4,
        top + 61 + e2e.PLAYLIST_ITEM_HEIGHT * i + 4, 90, e2e.PLAYLIST_ITEM_HEIGHT - 8))
        for i in range(13)]


def open_playlist(s, surface):
    left, top, width, height = surface
    s.click(left + width - 33 + 16, top + 61 + (height - 65) // 2 - 35 + 50)
    time.sleep(1.0)  # 20 steps of the slide, with room for a loaded machine


def pick_row(s, surface, n):
    """Opens the playlist, picks episode n; returns the time of the click."""
    left, top, width, _ = surface
    open_playlist(s, surface)
    s.click(left + width - e2e.PLAYLIST_EXPANDED + e2e.PLAYLIST_COLLAPSED + 50,
            top + 61 + e2e.PLAYLIST_ITEM_HEIGHT * (n - 1) + e2e.PLAYLIST_ITEM_HEIGHT // 2)
    return time.monotonic()


def history_badges(s, surface):
    """How many history items the open history panel draws (their badges' discs)."""
    left, top, width, _ = surface
    shot = s.screen()
    x = left + width - 395 + e2e.HISTORY_LIST[0] + 5 + 30
    count = 0
    for i in range(4):
        y = top + 61 + e2e.HISTORY_LIST[1] + 5 + i * (e2e.HISTORY_ITEM_HEIGHT + 10) + 14
        if any(all(abs(a - b) <= 8 for a, b in zip(s.pixel(shot, x, y + dy), HISTORY_BADGE))
               for dy in range(-4, 5)):
            count += 1
    return count


def history_lines(s):
    return (s.history() or b"").decode("gbk", "replace").split("\r\n")[:-1]


def retry_after_reset(s, program, surface, wid, results):
    log("== the episode interface cut off: the notice says refresh; F5 brings the list")
    s.click(*home_card(surface, 0))
    wait_for("the show's resolver page", lambda: s.count(
        "18081 GET /?url=" + e2e.SHOW_URL) >= 1)
    wait_for("the build to end", lambda: s.window_title(wid) == "Velmora", 30, 0.25)
    time.sleep(0.5)
    s.screenshot("reset-notice")
    open_playlist(s, surface)
    empty = playlist_rows_lit(s, surface)
    s.screenshot("reset-empty-playlist")
    expect(not any(n > 10 for n in empty), f"the playlist is not empty after the reset: {empty}")
    asked = len([r for r in s.requests() if PLAYSOURCE_PATH in r])
    expect(asked >= 1, "the episode interface was never asked")

    # The site answers again (the episode pages of the picks below slow and stalled).
    s.start_network(netbed.rules_args(
        delay={urlsplit(episode_url(SLOW_EPISODE)).path: TITLE_DELAY_MS},
        stall=[urlsplit(episode_url(STALLED_EPISODE)).path]))
    s.x("xdotool", "windowactivate", "--sync", wid)
    s.key("F5")
    wait_for("the episode interface asked again",
             lambda: len([r for r in s.requests() if PLAYSOURCE_PATH in r]) >= 1, 30)
    wait_for("the list in the playlist",
             lambda: all(n > 10 for n in playlist_rows_lit(s, surface)[:12]), 30, 0.5)
    s.screenshot("reset-list-after-refresh")
    # The playlist stays open from before; close it for the picks.
    open_playlist(s, surface)
    results.append(("reset mid-answer then refresh", f"passed (interface asked {asked} time(s) "
                                                     "before the refresh)"))


def pick_slow_and_stalled(s, program, surface, wid, results):
    log("== picks on a slow and a stalled episode page play at once")
    before = history_lines(s)
    resolver = "18081 GET /?url=" + episode_url(SLOW_EPISODE)
    clicked = pick_row(s, surface, SLOW_EPISODE)
    wait_for("the slow episode's resolver page", lambda: s.count(resolver) >= 1, 10, 0.05)
    played = time.monotonic() - clicked
    # Playing already, while its title is still on its way.
    busy = busy_title_seen(s, wid, 0.5, BUSY_PICK_TITLE)
    recorded_early = episode_title(SLOW_EPISODE) in "".join(history_lines(s))
    s.screenshot("pick-slow-title-pending")
    wait_for("the slow episode recorded under its own title",
             lambda: history_lines(s)[:1] == [episode_title(SLOW_EPISODE) + "----"
                                             + episode_url(SLOW_EPISODE)], 30, 0.25)
    titled = time.monotonic() - clicked
    wait_for("the window's title back", lambda: s.window_title(wid) == "Velmora", 10, 0.25)
    s.screenshot("pick-slow-titled")
    expect(busy, f"the window's title was not {BUSY_PICK_TITLE!r} as the episode started to "
           "play: it did not play before its title came")
    expect(not recorded_early, "the slow episode was recorded before its title came")
    results.append(("pick on a slow episode page",
                    f"passed (plays after {played:.2f} s, title after {titled:.1f} s)"))

    log("== a stalled episode page: plays at once, no title ever, no empty history row")
    before = history_lines(s)
    resolver = "18081 GET /?url=" + episode_url(STALLED_EPISODE)
    clicked = pick_row(s, surface, STALLED_EPISODE)
    wait_for("the stalled episode's resolver page", lambda: s.count(resolver) >= 1, 10, 0.05)
    played = time.monotonic() - clicked
    busy = busy_title_seen(s, wid, 0.5, BUSY_PICK_TITLE)
    s.screenshot("pick-stalled-playing")
    wait_for("the title fetch to give up",
             lambda: s.window_title(wid) == "Velmora", REQUEST_TIMEOUT + 30, 0.5)
    gave_up = time.monotonic() - clicked
    time.sleep(1)
    s.screenshot("pick-stalled-after-time-out")
    after = history_lines(s)
    expect(program.poll() is None, "Velmora ended")
    expect(busy, "the stalled episode did not play while its title was still on its way")
    # The stalled episode's own video ends while its title is still on its way, and the show
    # plays on into the next episode, which is recorded as a pick; the stalled one never is.
    added = [line for line in after if line not in before]
    expect(not any(line.endswith("----" + episode_url(STALLED_EPISODE)) for line in after),
           f"the stalled episode was recorded without its title: {added}")
    expect(all(line.endswith("----" + episode_url(STALLED_EPISODE + 1)) for line in added),
           f"the history changed beyond the episode played on into: {added}")
    expect(not any(line.startswith("----") for line in after), "an empty-title row was written")
    results.append(("pick on a stalled episode page",
                    f"passed (plays after {played:.2f} s, gave up after {gave_up:.0f} s, "
                    f"no row for it; played on into: {len(added)} row(s))"))


def history_panel_follows(s, program, surface, wid, results):
    log("== the history panel open while a show is recorded lists it")
    before = history_lines(s)
    x, y, w, h = e2e.HISTORY_BUTTON
    s.click(surface[0] + surface[2] + x + w // 2, surface[1] + y + h // 2)
    time.sleep(1)
    shown = history_badges(s, surface)
    s.screenshot("history-panel-open")
    expect(shown == min(4, len(before)), f"the open panel draws {shown} items, the file holds "
           f"{len(before)}")
    press_home(s, surface, program)
    s.click(*home_card(surface, 1))
    wait_for("the second show recorded", lambda: len(history_lines(s)) == len(before) + 1, 60,
             0.25)
    wait_for("the panel to list it",
             lambda: history_badges(s, surface) == min(4, len(before) + 1), 10, 0.25)
    s.screenshot("history-panel-after-record")
    results.append(("history panel open while a show is recorded", "passed"))


def pick_flow(s, results):
    s.start_network(netbed.rules_args(drop=[PLAYSOURCE_PATH]))
    s.forget_history()
    program = s.launch()
    main = s.wait_home_page(0, program)
    surface = surface_of(main)
    wid = s.main_window()[0]
    failures = []
    for name, scenario in (("reset mid-answer then refresh", retry_after_reset),
                           ("picks on slow and stalled pages", pick_slow_and_stalled),
                           ("history panel follows the file", history_panel_follows)):
        if program.poll() is not None:
            failures.append(f"{name}: Velmora ended with status {program.returncode}")
            break
        try:
            scenario(s, program, surface, wid, results)
        except Failure as failure:
            s.screenshot("failure-" + name.replace(" ", "-"))
            failures.append(f"{name}: {failure}")
            results.append((name, f"FAILED: {failure}"))
            break
    if program.poll() is None:
        # The caption's buttons lie on the surface, inside the shadow margin.
        s.close_program(surface, program)
    return failures


# --- start-up ---------------------------------------------------------------------------------

def silent_service(s, results):
    log("== a configuration service that never answers: the connecting window, then the box")
    s.start_network(netbed.rules_args(stall=["/web.html"]))
    failures = []
    started = time.monotonic()
    program = s.launch()
    connecting, shown_after = None, None
    while time.monotonic() - started < 3 and program.poll() is None:
        connecting = s.window_named(CONNECTING_NAME)
        if connecting:
            shown_after = time.monotonic() - started
            break
        time.sleep(0.05)
    s.screenshot("silent-service-connecting")
    if shown_after is None:
        failures.append(f"no {CONNECTING_NAME!r} window within 3 s of the start")
    else:
        log(f"the connecting window showed {shown_after:.2f} s after the start")
        if shown_after > 1.5:
            failures.append(f"the connecting window came {shown_after:.2f} s after the start")

    def box():
        if program.poll() is not None:
            raise Failure(f"Velmora ended with status {program.returncode} before the box")
        return s.window_named(MESSAGE_BOX_NAME)
    wid = wait_for("the failure box", box, REQUEST_TIMEOUT + 30, 0.25)
    box_after = time.monotonic() - started
    log(f"the failure box showed {box_after:.1f} s after the start")
    time.sleep(0.5)
    s.screenshot("silent-service-box")
    if s.window_named(CONNECTING_NAME):
        failures.append("the connecting window stayed with the failure box")
    x, y, w, h = s.outer_geometry(wid)
    s.x("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 3))
    s.x("xdotool", "windowactivate", "--sync", wid)
    s.key("Return")
    status = program.wait(timeout=60)
    if not REQUEST_TIMEOUT - 3 <= box_after <= REQUEST_TIMEOUT + 15:
        failures.append(f"the failure box came {box_after:.1f} s after the start, not at the "
                        "time-out")
    if status != 0:
        failures.append(f"the program ended with status {status}")
    name = "silent configuration service"
    results.append((name, (f"passed (window {shown_after:.2f} s, box {box_after:.1f} s, exit 0)"
                           if not failures else "FAILED: " + "; ".join(failures))))
    return [f"{name}: {f}" for f in failures]


# --- window management ------------------------------------------------------------------------

def docked(s, main):
    """The playlist as drawn at the right edge of `main` (the window as the user sees it)."""
    found = s.playlist_window(main)
    if not found:
        return None
    x, y, w, h = found[1]
    right = main[0] + main[2]
    # The strip ends one pixel short of the window's border, as the slide leaves it.
    return found if abs(x + w - (right - 1)) <= 2 and y == main[1] + 61 else None


def window_set(s, results, name):
    log(f"== {name}: edge resize, maximise and full screen keep the side windows in place")
    s.start_network()
    s.forget_history()
    program, main = e2e.watch_show(s)
    wid = s.main_window()[0]
    failures = []

    def check(label, condition, message):
        if not condition:
            s.screenshot(f"{name}-failure-{label}")
            failures.append(f"{label}: {message}")

    check("shadow-at-start", s.shadow_shown(wid, main), "no shadow around the main window")
    # Edge drag: the main window's right edge, 120 px further right, taken 2 px outside what the
    # user sees (the shadow margin is the grip), below the caption band, beside the page.
    left, top, width, height = main
    grab_y = top + 300
    s.x("xdotool", "mousemove", "--sync", str(left + width + 2), str(grab_y))
    time.sleep(0.2)
    s.x("xdotool", "mousedown", "1")
    for step in range(1, 13):
        s.x("xdotool", "mousemove", "--sync", str(left + width + 2 + 10 * step), str(grab_y))
        time.sleep(0.03)
    s.x("xdotool", "mouseup", "1")
    time.sleep(0.8)
    resized = s.visible_window(wid)
    s.screenshot(f"{name}-edge-resized")
    log(f"after the edge drag the main window is {resized}")
    check("edge-resize", resized[2] > width + 60, f"the drag did not widen the window: {resized}")
    check("edge-dock", docked(s, resized),
          f"the playlist is not at the right edge after the edge drag: it is drawn at "
          f"{s.playlist_window(resized)}, the main window at {resized}")
    check("edge-shadow", s.shadow_shown(wid, resized), "the shadow did not follow the resize")

    # Maximise and restore with the caption button.
    s.click_button(resized, MAXIMISE_BUTTON)
    wait_for("the window to maximise", lambda: (
        lambda g: g if g[2] >= 1500 else None)(s.window_info(wid)[1]), 10)
    time.sleep(0.8)
    maximised = s.visible_window(wid)
    s.screenshot(f"{name}-maximised")
    log(f"maximised: {maximised}")
    check("maximise-margin", maximised == s.window_info(wid)[1],
          "the maximised window keeps a shadow margin")
    check("maximise-dock", docked(s, maximised),
          f"the playlist is not at the right edge when maximised: "
          f"{s.playlist_window(maximised)}, main {maximised}")
    s.click_button(maximised, MAXIMISE_BUTTON)
    wait_for("the window to restore", lambda: s.window_info(wid)[1][2] < 1500, 10)
    time.sleep(0.8)
    restored = s.visible_window(wid)
    s.screenshot(f"{name}-restored")
    check("restore-rect", restored == resized, f"restored to {restored}, not {resized}")
    check("restore-dock", docked(s, restored), "the playlist is not at the right edge after "
                                               "the restore")
    check("restore-shadow", s.shadow_shown(wid, restored), "the shadow did not come back")

    # Full screen with F11 and back with Esc, with the history window open.
    s.click_button(restored, e2e.HISTORY_BUTTON)
    wait_for("the history window", lambda: s.history_window(restored), 10)
    s.x("xdotool", "windowactivate", "--sync", wid)
    s.key("F11")
    try:
        wait_for("the full-screen state", lambda: "_NET_WM_STATE_FULLSCREEN" in s.wm_state(wid),
                 10)
    except Failure as failure:
        check("fullscreen-state", False, str(failure))
    time.sleep(0.8)
    full = s.window_info(wid)[1]
    s.screenshot(f"{name}-full-screen")
    log(f"full screen: {full}, state {s.wm_state(wid).strip()}")
    check("fullscreen-rect", full == (0, 0, 1600, 1000), f"full screen is {full}")
    check("fullscreen-playlist", not s.playlist_window(full),
          "the playlist stays drawn in full screen")
    check("fullscreen-history", not s.history_window(full),
          "the history window stays drawn in full screen")
    s.key("Escape")
    try:
        wait_for("the full-screen state to end",
                 lambda: "_NET_WM_STATE_FULLSCREEN" not in s.wm_state(wid), 10)
    except Failure as failure:
        check("leave-state", False, str(failure))
    time.sleep(0.8)
    back = s.visible_window(wid)
    s.screenshot(f"{name}-left-full-screen")
    check("leave-rect", back == restored, f"leaving full screen gave {back}, not {restored}")
    check("leave-dock", docked(s, back), "the playlist is not at the right edge after leaving "
                                         "full screen")
    check("leave-shadow", s.shadow_shown(wid, back), "the shadow did not come back")
    check("leave-history", s.history_window(back), "the history window did not come back")

    if program.poll() is None:
        s.close_program(s.visible_window(wid), program)
    results.append((name, "passed" if not failures else "FAILED: " + "; ".join(failures)))
    return [f"{name}: {f}" for f in failures]


def relay_check(s, results):
    """The bed itself: one http exchange costs two round trips, one https exchange three."""
    s.start_network()
    plain = netbed.exchange_time(18080, "/about")
    tls = netbed.exchange_time(18102, "/bangumi/play/ss28341", tls=True,
                               cafile=os.path.join(s.run_dir, "demo-ca.pem"))
    log(f"through the relay: http GET {plain * 1000:.0f} ms, https GET {tls * 1000:.0f} ms "
        f"at {RTT_MS} ms round trip")
    rtt = RTT_MS / 1000
    expect(2 * rtt <= plain < 2 * rtt + 0.5, f"an http exchange took {plain:.3f} s")
    expect(3 * rtt <= tls < 3 * rtt + 0.5, f"an https exchange took {tls:.3f} s")
    results.append(("relay round trips", f"passed (http {plain * 1000:.0f} ms, "
                                         f"https {tls * 1000:.0f} ms)"))

    # The service's rules, by prefix of the target, over http and https alike.
    s.start_network(netbed.rules_args(delay={"/about": 500, "/bangumi/play/ss": 500},
                                      stall=["/official", "/x/cover/mzc002007demo1/v0002"],
                                      drop=["/x/cover/mzc002007demo1.html"]))
    ca = os.path.join(s.run_dir, "demo-ca.pem")
    cases = [
        # url, max time, expected curl status, least seconds, most seconds
        ("http://127.0.0.1:18080/about", 10, 0, 0.5 + 2 * rtt, 3),
        ("https://127.0.0.1:18102/bangumi/play/ss28341", 10, 0, 0.5 + 3 * rtt, 3),
        ("http://127.0.0.1:18080/", 10, 0, 2 * rtt, 0.5),
        ("http://127.0.0.1:18084/x/cover/mzc002007demo1.html", 10, 52, 2 * rtt, 3),
        ("https://127.0.0.1:18084/x/cover/mzc002007demo1.html", 10, 52, 3 * rtt, 3),
        ("http://127.0.0.1:18080/official", 2, 28, 2, 3),
        ("https://127.0.0.1:18084/x/cover/mzc002007demo1/v0002demo.html", 2, 28, 2, 3),
    ]
    for url, max_time, status, least, most in cases:
        got, took = netbed.fetch(url, max_time, ca)
        expect(got == status and least <= took <= most,
               f"{url}: curl status {got} after {took:.2f} s, not {status} in {least}-{most} s")
    results.append(("service delay, drop and stall rules", "passed"))


SCENARIOS = {
    "relay": relay_check,
    "show-flow": show_flow,
    "pick-flow": pick_flow,
    "silent-service": silent_service,
    "windows": lambda s, r: window_set(s, r, "windows"),
    "windows-composited": None,  # below: needs the compositor around it
}


def run(s, only, results):
    failures = []
    s.prepare()
    for name in ("relay", "show-flow", "pick-flow", "silent-service", "windows",
                 "windows-composited"):
        if only and name not in only:
            continue
        try:
            if name == "windows-composited":
                s.start_compositor()
                try:
                    outcome = window_set(s, results, "windows-composited")
                finally:
                    s.stop_compositor()
            else:
                outcome = SCENARIOS[name](s, results)
            failures += outcome or []
        except Failure as failure:
            s.screenshot(f"failure-{name}")
            failures.append(f"{name}: {failure}")
            results.append((name, f"FAILED: {failure}"))
        # A scenario that failed half-way may leave the program running.
        end_processes([p for p in s.processes
                       if p.args and str(p.args[0]).endswith("/Velmora")], 20)
    return failures


def main():
    args = e2e_session.arguments(__doc__.splitlines()[0], only=True)
    if e2e_session.tools_missing(("Xvfb", "xdotool", "import", "openbox", "xcompmgr", "xprop",
                                  "xwininfo", "ip", "curl")):
        return 1
    for name in ("velmora-net-relay",):
        if not os.path.exists(os.path.join(args.run_dir, name)):
            print(f"{name} is missing from {args.run_dir}", file=sys.stderr)
            return 1
    # A time-out's SIGTERM still runs the clean-up: the namespace and the processes go.
    e2e_session.end_on_sigterm()
    namespace = netbed.Namespace("e2e")
    results, failures = [], []
    session = None
    try:
        namespace.enter()
        session = NetSession(args, namespace)
        failures = run(session, args.only, results)
    except Failure as failure:
        failures.append(str(failure))
    finally:
        if session:
            session.cleanup()
        namespace.close()
    return e2e_session.report(results, failures, args.out)


if __name__ == "__main__":
    sys.exit(main())
