#!/usr/bin/env python3
"""How the live view answers while clients misbehave.

Starts robosim with --live on a free port and, while the run goes on,
holds against it: idle connections that never send a byte, connections
that send one header line a second and never finish, and event-stream
clients that never read. Each group keeps its number of connections up,
opening a new one whenever the server closes one. Meanwhile a well-behaved
client asks for /api/state twice a second on a fresh connection and the
time to the whole answer is recorded.

Prints the probes' latencies (median, 95th percentile, worst) and what each
group saw, and exits with status 1 when any probe failed or took a second
or more. Wall-clock figures: run it on an idle machine.

    tools/live-load.py                      # 200 idle, 16 slow, 8 non-reading, 20 s
    tools/live-load.py --idle 400 --seconds 30
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start_robosim(args):
    cmd = [args.robosim, args.image, "--live", "0", "--max-time", "3600s", "--quiet"]
    proc = subprocess.Popen(cmd, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        m = re.search(r"live view: http://127\.0\.0\.1:(\d+)/", line)
        if m:
            # Keep reading stderr so that robosim never blocks on a full pipe.
            threading.Thread(target=lambda: proc.stderr.read(), daemon=True).start()
            return proc, int(m.group(1))
    proc.kill()
    sys.exit("robosim did not print its live view's address: " + " ".join(cmd))


class Group:
    """n connections of one kind. Idle and slow ones are opened again when
    the server closes them; stalled readers are never read from, so they
    cannot tell, and stay."""

    def __init__(self, name, n, port, opening, kind):
        self.name, self.n, self.port = name, n, port
        self.opening, self.kind = opening, kind  # what is sent on connecting; "idle", "slow" or "stalled"
        self.opened = self.closed = self.refused = 0
        self.lock = threading.Lock()
        self.stop = threading.Event()

    def run(self):
        for _ in range(self.n):
            threading.Thread(target=self.one, daemon=True).start()

    def count(self, what):
        with self.lock:
            setattr(self, what, getattr(self, what) + 1)

    def one(self):
        while not self.stop.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=5)
            except OSError:
                self.count("refused")
                time.sleep(0.2)
                continue
            self.count("opened")
            try:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # a reader that never reads fills up soon
                if self.opening:
                    s.sendall(self.opening)
                if self.kind == "stalled":
                    self.stop.wait()
                    break
                while not self.stop.is_set():
                    if self.kind == "slow":
                        time.sleep(1.0)
                        s.sendall(b"X-Slow: 1\r\n")
                        continue
                    s.settimeout(1.0)  # idle: nothing is sent, and a close reads as b""
                    try:
                        if s.recv(1) == b"":
                            break
                    except socket.timeout:
                        pass
            except OSError:
                pass
            finally:
                s.close()
                self.count("closed")


def probe(port):
    """Seconds to the whole answer of GET /api/state, or None when it failed."""
    t0 = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.settimeout(5)
            s.sendall(b"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % port)
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return None
    if not data.startswith(b"HTTP/1.1 200"):
        return None
    return time.monotonic() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--robosim", default=os.path.join(ROOT, "build/host/sim/robosim"))
    ap.add_argument("--image", default=os.path.join(ROOT, "build/arm/appimage"))
    ap.add_argument("--idle", type=int, default=200, help="connections that send nothing")
    ap.add_argument("--slow", type=int, default=16, help="connections that send a header line a second")
    ap.add_argument("--stalled", type=int, default=8, help="event clients that never read")
    ap.add_argument("--seconds", type=float, default=20)
    args = ap.parse_args()

    proc, port = start_robosim(args)
    host = b"Host: 127.0.0.1:%d\r\n" % port
    groups = [
        Group("idle", args.idle, port, b"", "idle"),
        Group("slow headers", args.slow, port, b"GET /api/state HTTP/1.1\r\n" + host, "slow"),
        Group("stalled events", args.stalled, port, b"GET /api/events HTTP/1.1\r\n" + host + b"\r\n", "stalled"),
    ]
    try:
        for g in groups:
            g.run()
        time.sleep(2)  # the load in place before the first probe
        times, failed = [], 0
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            t = probe(port)
            if t is None:
                failed += 1
            else:
                times.append(t)
            time.sleep(0.5)
    finally:
        for g in groups:
            g.stop.set()
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()

    for g in groups:
        print(f"{g.name:15} {g.n:4} at once: {g.opened} opened, {g.closed} closed, {g.refused} refused")
    ok = failed == 0 and times and max(times) < 1.0
    if times:
        times.sort()
        p95 = times[min(len(times) - 1, int(len(times) * 0.95))]
        print(f"/api/state      {len(times)} answers, {failed} failed: median {statistics.median(times) * 1000:.1f} ms, "
              f"95% {p95 * 1000:.1f} ms, worst {times[-1] * 1000:.1f} ms")
    else:
        print(f"/api/state      no answer ({failed} failed)")
    print("within a second: " + ("yes" if ok else "NO"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
