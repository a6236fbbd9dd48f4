"""The network test bed: a private network namespace in which the demo service runs on base port
28080 behind velmora-net-relay, which listens on the ports the loopback build is linked against
(18080-18102) and gives every connection a real round trip. The calling process itself moves into
the namespace, so everything it starts afterwards (Xvfb, the window manager, the program, the X
tools) uses only the namespace's own loopback interface; several beds can run side by side on one
machine. The namespace is deleted on close.

The kernel has no netem queueing discipline, so `tc netem` delay and loss are impossible; the
relay makes the delays, and drops or stalls chosen connections. A rate limit comes from the relay
(--rate) or from `tc qdisc ... tbf`, which works inside the namespace.
"""

import ctypes
import os
import subprocess
import time

from e2e_session import end_processes

CLONE_NEWNET = 0x40000000
LOOPBACK_FIRST, LOOPBACK_LAST = 18080, 18102
SERVICE_BASE = 28080
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        errno = ctypes.get_errno()
        raise OSError(errno, os.strerror(errno))


class Namespace:
    """`ip netns add velmora-<name>-<pid>` with its loopback up; enter() moves this process in."""

    def __init__(self, name):
        self.name = f"velmora-{name}-{os.getpid()}"
        self.home_fd = None
        subprocess.run(["ip", "netns", "add", self.name], check=True)
        try:
            subprocess.run(["ip", "-n", self.name, "link", "set", "lo", "up"], check=True)
        except BaseException:
            subprocess.run(["ip", "netns", "delete", self.name])
            raise

    def enter(self):
        self.home_fd = os.open("/proc/self/ns/net", os.O_RDONLY)
        fd = os.open(f"/run/netns/{self.name}", os.O_RDONLY)
        try:
            _setns(fd)
        finally:
            os.close(fd)

    def rate_limit(self, kbit):
        """A token bucket on the namespace's loopback (both hops through the relay count)."""
        subprocess.run(["tc", "qdisc", "replace", "dev", "lo", "root", "tbf", "rate",
                        f"{kbit}kbit", "burst", "32kbit", "latency", "400ms"], check=True)

    def close(self):
        if self.home_fd is not None:
            _setns(self.home_fd)
            os.close(self.home_fd)
            self.home_fd = None
        subprocess.run(["ip", "netns", "delete", self.name], check=False)


def rules_args(delay=None, stall=(), drop=()):
    """The demo service's options for {prefix: ms} delays and stalled or dropped prefixes."""
    args = []
    for prefix, ms in (delay or {}).items():
        args += ["--delay", f"{prefix}={ms}"]
    for prefix in stall:
        args += ["--stall", prefix]
    for prefix in drop:
        args += ["--drop", prefix]
    return args


class Network:
    """The demo service behind the relay, restarted with other rules as a scenario needs."""

    def __init__(self, run_dir, log_path, out_dir):
        self.run_dir = run_dir
        self.log_path = log_path
        self.out_dir = out_dir
        self.service = None
        self.relay = None

    def start(self, rtt_ms=40, rules=(), relay_args=()):
        self.stop()
        self.service = subprocess.Popen(
            [os.path.join(self.run_dir, "velmora-demo-service"), "--ports", str(SERVICE_BASE),
             "--public-ports", str(LOOPBACK_FIRST), "--log", self.log_path, "--cert-dir", self.run_dir, *rules],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.service.stdout.readline()
        if "listening" not in line:
            raise RuntimeError("the demo service did not start: " + line
                               + self.service.stderr.read())
        relay_log = open(os.path.join(self.out_dir, "relay.log"), "a")
        self.relay = subprocess.Popen(
            [os.path.join(self.run_dir, "velmora-net-relay"), "--listen",
             f"{LOOPBACK_FIRST}-{LOOPBACK_LAST}", "--to", str(SERVICE_BASE), "--rtt",
             str(rtt_ms), "--verbose", *relay_args],
            stdout=subprocess.PIPE, stderr=relay_log, text=True)
        relay_log.close()
        line = self.relay.stdout.readline()
        if "round trip" not in line:
            raise RuntimeError("the relay did not start: " + line)
        return line.strip()

    def stop(self):
        end_processes((self.relay, self.service))
        self.relay = self.service = None


def exchange_time(port, target="/", tls=False, cafile=None):
    """Seconds from connect to the whole answer of one GET through the relay (curl, no reuse)."""
    scheme = "https" if tls else "http"
    cmd = ["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "--max-time", "60",
           f"{scheme}://127.0.0.1:{port}{target}"]
    if cafile:
        cmd[1:1] = ["--cacert", cafile]
    start = time.monotonic()
    result = subprocess.run(cmd, capture_output=True, text=True)
    elapsed = time.monotonic() - start
    return float(result.stdout) if result.returncode == 0 and result.stdout else elapsed


def fetch(url, max_time=60, cafile=None):
    """(curl's exit status, seconds) of one GET: 0 answered, 52 closed without an answer,
    28 no answer within max_time."""
    cmd = ["curl", "-s", "-o", "/dev/null", "--max-time", str(max_time), url]
    if cafile:
        cmd[1:1] = ["--cacert", cafile]
    start = time.monotonic()
    status = subprocess.run(cmd).returncode
    return status, time.monotonic() - start
