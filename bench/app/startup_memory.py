#!/usr/bin/env python3
"""Start-up time and peak memory of Velmora beside Debian's chromium opening the same home page.

Both run under one Xvfb against one demo service, in the same run, alternately, each from a
fresh profile (Velmora: a fresh copy of the loopback run directory, so its engine cache is empty;
chromium: a fresh --user-data-dir). Measured for each start:

  time  from starting the process until the demo service's request log shows the home page
  RSS   peak over the run of the summed resident set of every process of its session
  PSS   the same for the proportional set size (shared pages divided among their users), which
        does not count a library shared by several processes of the tree several times

Printed: the median of each over the runs, and Velmora / chromium ratios.

usage: startup_memory.py --run-dir build/run-loopback [--runs 5] [--settle 5] [--chromium PATH]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HOME_PAGE = "http://127.0.0.1:18080/"
HOME_LINE = "18080 GET /"


def session_processes(sid):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the command name: state, ppid, pgrp, session, ...
        if int(fields[3]) == sid:
            pids.append(int(entry))
    return pids


def memory_kib(pid):
    """(RSS, PSS) of one process in KiB; zeros when it is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            values = {}
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in ("Rss:", "Pss:"):
                    values[parts[0]] = int(parts[1])
        return values.get("Rss:", 0), values.get("Pss:", 0)
    except OSError:
        return 0, 0


def tree_memory(sid):
    rss = pss = 0
    for pid in session_processes(sid):
        r, p = memory_kib(pid)
        rss += r
        pss += p
    return rss, pss


def end_session(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    # Helpers that outlived their parent still belong to the session.
    end = time.monotonic() + 10
    while session_processes(process.pid) and time.monotonic() < end:
        for pid in session_processes(process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)


class Bench:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="velmora-bench-")
        self.log_path = os.path.join(self.tmp, "requests.log")
        self.processes = []

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1600x1000x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            sys.exit("Xvfb did not start")
        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=":" + number, HOME=home, QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)

    def start_service(self):
        service = subprocess.Popen(
            [os.path.join(self.args.run_dir, "velmora-demo-service"), "--log", self.log_path,
             "--cert-dir", self.args.run_dir], stdout=subprocess.PIPE, text=True)
        self.processes.append(service)
        if "listening" not in service.stdout.readline():
            sys.exit("the demo service did not start (are ports 18080-18102 free?)")

    def home_requests(self):
        try:
            with open(self.log_path) as f:
                return sum(1 for line in f if line.rstrip("\n") == HOME_LINE)
        except FileNotFoundError:
            return 0

    def measure(self, command, cwd):
        before = self.home_requests()
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        peak_rss = peak_pss = 0
        loaded = None
        deadline = start + 120
        try:
            while True:
                now = time.monotonic()
                if loaded is None and self.home_requests() > before:
                    loaded = now - start
                rss, pss = tree_memory(process.pid)
                peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
                if loaded is not None and now - start > loaded + self.args.settle:
                    break
                if now > deadline or process.poll() is not None:
                    break
                time.sleep(0.05)
        finally:
            end_session(process)
        if loaded is None:
            sys.exit(f"{command[0]} did not load the home page")
        return loaded, peak_rss, peak_pss

    def velmora(self, run):
        run_dir = os.path.join(self.tmp, f"velmora-{run}")
        shutil.copytree(self.args.run_dir, run_dir, symlinks=True,
                        ignore=shutil.ignore_patterns("userdata", "cef_Anthology.pak"))
        result = self.measure([os.path.join(run_dir, "Velmora")], run_dir)
        shutil.rmtree(run_dir, ignore_errors=True)
        return result

    def chromium(self, run):
        profile = os.path.join(self.tmp, f"chromium-{run}")
        result = self.measure([self.args.chromium, "--app=" + HOME_PAGE, "--no-sandbox",
                               "--user-data-dir=" + profile], self.tmp)
        shutil.rmtree(profile, ignore_errors=True)
        return result

    def cleanup(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--run-dir", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--settle", type=float, default=5.0,
                        help="seconds of memory sampling after the home page has loaded")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args()
    args.run_dir = os.path.abspath(args.run_dir)
    if not shutil.which(args.chromium):
        sys.exit("chromium is missing: apt-get install chromium")

    bench = Bench(args)
    results = {"Velmora": [], "chromium --app": []}
    try:
        bench.start_xvfb()
        bench.start_service()
        for run in range(args.runs):
            # Alternating, so a slow phase of the machine hits both alike.
            results["Velmora"].append(bench.velmora(run))
            results["chromium --app"].append(bench.chromium(run))
            print(f"run {run + 1}: Velmora {results['Velmora'][-1][0]:.2f} s, "
                  f"chromium {results['chromium --app'][-1][0]:.2f} s", flush=True)
    finally:
        bench.cleanup()

    medians = {}
    print(f"\n{'':16}{'time (s)':>10}{'peak RSS (MiB)':>16}{'peak PSS (MiB)':>16}")
    for name, values in results.items():
        time_s = statistics.median(v[0] for v in values)
        rss = statistics.median(v[1] for v in values) / 1024
        pss = statistics.median(v[2] for v in values) / 1024
        medians[name] = (time_s, rss, pss)
        print(f"{name:16}{time_s:>10.2f}{rss:>16.1f}{pss:>16.1f}")
    v, c = medians["Velmora"], medians["chromium --app"]
    print(f"{'ratio':16}{v[0] / c[0]:>9.2f}x{v[1] / c[1]:>15.2f}x{v[2] / c[2]:>15.2f}x")
    print(f"\nmedians of {args.runs} runs each; ratio = Velmora / chromium --app")


if __name__ == "__main__":
    main()
