#!/usr/bin/env python3
"""Every program's --help, --version and an unknown option: exit status and which stream.

Usage: command_lines_test.py --version X.Y.Z NAME=PATH...
"""
import os
import subprocess
import sys
import tempfile


def run(path, args, env):
    done = subprocess.run([path] + args, capture_output=True, timeout=30, env=env,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def main():
    version = sys.argv[sys.argv.index("--version") + 1]
    programs = dict(arg.split("=", 1) for arg in sys.argv[1:] if "=" in arg)
    # No display and no network are needed: the answers come before either is touched. A stray
    # start would be caught by the time-out rather than open a window somewhere.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    home = tempfile.mkdtemp(prefix="velmora-cli-")
    env.update(HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache")

    # (program, arguments, status, text on stdout, text on stderr); None: that stream is empty.
    usage = "usage: "
    cases = [
        ("Velmora", ["--help"], 0, "usage: Velmora [--help | --version]", None),
        ("Velmora", ["--version"], 0, "Velmora " + version + "\n", None),
        ("Velmora", ["--bogus"], 64, None, "Velmora: unknown option --bogus\n" + usage),
        ("Velmora", ["-platform", "offscreen", "extra"], 64, None, "unexpected argument extra"),
        ("Vantrel", ["--help"], 0, "usage: Vantrel [--help | --version]", None),
        ("Vantrel", ["--version"], 0, "Vantrel " + version + "\n", None),
        ("velmora-episodes", ["--help"], 0, "usage: velmora-episodes", None),
        ("velmora-episodes", ["--version"], 0, "velmora-episodes " + version + "\n", None),
        # --help wins wherever it stands, as a person asking for it expects.
        ("velmora-episodes", ["--raw", "--help"], 0, "usage: velmora-episodes", None),
        ("velmora-episodes", ["--bogus", "http://x/"], 64, None, "unknown option --bogus"),
        ("velmora-demo-service", ["--help"], 0, "usage: velmora-demo-service", None),
        ("velmora-demo-service", ["--version"], 0, "velmora-demo-service " + version + "\n", None),
        ("velmora-demo-service", ["--bogus"], 64, None, "usage: velmora-demo-service"),
        ("velmora-demo-service", ["--ports", "80"], 64, None, "needs a number"),
    ]
    failures = 0
    ran = 0
    for name, args, status, out, err in cases:
        if name not in programs:
            continue
        ran += 1
        got_status, got_out, got_err = run(programs[name], args, env)
        problems = []
        if got_status != status:
            problems.append("status %d, expected %d" % (got_status, status))
        for stream, expected, got in (("stdout", out, got_out), ("stderr", err, got_err)):
            if expected is None and got:
                problems.append("%s should be empty: %r" % (stream, got[:200]))
            elif expected is not None and expected not in got:
                problems.append("%s lacks %r: %r" % (stream, expected, got[:400]))
        label = " ".join([name] + args)
        if problems:
            failures += 1
            print("FAIL %s: %s" % (label, "; ".join(problems)))
        else:
            print("ok   %s" % label)
    # Nothing may have been written for the answers.
    if os.listdir(home):
        failures += 1
        print("FAIL the answers wrote files: %s" % os.listdir(home))
    print("%d passed, %d failed" % (ran - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
