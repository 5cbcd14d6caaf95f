"""robosim.Sim: one run of a robot image in the simulator, driven from Python.

robosim runs headless with its live view's HTTP API on a free port, paused
at time 0; every call here is a request on that API. Time is the run's
virtual time: run_for, run_until and expect_log move it forward and pause
it again, so what a test sees does not depend on the machine's speed. Each
waiting call has two bounds: a virtual-time timeout (how long the robot may
take) and a wall-clock one (how long the test may wait for robosim)."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from . import png

# The longest virtual time one call may wait for, and the longest wall time.
MOST_VIRTUAL_SECONDS = 3600.0
MOST_WALL_SECONDS = 3600.0
# How far run_until and expect_log move time between two looks.
DEFAULT_POLL = 0.02
# How far run_for moves time between two reads of the trace (the simulator
# keeps a bounded window of trace lines for us).
TRACE_STRETCH = 0.1


class SimError(Exception):
    """robosim refused, ended unexpectedly or did not answer."""


class SimTimeout(AssertionError):
    """What was waited for did not come within the virtual (or wall) time."""


def find_robosim():
    """$ROBOSIM, else the SDK's build next to this package, else robosim on PATH."""
    if os.environ.get("ROBOSIM"):
        return os.environ["ROBOSIM"]
    sdk = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    built = os.path.join(sdk, "build", "host", "sim", "robosim")
    if os.access(built, os.X_OK):
        return built
    found = shutil.which("robosim")
    if not found:
        raise SimError("no robosim: set ROBOSIM, or build it in the SDK with `make sim`")
    return found


def _bounded(value, most, what):
    if value is None or not (0 <= float(value) <= most):
        raise ValueError("%s is a number of seconds from 0 to %g, not %r" % (what, most, value))
    return float(value)


class Sim:
    """with Sim("build/app", world="w.json", args=["--battery", "30000"]) as sim: ...

    card: the card's folder (default: a fresh one in the run's folder).
    workdir: where the run keeps its card, robosim's output and, with
    record=True, its recording run.rec (default: a temporary folder,
    removed at close unless keep=True).
    wall_timeout: the default wall-clock bound of every waiting call."""

    def __init__(self, image, world=None, card=None, args=(), robosim=None, workdir=None, record=False,
                 wall_timeout=60.0, keep=False):
        self.image = os.fspath(image)
        self.wall_timeout = _bounded(wall_timeout, MOST_WALL_SECONDS, "wall_timeout")
        self._own_dir = workdir is None
        self.workdir = tempfile.mkdtemp(prefix="robosim-") if workdir is None else os.fspath(workdir)
        os.makedirs(self.workdir, exist_ok=True)
        self.keep = keep
        self.card = os.fspath(card) if card else os.path.join(self.workdir, "card")
        self.recording = os.path.join(self.workdir, "run.rec") if record else None
        self.stderr_path = os.path.join(self.workdir, "robosim.err")
        self.command = [robosim or find_robosim(), self.image, "--card", self.card]
        if world:
            self.command += ["--world", os.fspath(world)]
        if self.recording:
            self.command += ["--record", self.recording]
        self.command += [str(a) for a in args]
        # Ours last: the run waits for us, as fast as it can go.
        self.command += ["--live", "0", "--live-paused", "--speed", "0"]
        self._proc = None
        self._url = None
        self._events = []    # trace events read so far
        self._next = 0       # the next trace line to ask for
        self.trace_lost = 0  # times the simulator had dropped lines we had not read
        self.status = None   # robosim's exit status once closed
        self.update_golden = False  # expect_screen writes golden files instead

    # ---- Starting and ending ---------------------------------------------------

    def start(self):
        self._stderr = open(self.stderr_path, "w+b")
        self._proc = subprocess.Popen(self.command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=self._stderr)
        deadline = time.monotonic() + min(self.wall_timeout, 30)
        while self._url is None:
            for line in self.stderr().splitlines():
                if line.startswith("live view: "):
                    self._url = line[len("live view: "):].strip().rstrip("/")
            if self._url:
                break
            if self._proc.poll() is not None:
                raise SimError("robosim ended (status %d) before it served its API: %s\n%s" %
                               (self._proc.returncode, " ".join(self.command), self.stderr().strip()))
            if time.monotonic() > deadline:
                self.close()
                raise SimError("robosim did not name its address in time: " + " ".join(self.command))
            time.sleep(0.01)
        return self

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
        return False

    def stderr(self):
        """What robosim has printed on standard error so far."""
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        """Ends robosim (the run is stopped where it is; a recording is
        completed) and answers its exit status."""
        self.stop()
        if self._own_dir and not self.keep:
            shutil.rmtree(self.workdir, ignore_errors=True)
        return self.status

    def stop(self):
        """Ends robosim but keeps the run's folder; answers its exit status."""
        if self._proc is None:
            return self.status
        if self._proc.poll() is None:
            self._read_trace()
            self._proc.send_signal(signal.SIGTERM)
            try:
                self._proc.wait(timeout=min(self.wall_timeout, 30))
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        self.status = self._proc.returncode
        self._proc = None
        self._stderr.close()
        return self.status

    # ---- Requests ----------------------------------------------------------------

    def _request(self, method, path, body=None, raw=False):
        if self._url is None:
            raise SimError("the simulator is not running (use `with Sim(...) as sim` or start())")
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self._url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"} if data else {})
        try:
            with urllib.request.urlopen(req, timeout=min(self.wall_timeout, 30)) as r:
                payload = r.read()
        except urllib.error.HTTPError as e:
            text = e.read().decode("utf-8", "replace")
            try:
                text = json.loads(text).get("error", text)
            except ValueError:
                pass
            raise SimError("%s %s: %d %s" % (method, path, e.code, text)) from None
        except (urllib.error.URLError, ConnectionError, TimeoutError) as e:
            gone = self._proc is not None and self._proc.poll() is not None
            raise SimError("%s %s: %s%s" % (method, path, e,
                                            "; robosim has ended:\n" + self.stderr() if gone else "")) from None
        return payload if raw else json.loads(payload)

    def state(self):
        """The run's state: time, motors, light, keys, frames, warnings, ..."""
        return self._request("GET", "/api/state")

    @property
    def time(self):
        """Virtual time in seconds."""
        return self.state()["time"]

    def ended(self):
        return self.state()["state"] == "ended"

    def _wall_deadline(self, wall_timeout):
        return time.monotonic() + _bounded(self.wall_timeout if wall_timeout is None else wall_timeout,
                                           MOST_WALL_SECONDS, "wall_timeout")

    def _wait_stopped(self, deadline, what):
        """Polls until the run is paused or ended; pauses it when the wall
        clock runs out."""
        pause = 0.0005
        while True:
            s = self.state()
            if s["state"] != "running":
                self._read_trace()
                return s
            if time.monotonic() > deadline:
                self._request("POST", "/api/pause")
                self._read_trace()
                raise SimTimeout("%s: the wall-clock timeout ran out at virtual time %.3f s" % (what, s["time"]))
            time.sleep(pause)
            pause = min(pause * 2, 0.01)

    def _run_to(self, t, deadline, what):
        s = self._request("POST", "/api/run", {"until": t})
        if s["state"] == "ended":
            return s
        return self._wait_stopped(deadline, what)

    # ---- Time ----------------------------------------------------------------------

    def run_for(self, seconds, wall_timeout=None):
        """Runs `seconds` of virtual time (less when the run ends first)."""
        __tracebackhide__ = True  # a failure points at the test's line
        seconds = _bounded(seconds, MOST_VIRTUAL_SECONDS, "run_for")
        deadline = self._wall_deadline(wall_timeout)
        s = self.state()
        end = s["time"] + seconds
        while s["state"] != "ended" and s["time"] < end - 1e-9:
            s = self._run_to(min(end, s["time"] + TRACE_STRETCH), deadline, "run_for(%g)" % seconds)
        return s

    def run_until(self, condition, timeout=10.0, wall_timeout=None, poll=DEFAULT_POLL):
        """Runs until `condition` holds: a text (shown by the remote's last
        frame) or a function of this Sim. Looks every `poll` seconds of
        virtual time; raises SimTimeout when `timeout` seconds of virtual time
        pass (or the run ends) first. Answers the virtual time."""
        __tracebackhide__ = True  # a failure points at the test's line
        timeout = _bounded(timeout, MOST_VIRTUAL_SECONDS, "timeout")
        poll = _bounded(poll, MOST_VIRTUAL_SECONDS, "poll") or DEFAULT_POLL
        if isinstance(condition, str):
            text = condition
            what = "remote text %r" % text
            holds = lambda sim: text in sim.remote_text()
        elif callable(condition):
            what = getattr(condition, "__name__", "the condition")
            holds = condition
        else:
            raise TypeError("run_until wants a text or a function of the Sim")
        deadline = self._wall_deadline(wall_timeout)
        s = self.state()
        end = s["time"] + timeout
        while True:
            if holds(self):
                return s["time"]
            if s["state"] == "ended":
                raise SimTimeout("%s: never came; the run ended at %.3f s (%s)" % (what, s["time"], s["message"]))
            if s["time"] >= end - 1e-9:
                raise SimTimeout("%s: not within %g s of virtual time (now %.3f s; the remote shows %r)" %
                                 (what, timeout, s["time"], self.remote_text()))
            s = self._run_to(min(end, s["time"] + poll), deadline, what)

    def wait_end(self, timeout=10.0, wall_timeout=None):
        """Runs until the image ends; answers its exit status."""
        __tracebackhide__ = True  # a failure points at the test's line
        self.run_until(lambda sim: sim.ended(), timeout, wall_timeout, poll=TRACE_STRETCH)
        return self.state()["status"]

    def pause(self):
        return self._request("POST", "/api/pause")

    def resume(self):
        """Lets the run go on by itself (as fast as it can) until pause()."""
        return self._request("POST", "/api/resume")

    def step(self, frames=1, wall_timeout=None):
        """Runs until `frames` more camera frames have been handed to the
        per-frame routine, then pauses."""
        before = self.state()["pauses"]
        s = self._request("POST", "/api/step", {"frames": int(frames)})
        deadline = self._wall_deadline(wall_timeout)
        while s["state"] == "running" or (s["state"] == "paused" and s["pauses"] == before):
            if time.monotonic() > deadline:
                raise SimTimeout("step(%d): the wall-clock timeout ran out" % frames)
            time.sleep(0.001)
            s = self.state()
        self._read_trace()
        return s

    def seek(self, t, wall_timeout=None):
        """Goes to virtual time t (back or forth) when this robosim keeps a
        history of the run."""
        t = _bounded(t, MOST_VIRTUAL_SECONDS * 1000, "seek")
        try:
            self._request("POST", "/api/seek", {"t": t})
        except SimError as e:
            if ": 404 " in str(e):
                raise SimError("seek: this robosim cannot go back in time (it has no POST /api/seek)") from None
            raise
        s = self._wait_stopped(self._wall_deadline(wall_timeout), "seek(%g)" % t)
        # What the trace had after t is no longer the run's; from here it comes anew.
        self._events = [e for e in self._events if e["t"] <= s["time"]]
        return s

    # ---- Inputs ----------------------------------------------------------------------

    def _keys(self, field, mask, hold=None):
        body = {field: int(mask)}
        if hold is not None:
            body["hold"] = float(hold)
        return self._request("POST", "/api/keys", body)["time"]

    def press(self, mask, hold=None):
        """Presses the keys of `mask` now for `hold` seconds (default the
        simulator's --key-hold); answers the virtual time of the press."""
        return self._keys("press", mask, hold)

    def hold(self, mask):
        """Holds the keys of `mask` down until release()."""
        return self._keys("down", mask)

    def release(self, mask):
        return self._keys("up", mask)

    # ---- What the run shows ---------------------------------------------------------

    def motors(self):
        """{"left": speed, "right": speed, "open": bool, "ctrl": bits}."""
        return self.state()["motors"]

    def light(self):
        return self.state()["light"]

    def pose(self):
        """{"x": m, "y": m, "heading": degrees} in the world (within 100 ms of now)."""
        return self._request("GET", "/api/pose")

    def screen(self):
        """The remote's screen now, as PNG bytes."""
        return self._request("GET", "/api/screen.png", raw=True)

    def expect_screen(self, golden, diff_dir=None, update=None):
        """Compares the screen with the PNG file `golden`; on a mismatch
        writes the screen and a diff picture (differing pixels red) into
        diff_dir (default: the run's folder) and raises AssertionError naming
        them. update=True (default: the update_golden attribute) writes the
        golden file instead."""
        __tracebackhide__ = True  # a failure points at the test's line
        seen_bytes = self.screen()
        golden = os.fspath(golden)
        if self.update_golden if update is None else update:
            with open(golden, "wb") as f:
                f.write(seen_bytes)
            return
        if not os.path.exists(golden):
            raise AssertionError("no golden picture %s (write it with update=True, or --robot-update-golden)" % golden)
        seen, want = png.decode(seen_bytes), png.read(golden)
        count, picture = png.diff(seen, want)
        if count == 0:
            return
        out = diff_dir or self.workdir
        os.makedirs(out, exist_ok=True)
        base = os.path.splitext(os.path.basename(golden))[0]
        seen_path = os.path.join(out, base + "-seen.png")
        diff_path = os.path.join(out, base + "-diff.png")
        with open(seen_path, "wb") as f:
            f.write(seen_bytes)
        png.write(diff_path, picture)
        raise AssertionError("the screen differs from %s in %d pixels (%dx%d seen, %dx%d wanted): seen %s, diff %s" %
                             (golden, count, seen.width, seen.height, want.width, want.height, seen_path, diff_path))

    def log(self):
        """The card's log file (A:\\Test\\Mobex.log) as it is now, lines ending in \\n."""
        return self._request("GET", "/api/log")["text"].replace("\r\n", "\n")

    def expect_log(self, pattern, timeout=10.0, wall_timeout=None, poll=DEFAULT_POLL):
        """Runs until the log matches the regular expression; answers the match."""
        __tracebackhide__ = True  # a failure points at the test's line
        regex = re.compile(pattern, re.MULTILINE)
        found = []

        def logged(sim):
            m = regex.search(sim.log())
            if m:
                found.append(m)
            return m is not None

        logged.__name__ = "log matching %r" % regex.pattern
        self.run_until(logged, timeout, wall_timeout, poll)
        return found[-1]

    # ---- The trace ---------------------------------------------------------------------

    def _read_trace(self):
        while True:
            got = self._request("GET", "/api/trace?from=%d" % self._next)
            self.trace_lost += got["lost"]
            self._events += got["events"]
            self._next = got["next"]
            if not got["events"]:
                return

    def trace(self, kind=None):
        """The run's trace events so far but the service calls (args=["--trace",
        FILE] keeps those), parsed (each a dict with "t" and "kind"); with
        `kind`, those of that kind (or kinds, a tuple)."""
        if kind is None:
            return list(self._events)
        kinds = (kind,) if isinstance(kind, str) else tuple(kind)
        return [e for e in self._events if e["kind"] in kinds]

    def trace_text(self):
        """The trace so far as JSON lines."""
        return "".join(json.dumps(e) + "\n" for e in self._events)

    def remote_texts(self):
        """Every text the remote has drawn, in order."""
        return [t for e in self.trace("remote") for t in e.get("texts", [])]

    def remote_text(self):
        """The texts of the last frame the remote drew that had any, one a line."""
        for e in reversed(self.trace("remote")):
            if e.get("texts"):
                return "\n".join(e["texts"])
        return ""

    def warnings(self):
        """The run's warnings and misuse reports, as trace events."""
        return self.trace(("warning", "misuse"))

    # ---- Artefacts ------------------------------------------------------------------------

    def keep_artefacts(self, folder, name="run"):
        """Writes the trace, the screen now and (once closed) the recording
        into folder as NAME.trace.jsonl, NAME.screen.png, NAME.rec; answers
        the paths written."""
        os.makedirs(folder, exist_ok=True)
        written = []
        if self._proc is not None and self._proc.poll() is None:
            try:
                self._read_trace()
                shot = self.screen()
                path = os.path.join(folder, name + ".screen.png")
                with open(path, "wb") as f:
                    f.write(shot)
                written.append(path)
            except SimError:
                pass
        path = os.path.join(folder, name + ".trace.jsonl")
        with open(path, "w") as f:
            f.write(self.trace_text())
        written.append(path)
        if self.recording:
            self.stop()
            if os.path.exists(self.recording):
                path = os.path.join(folder, name + ".rec")
                shutil.copyfile(self.recording, path)
                written.append(path)
        return written
