#!/usr/bin/env python3
"""Start-up time and peak memory of Vantrel's version page, beside a minimal Qt WebEngine program
and Debian's chromium showing a comparable local page, all in one run on one private X server.

Time: from starting the program until the page's text is on the screen (the screen is polled).
Memory: RSS and PSS summed over the program's whole process tree, sampled every 100 ms; the
peak of the sums is reported. Prints medians and the ratios Vantrel / minimal and
Vantrel / chromium.

Usage: startup_memory.py BUILD_DIR [--runs N]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "version_like.html")
# Where the page's heading and first rows land with the window's content at 50,50.
TEXT_REGION = "560x140+60+60"


def start_x_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def tree(root):
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
            parents[int(entry)] = int(text[text.rfind(")") + 2:].split()[1])
        except (OSError, ValueError, IndexError):
            pass
    found = [root]
    for pid in found:
        found.extend(p for p, parent in parents.items() if parent == pid)
    return found


def memory_kb(pids):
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


def text_shown(env):
    """True once dark text pixels appear in the page region."""
    shot = subprocess.run(["import", "-window", "root", "-crop", TEXT_REGION, "+repage",
                           "-depth", "8", "gray:-"], env=env, capture_output=True)
    dark = sum(1 for b in shot.stdout if b < 110)
    return dark > 200


def measure(name, command, env, settle=3.0, timeout=60.0):
    peak = [0, 0]
    done = threading.Event()
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)

    def sample():
        while not done.is_set():
            rss, pss = memory_kb(tree(process.pid))
            peak[0] = max(peak[0], rss)
            peak[1] = max(peak[1], pss)
            time.sleep(0.1)

    sampler = threading.Thread(target=sample)
    sampler.start()
    loaded = None
    while time.monotonic() - started < timeout:
        if text_shown(env):
            loaded = time.monotonic() - started
            break
        time.sleep(0.02)
    time.sleep(settle)  # peak memory also counts what follows the first paint
    done.set()
    sampler.join()
    for pid in reversed(tree(process.pid)):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    process.wait()
    return {"name": name, "seconds": loaded, "rss_mb": peak[0] / 1024, "pss_mb": peak[1] / 1024}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    run_dir = os.path.join(os.path.abspath(args.build_dir), "run")
    vantrel = os.path.join(run_dir, "Vantrel")
    minimal = os.path.join(os.path.abspath(args.build_dir), "bench", "browser",
                           "velmora_bench_minimal_webengine")
    if shutil.which("chromium") is None:
        subprocess.run(["apt-get", "install", "-y", "chromium"], check=True)
    for path in (vantrel, minimal):
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: build the targets Vantrel, transfer and "
                     "velmora_bench_minimal_webengine first")

    server, display = start_x_server()
    env = dict(os.environ, DISPLAY=display,
               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velmora-bench-bus")
    root = os.getuid() == 0
    results = {"Vantrel": [], "minimal Qt WebEngine": [], "chromium --app": []}
    try:
        for _ in range(args.runs):
            results["Vantrel"].append(measure("Vantrel", [vantrel], env))
            minimal_env = dict(env)
            if root:
                minimal_env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
            results["minimal Qt WebEngine"].append(
                measure("minimal Qt WebEngine", [minimal, PAGE], minimal_env))
            with tempfile.TemporaryDirectory() as profile:
                command = ["chromium", "--app=file://" + PAGE, "--window-position=50,50",
                           "--window-size=640,480", "--user-data-dir=" + profile,
                           "--no-first-run", "--no-default-browser-check",
                           "--disable-background-networking", "--disable-component-update",
                           "--password-store=basic"]
                if root:
                    command.append("--no-sandbox")
                results["chromium --app"].append(measure("chromium --app", command, env))
    finally:
        server.terminate()
        server.wait()

    medians = {}
    print(f"{'program':24} {'load s':>8} {'peak RSS MB':>12} {'peak PSS MB':>12}   (median of {args.runs})")
    for name, runs in results.items():
        times = [r["seconds"] for r in runs if r["seconds"] is not None]
        medians[name] = {
            "seconds": statistics.median(times) if times else float("nan"),
            "rss_mb": statistics.median(r["rss_mb"] for r in runs),
            "pss_mb": statistics.median(r["pss_mb"] for r in runs),
        }
        m = medians[name]
        print(f"{name:24} {m['seconds']:8.2f} {m['rss_mb']:12.0f} {m['pss_mb']:12.0f}"
              + ("" if len(times) == len(runs) else f"   ({len(runs) - len(times)} never loaded)"))
    v = medians["Vantrel"]
    for other, target in (("minimal Qt WebEngine", "<= 1.1"), ("chromium --app", "<= 0.8")):
        o = medians[other]
        print(f"Vantrel / {other}: time {v['seconds'] / o['seconds']:.2f}, "
              f"PSS {v['pss_mb'] / o['pss_mb']:.2f}, RSS {v['rss_mb'] / o['rss_mb']:.2f}"
              f"   (target {target} in time and PSS)")


if __name__ == "__main__":
    main()
