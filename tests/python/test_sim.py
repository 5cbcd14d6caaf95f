"""robosim.Sim against the real simulator: time moves only when asked and
stops exactly where asked, both timeouts hold, what the run shows (state,
screen, pose, trace, log, warnings) is the run's, and errors say what went
wrong."""

import json
import os
import subprocess

import pytest

from robosim import Sim, SimError, SimTimeout, png

DEMO_DRIVES = 99999999  # the demo's motor speed after a trigger key
SERVICE_NS = 10000      # firmware time of one service call (--service-time)


def image(arm, name):
    path = os.path.join(arm, name)
    assert os.path.exists(path), path
    return path


def test_a_run_waits_at_zero_and_stops_exactly_where_asked(sim):
    s = sim.state()
    assert (s["state"], s["time_ns"], s["instructions"]) == ("paused", 0, 0)
    # At the first instruction boundary at or after the time: the demo is
    # inside a firmware call there, which takes 10 us.
    assert 350000000 <= sim.run_for(0.35)["time_ns"] < 350000000 + SERVICE_NS
    assert sim.state()["state"] == "paused"
    sim.run_for(0.4)
    assert 0.75 <= sim.time < 0.75 + SERVICE_NS / 1e9


def test_step_runs_one_camera_frame(arm):
    with Sim(image(arm, "tests/frames_app"), args=["--max-time", "5s"]) as sim:
        sim.run_for(0.2)
        frames = sim.state()["frames"]["camera"]
        s = sim.step(2)
        assert s["state"] == "paused" and s["frames"]["camera"] == frames + 2


def test_a_press_drives_the_demo_and_draws_its_screen(sim, source, tmp_path):
    blank = sim.screen()
    sim.press(0x04, hold=0.3)
    t = sim.run_until(lambda s: s.motors()["left"] == DEMO_DRIVES, timeout=2)
    assert 0 < t < 2
    assert sim.motors()["right"] == DEMO_DRIVES and sim.motors()["open"]
    golden = os.path.join(source, "tests", "golden", "remote_demo_text.png")
    sim.expect_screen(golden)

    # The blank screen against the same golden: a diff naming the pixels.
    blank_path = tmp_path / "blank.png"
    blank_path.write_bytes(blank)
    with pytest.raises(AssertionError) as failure:
        with Sim(sim.image) as fresh:
            fresh.expect_screen(golden, diff_dir=tmp_path)
    message = str(failure.value)
    assert "differs from" in message and str(tmp_path / "remote_demo_text-diff.png") in message
    count = int(message.split(" in ")[1].split(" pixels")[0])
    seen, want = png.read(blank_path), png.read(golden)
    assert count == sum(a != b for ra, rb in zip(seen.pixels, want.pixels) for a, b in zip(ra, rb)) > 0
    diff = png.read(tmp_path / "remote_demo_text-diff.png")
    assert sum(px == (255, 0, 0) for row in diff.pixels for px in row) == count


def test_keys_held_show_in_the_state_until_released(sim):
    sim.hold(0x08)
    sim.run_for(0.05)
    assert sim.state()["keys"] == 0x08
    sim.release(0x08)
    sim.run_for(0.05)
    assert sim.state()["keys"] == 0


def test_the_virtual_timeout_stops_at_its_time(sim):
    with pytest.raises(SimTimeout, match=r"never_true: not within 0.3 s of virtual time"):
        def never_true(_):
            return False
        sim.run_until(never_true, timeout=0.3)
    assert 0.3 <= sim.time < 0.3 + SERVICE_NS / 1e9


def test_the_wall_clock_timeout_pauses_a_run_that_takes_too_long(sim):
    with pytest.raises(SimTimeout, match="wall-clock"):
        sim.run_for(3000, wall_timeout=0.05)
    s = sim.state()
    assert s["state"] == "paused" and 0 < s["time"] < 3000


@pytest.mark.parametrize("call", [
    lambda sim: sim.run_for(-1),
    lambda sim: sim.run_for(1e9),
    lambda sim: sim.run_until("x", timeout=float("nan")),
    lambda sim: sim.run_for(1, wall_timeout=-1),
    lambda sim: sim.run_until(42),
])
def test_bad_values_are_refused_before_anything_runs(sim, call):
    with pytest.raises((ValueError, TypeError)):
        call(sim)
    assert sim.state()["time_ns"] == 0


def test_the_trace_log_and_warnings_are_the_runs(arm, tmp_path):
    with Sim(image(arm, "appimage"), args=["--card-missing"]) as sim:
        sim.press(0x04)
        sim.run_for(1)
        events = sim.trace()
        assert events[0]["kind"] == "load" and sim.trace_lost == 0
        assert [e["t"] for e in events] == sorted(e["t"] for e in events)
        assert [e["mask"] for e in sim.trace("keys")][:1] == ["0x00000004"]
        assert sim.warnings() and all(w["kind"] in ("warning", "misuse") for w in sim.warnings())
        assert "no card" in sim.warnings()[0]["message"]
        assert sim.log() == ""

    with Sim(image(arm, "appimage"), card=tmp_path / "card") as sim:
        sim.press(0x100, hold=1)
        assert sim.wait_end(timeout=5) == 0
        logged = (tmp_path / "card" / "Test" / "Mobex.log").read_bytes().decode().replace("\r\n", "\n")
        assert sim.log() == logged != ""
        assert sim.warnings() == []


def test_the_pose_follows_the_world(arm, source):
    world = os.path.join(source, "examples", "worlds", "seek.json")
    with Sim(image(arm, "examples/seek_marker"), world=world) as sim:
        sim.run_for(0.05)
        start = sim.pose()
        assert (start["x"], start["y"], start["heading"]) == pytest.approx((0.6, 2.2, 90), abs=1e-3)
        sim.run_for(3)
        moved, last = sim.pose(), sim.trace("pose")[-1]
        assert moved != start
        # As of the last update: never older than the 100 ms pose tick.
        assert abs(moved["x"] - last["x"]) < 0.03 and abs(moved["y"] - last["y"]) < 0.03
    with Sim(image(arm, "appimage")) as sim:
        with pytest.raises(SimError, match="no world is loaded"):
            sim.pose()


def test_seek_goes_back_and_the_run_comes_again_the_same(sim):
    sim.press(0x04, hold=0.3)
    sim.run_for(1.5)
    whole = sim.trace()
    s = sim.seek(0.5)
    assert (s["state"], s["time_ns"]) == ("paused", 500000000)
    assert sim.trace() == [e for e in whole if e["t"] <= 0.5] != whole
    sim.run_for(1.5 - sim.time)
    assert sim.trace() == whole


def test_robosim_refusing_its_options_is_named(arm):
    with pytest.raises(SimError, match=r"ended \(status 2\).*--no-such-option"):
        Sim(image(arm, "appimage"), args=["--no-such-option"]).start()


def test_the_recording_replays_the_runs_inputs(arm, tmp_path):
    with Sim(image(arm, "appimage"), record=True, workdir=tmp_path / "run") as sim:
        sim.press(0x04, hold=0.3)
        sim.run_for(0.5)
        sim.hold(0x100)
        assert sim.wait_end() == 0
    replay = subprocess.run([sim.command[0], "--replay", sim.recording, "--replay-check", "--quiet"],
                            capture_output=True, text=True)
    assert replay.returncode == 0, replay.stdout + replay.stderr


@pytest.mark.parametrize("form", ["PNG8:", "PNG32:", "PNG24:"])
def test_png_pictures_of_other_writers_read_the_same(sim, tmp_path, form):
    sim.press(0x04)
    sim.run_until(lambda s: s.state()["frames"]["drawn"] > 0, timeout=2)
    shot = tmp_path / "shot.png"
    shot.write_bytes(sim.screen())
    other = tmp_path / "other.png"
    # Adaptive filters: every row filter kind turns up.
    subprocess.run(["convert", str(shot), "-define", "png:compression-filter=5", form + str(other)], check=True)
    assert png.read(other) == png.read(shot)
    assert png.decode(png.encode(png.read(shot))) == png.read(shot)


def test_markers_choose_the_world_and_options(pytester, request, arm, source):
    world = os.path.join(source, "examples", "worlds", "seek.json")
    pytester.makefile(".json", w=json.dumps({"floor": {"size": [2, 2]}, "start": {"x": 1.5, "y": 0.5, "heading": 45}}))
    pytester.makepyfile(test_inner="""
        import pytest

        @pytest.mark.robot(world="w.json", args=["--battery", "1234"])
        def test_marked(sim):
            sim.run_for(0.05)
            assert sim.state()["battery"] == 1234
            p = sim.pose()
            assert (round(p["x"], 3), round(p["y"], 3), round(p["heading"], 1)) == (1.5, 0.5, 45.0)

        def test_unmarked(sim):
            sim.run_for(0.05)
            assert sim.pose()["x"] == pytest.approx(0.6, abs=1e-3)
    """)
    result = pytester.runpytest_subprocess("-p", "robosim.pytest_plugin", "--robosim", request.config.getoption("robosim"),
                                           "--robot-image",
                                           image(arm, "examples/seek_marker"), "--robot-world", world)
    result.assert_outcomes(passed=2)
