#!/usr/bin/env python3
"""End-to-end test of continuing a show in the loopback build: under its own Xvfb with openbox it
starts the demo service with its /plays-on home page (one iQIYI show of three 4-second episodes)
and Velmora, and watches the show as a person would, through the pointer and the keyboard.

An episode that plays to its end (here in full screen) brings the notice "即将播放下一集" with its
countdown; when it runs out the next episode plays and is recorded in the history. "取消" keeps
the episode that ended. A replay from the history opens the episode with the playlist built, the episodes already
seen marked and the replayed one highlighted; "下一集" plays the next one from the playlist's
button and from the keyboard. After the last episode no notice comes.

What happened is read from the demo service's request log (the resolver's requests and the
player's reports), the history file and the screen. A screenshot of every step is kept.

usage: e2e_plays_on.py --run-dir build/run-loopback --out DIR
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_video  # noqa: E402
from e2e_session import expect, log, near, pixel, region, run_script, wait_for  # noqa: E402
from e2e_velmora import (HISTORY_ITEM_HEIGHT, HISTORY_LIST, HISTORY_SPACING,  # noqa: E402
                         PLAYLIST_COLLAPSED, PLAYLIST_EXPANDED, PLAYLIST_ITEM_HEIGHT,
                         history_on_screen, playlist_on_screen)

SHOW_URL = "http://127.0.0.1:18082/v_demo3.html"
SHOW_TITLE = "片刻之间_爱奇艺"
EPISODES = [(f"http://127.0.0.1:18082/v_demo3e{n:02d}.html", f"片刻之间 第{n}集_爱奇艺")
            for n in (1, 2, 3)]
RESOLVER = "18081 GET /?url="
CARD = (40 + 110, 120 + 150)  # the home page's one card, page pixels
HISTORY_BUTTON = (-228, 21, 20, 20)  # from its right edge
# The notice: 300 x 48, centred, 60 px above the foot of what the user sees; "取消" at its right.
NOTICE_SIZE, NOTICE_ABOVE_FOOT = (300, 48), 60
NOTICE_BACKGROUND = (0x1b, 0x20, 0x2b)
CANCEL = (300 - 8 - 28, 24)  # the middle of "取消" inside the notice
# The playlist's rows: light text, a dimmer one for an episode already seen with a green tick at
# the row's right end, and the current episode on the selection's ground.
TICK = (0x5f, 0xa8, 0x7a)
SELECTED = (0x2e, 0x3a, 0x4e)
NEXT_HEIGHT = 28  # "下一集" at the list's foot

COUNTDOWN = 5  # seconds
SCREEN = (1600, 1000)


class PlaysOnSession(e2e_video.Session):
    def __init__(self, args):
        super().__init__(args)
        self.service_args = ["--home", "http://127.0.0.1:18080/plays-on"]

    def requested(self, url, since=0):
        """Log indices after `since` where the resolver was asked for page `url`."""
        return [i for i, line in enumerate(self.requests()) if i >= since
                and line.endswith(RESOLVER + url)]


def history_lines(*entries):
    return b"".join((title + "----" + url + "\r\n").encode("gbk") for url, title in entries)


# --- what the user sees --------------------------------------------------------------------------


def notice_at(s, wid):
    left, top, width, height = s.geometry(wid)
    w, h = NOTICE_SIZE
    return left + (width - w) // 2, top + height - h - NOTICE_ABOVE_FOOT


def notice_shown(s, wid, shot=None):
    x, y = notice_at(s, wid)
    shot = shot or s.screen()
    # The notice's ground at its left and right ends and below "取消": nothing else in the
    # player page is that colour there.
    points = [(x + 4, y + 24), (x + 150, y + 4), (x + 150, y + 44),
              (x + NOTICE_SIZE[0] - 4, y + 24)]
    return all(near(pixel(shot, *p), NOTICE_BACKGROUND, 4) for p in points)


def notice_text(s, wid):
    x, y = notice_at(s, wid)
    return region(s.screen(), x + 10, y + 12, 210, 24)


def playlist(s, wid, shot=None):
    return playlist_on_screen(shot or s.screen(), s.geometry(wid))


def open_playlist(s, wid):
    """Opens the playlist from its tab; returns its strip (left, top, width, height)."""
    left, top, width, height = s.geometry(wid)
    strip = wait_for("the playlist's tab", lambda: playlist(s, wid))
    if strip[2] != PLAYLIST_EXPANDED:
        x, y, w, h = strip
        s.click(x + w // 2, y + int(h / 2 - 35) + 50)
    clicked = time.monotonic()
    strip = wait_for("the playlist to open", lambda: (
        lambda found: found if found and found[2] == PLAYLIST_EXPANDED else None)(
        playlist(s, wid)), 30)
    log(f"the playlist opened {time.monotonic() - clicked:.1f} s after the click")
    time.sleep(0.4)
    return strip


def wait_collapsed(s, wid):
    main = s.geometry(wid)
    wait_for("the playlist to close", lambda: (
        lambda found: found and found[2] == PLAYLIST_COLLAPSED and
        abs(found[0] + found[2] - (main[0] + main[2] - 1)) <= 2)(playlist(s, wid)), 30)


def rows(s, strip, count=3):
    """What each of the first `count` rows of the open list shows: (lightest text, ticked,
    selected)."""
    shot = s.screen()
    x, y, _, _ = strip
    found = []
    for i in range(count):
        top = y + PLAYLIST_ITEM_HEIGHT * i
        text = region(shot, x + PLAYLIST_COLLAPSED + 6, top + 6, 64, PLAYLIST_ITEM_HEIGHT - 12)
        end = region(shot, x + PLAYLIST_EXPANDED - 20, top + 6, 16, PLAYLIST_ITEM_HEIGHT - 12)
        ground = region(shot, x + PLAYLIST_COLLAPSED + 2, top + 2, 4, PLAYLIST_ITEM_HEIGHT - 4)
        found.append((max(min(p) for p in text),
                      sum(near(p, TICK, 24) for p in end) >= 4,
                      sum(near(p, SELECTED, 6) for p in ground) > len(ground) // 2))
    return found


def expect_rows(s, strip, watched, current, name):
    seen = rows(s, strip)
    log(f"{name}: playlist rows (lightest text, ticked, selected) {seen}")
    for i, (light, ticked, selected) in enumerate(seen):
        expect(ticked == watched[i],
               f"{name}: episode {i + 1} is {'' if ticked else 'not '}marked as seen")
        expect(selected == (i == current),
               f"{name}: episode {i + 1} is {'' if selected else 'not '}highlighted")
        if not selected:
            # Seen: a dimmer label; not seen: the list's light text.
            expect((light < 190) == watched[i] and light > 100,
                   f"{name}: episode {i + 1}'s label is drawn at {light}")


def comes_at_once(s, wid, n, control, named, since, pressed, no_notice):
    """Episode `n`, asked for with `control` (`named` in the messages) at `pressed`, is requested
    well before a countdown would have run out; then no notice shows and the playlist closes."""
    wait_for(f"episode {n} from {control}", lambda: s.requested(EPISODES[n - 1][0], since), 5,
             0.1)
    took = time.monotonic() - pressed
    log(f"episode {n} was requested {took:.1f} s after {named}")
    expect(took < COUNTDOWN - 2, f"episode {n} came {took:.1f} s after {named}")
    wait_for(no_notice, lambda: not notice_shown(s, wid), 3, 0.1)
    wait_collapsed(s, wid)


def ended_report(s, since):
    return s.latest(since, source="file", ended="1")


# --- the scenario --------------------------------------------------------------------------------


def start(s):
    log("== Velmora starts on the /plays-on home page")
    s.launch()
    wid = s.main_window()
    x, y = s.page_point(wid, 1000, 600)
    wait_for("the home page drawn", lambda: s.alive() and s.pixels.at(x, y) == (16, 16, 20))
    time.sleep(0.5)
    s.screenshot("home-page")
    return wid


def open_show(s, wid):
    log("== the show opens; its playlist lists three episodes, none seen")
    since = len(s.requests())
    s.click(*s.page_point(wid, *CARD))
    wait_for("the show through the resolver", lambda: s.requested(SHOW_URL, since))
    wait_for("the show in the history",
             lambda: s.history() == history_lines((SHOW_URL, SHOW_TITLE)))
    strip = open_playlist(s, wid)
    s.screenshot("show-playlist")
    expect_rows(s, strip, [False] * 3, None, "the show's page")
    # The show's own page is no episode of the list: its video ends without a notice.
    wait_for("the show page's video to end", lambda: s.alive() and ended_report(s, since), 30)
    time.sleep(1.5)
    expect(not notice_shown(s, wid), "a notice followed the show's own page")
    return strip


def plays_on(s, wid, strip):
    log("== episode 1 from the playlist plays to its end in full screen; the notice counts down "
        "over the video, then episode 2 plays in the window and is recorded")
    since = len(s.requests())
    x, y, _, _ = strip
    s.click(x + PLAYLIST_COLLAPSED + 40, y + PLAYLIST_ITEM_HEIGHT // 2)
    wait_for("episode 1 through the resolver", lambda: s.requested(EPISODES[0][0], since))
    wait_collapsed(s, wid)
    wait_for("episode 1 in the history", lambda: s.history() == history_lines(
        EPISODES[0], (SHOW_URL, SHOW_TITLE)))
    e2e_video.plays(s, since, "file", past=1.0)
    before = s.geometry(wid)
    # Watched in full screen, from the page's own button.
    bx, by, bw, bh = e2e_video.FULL_SCREEN_BUTTON
    s.click(*s.page_point(wid, bx + bw // 2, by + bh // 2))
    wait_for("the page in full screen", lambda: s.latest(since, fullscreen="1"), 15)
    wait_for("the window to fill the screen", lambda: s.geometry(wid)[2:] == SCREEN, 10)
    wait_for("episode 1's video to end", lambda: s.alive() and ended_report(s, since), 30)
    wait_for("the notice", lambda: notice_shown(s, wid), 3, 0.1)
    appeared = time.monotonic()
    expect(s.geometry(wid)[2:] == SCREEN, "the window left full screen when the video ended")
    s.screenshot("notice-in-full-screen")
    first = notice_text(s, wid)
    time.sleep(1.2)
    expect(notice_shown(s, wid), "the notice went before its countdown ran out")
    expect(first != notice_text(s, wid), "the notice's countdown did not move on")
    s.screenshot("notice-counting-down")
    expect(not s.requested(EPISODES[1][0]), "episode 2 came before the countdown ran out")
    wait_for("episode 2 through the resolver", lambda: s.requested(EPISODES[1][0], since), 15)
    took = time.monotonic() - appeared
    log(f"episode 2 was requested {took:.1f} s after the notice appeared")
    expect(COUNTDOWN - 1 <= took <= COUNTDOWN + 3,
           f"episode 2 came {took:.1f} s after the notice, not after its {COUNTDOWN} s")
    # A new page leaves full screen: the window comes back as it was.
    wait_for("the window's place and size back", lambda: s.geometry(wid) == before, 15)
    wait_for("the notice to go", lambda: not notice_shown(s, wid), 5, 0.1)
    wait_for("episode 2 in the history", lambda: s.history() == history_lines(
        EPISODES[1], EPISODES[0], (SHOW_URL, SHOW_TITLE)))
    e2e_video.plays(s, s.requested(EPISODES[1][0], since)[0], "file", past=1.0)
    s.screenshot("episode-2-playing")


def cancel_keeps_the_episode(s, wid):
    log("== episode 2 ends; \"取消\" keeps it: no episode 3")
    since = s.requested(EPISODES[1][0])[-1]
    wait_for("episode 2's video to end", lambda: s.alive() and ended_report(s, since), 30)
    wait_for("the notice", lambda: notice_shown(s, wid), 3, 0.1)
    x, y = notice_at(s, wid)
    s.click(x + CANCEL[0], y + CANCEL[1])
    wait_for("the notice to go", lambda: not notice_shown(s, wid), 3, 0.1)
    s.screenshot("cancelled")
    time.sleep(COUNTDOWN + 2)
    expect(not s.requested(EPISODES[2][0]), "episode 3 played after 取消")
    expect(not any(RESOLVER in line for line in s.requests()[since + 1:]),
           "another page was loaded after 取消")
    s.alive()
    s.screenshot("still-episode-2")


def replay_with_marks(s, wid):
    log("== a replay of episode 1 from the history opens it with the seen episodes marked and "
        "episode 1 highlighted")
    e2e_video.go_home(s, wid, "/plays-on")
    main = s.geometry(wid)
    left, top, width, _ = main
    dx, dy, w, h = HISTORY_BUTTON
    s.click(left + width + dx + w // 2, top + dy + h // 2)
    x, y, _, _ = wait_for("the history panel", lambda: history_on_screen(s.screen(), main))
    time.sleep(0.3)
    s.screenshot("history-panel")
    since = len(s.requests())
    # The newest first: episode 2, episode 1, the show.
    item_top = y + HISTORY_LIST[1] + HISTORY_SPACING + (HISTORY_ITEM_HEIGHT + 2 * HISTORY_SPACING)
    s.click(x + HISTORY_LIST[0] + 160, item_top + HISTORY_ITEM_HEIGHT // 2)
    wait_for("episode 1 replayed", lambda: s.requested(EPISODES[0][0], since))
    wait_for("the history panel to close", lambda: not history_on_screen(s.screen(), main))
    strip = open_playlist(s, wid)
    s.screenshot("replay-marks")
    expect_rows(s, strip, [True, True, False], 0, "the replay of episode 1")
    return since


def next_by_button_and_key(s, wid, strip, replayed):
    log("== \"下一集\" during the countdown plays episode 2 at once, and only once; Ctrl+Right "
        "plays episode 3")
    # Episode 1 ends: the button is pressed while the notice counts down.
    wait_for("the replayed episode's video to end", lambda: s.alive() and ended_report(
        s, replayed), 30)
    wait_for("the notice", lambda: notice_shown(s, wid), 3, 0.1)
    appeared = time.monotonic()
    x, y, w, h = strip
    since = len(s.requests())
    pressed = time.monotonic()
    s.click(x + PLAYLIST_COLLAPSED + 50, y + h - NEXT_HEIGHT // 2)
    comes_at_once(s, wid, 2, "下一集", "the button", since, pressed, "the notice to go")
    # Recorded already: the history stays as it is.
    expect(s.history() == history_lines(EPISODES[1], EPISODES[0], (SHOW_URL, SHOW_TITLE)),
           "下一集 to an episode already seen changed the history")
    strip = open_playlist(s, wid)
    s.screenshot("after-next-button")
    expect_rows(s, strip, [True, True, False], 1, "after 下一集")
    time.sleep(max(0.0, appeared + COUNTDOWN + 1.5 - time.monotonic()))
    expect(len(s.requested(EPISODES[1][0], since)) == 1 and not s.requested(EPISODES[2][0]),
           "the countdown that 下一集 ended went on to play an episode")
    # The list is open and holds the keys; episode 2's own countdown may be running by now.
    since = len(s.requests())
    pressed = time.monotonic()
    s.x("xdotool", "key", "ctrl+Right")
    comes_at_once(s, wid, 3, "Ctrl+Right", "the key", since, pressed, "no notice")
    wait_for("episode 3 in the history", lambda: s.history() == history_lines(
        EPISODES[2], EPISODES[1], EPISODES[0], (SHOW_URL, SHOW_TITLE)))
    s.screenshot("episode-3-playing")
    return s.requested(EPISODES[2][0], since)[0]


def nothing_after_the_last(s, wid, since):
    log("== the last episode ends without a notice; 下一集 has nothing to play")
    wait_for("episode 3's video to end", lambda: s.alive() and ended_report(s, since), 30)
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        expect(not notice_shown(s, wid), "a notice followed the last episode")
        time.sleep(0.2)
    s.screenshot("last-episode-ended")
    strip = open_playlist(s, wid)
    expect_rows(s, strip, [True, True, True], 2, "after the last episode")
    s.x("xdotool", "key", "n")
    time.sleep(2)
    expect(not any(RESOLVER in line for line in s.requests()[since + 1:]),
           "a page was loaded after the last episode")
    s.screenshot("nothing-after-the-last")


def run(s):
    s.prepare()
    wid = start(s)
    strip = open_show(s, wid)
    plays_on(s, wid, strip)
    cancel_keeps_the_episode(s, wid)
    replayed = replay_with_marks(s, wid)
    strip = playlist(s, wid)
    since = next_by_button_and_key(s, wid, strip, replayed)
    nothing_after_the_last(s, wid, since)
    e2e_video.close(s, wid)


def main():
    return run_script(__doc__.splitlines()[0], PlaysOnSession, run,
                      ("Xvfb", "xdotool", "import", "openbox", "xprop"))


if __name__ == "__main__":
    sys.exit(main())
