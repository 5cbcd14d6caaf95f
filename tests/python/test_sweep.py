"""tools/sweep on this machine: the example's 50 cells (a scenario over two
frame rates and 25 worlds), the worlds each seed makes, a pytest test as the
cell, and sweep files it refuses."""

import csv
import json
import os
import subprocess

import pytest

from robosim import sweep


@pytest.fixture
def run_sweep(request, source):
    env = dict(os.environ, ROBOSIM=request.config.getoption("robosim"))

    def run(sweep_file, out, *more):
        return subprocess.run([os.path.join(source, "tools", "sweep"), str(sweep_file), "--out", str(out)] + list(more),
                              capture_output=True, text=True, env=env, timeout=300)
    return run


@pytest.fixture
def example(source):
    return os.path.join(source, "examples", "sweep", "seek_marker.sweep.json")


def rows(out):
    with open(os.path.join(out, "results.csv")) as f:
        return list(csv.DictReader(f))


def test_the_example_sweeps_fifty_cells_and_keeps_the_failures(run_sweep, example, tmp_path, request):
    done = run_sweep(example, tmp_path, "--jobs", "4")
    table = rows(tmp_path)
    assert done.returncode == (0 if all(r["status"] == "passed" for r in table) else 1), done.stderr
    assert [r["cell"] for r in table] == ["%04d" % i for i in range(50)]
    assert [(r["fps"], r["seed"]) for r in table] == [(f, str(s)) for f in ("30", "10") for s in range(25)]
    statuses = {r["status"] for r in table}
    assert statuses == {"passed", "failed"}, "the example should show both"
    assert ("%d cells" % 50) in done.stdout

    page = open(tmp_path / "index.html").read()
    for r in table:
        kept = os.listdir(tmp_path / "cells" / r["cell"])
        if r["status"] == "passed":
            assert r["recording"] == "" and kept == ["result.json"]
        else:
            assert r["recording"] == "cells/%s/run.rec" % r["cell"]
            assert {"run.rec", "world.png", "output.txt"} <= set(kept)
            assert 'src="cells/%s/world.png"' % r["cell"] in page
    # The pass rate per parameter, as the table has it.
    for fps in ("30", "10"):
        cells = [r for r in table if r["fps"] == fps]
        ok = sum(r["status"] == "passed" for r in cells)
        assert "<tr><td>%s<td>%d of %d<td>" % (fps, ok, len(cells)) in page

    # A failing cell's recording replays to the same failure (the scenario
    # is one of the recorded options).
    failed = next(r for r in table if r["status"] == "failed")
    replay = subprocess.run([request.config.getoption("robosim"), "--replay", str(tmp_path / failed["recording"]),
                             "--quiet"], capture_output=True, text=True)
    output = open(tmp_path / "cells" / failed["cell"] / "output.txt").read()
    verdict = [line for line in replay.stdout.splitlines() if line.startswith("  seen:")]
    assert replay.returncode == 1 and verdict and all(line in output for line in verdict), replay.stdout


def test_each_seed_moves_what_may_move_within_its_range():
    world = {"floor": {"size": [3, 2]},
             "walls": [{"from": [0.5, 0.5], "to": [1.0, 0.5], "vary": [0.2, 0.1]}, {"from": [2, 0], "to": [2, 1]}],
             "markers": [{"at": [2.9, 1.0], "vary": [0.5, 0.5]}, {"at": [1, 1]}]}
    seen = set()
    for seed in range(40):
        w = sweep.vary_world(world, seed)
        assert w == sweep.vary_world(world, seed), "a seed is one world"
        (ax, ay), (bx, by) = w["walls"][0]["from"], w["walls"][0]["to"]
        assert abs(ax - 0.5) <= 0.2 and abs(ay - 0.5) <= 0.1
        assert (bx - ax, by - ay) == pytest.approx((0.5, 0)), "a wall moves as a whole"
        x, y = w["markers"][0]["at"]
        assert 2.4 <= x <= 3 and 0.5 <= y <= 1.5, "within its range and on the floor"
        assert w["walls"][1] == world["walls"][1] and w["markers"][1] == world["markers"][1]
        seen.add((x, y))
    assert len(seen) == 40


def test_a_pytest_test_as_the_cell(run_sweep, tmp_path, arm):
    (tmp_path / "test_battery.py").write_text(
        "def test_reads_a_full_battery(sim):\n"
        "    sim.run_for(0.1)\n"
        "    assert sim.state()['battery'] >= 35000\n")
    sweep_file = tmp_path / "sweep.json"
    sweep_file.write_text(json.dumps({"image": os.path.join(arm, "appimage"),
                                "pytest": "test_battery.py", "matrix": {"battery": [40000, 30000]}}))
    done = run_sweep(sweep_file, tmp_path / "out")
    assert done.returncode == 1, done.stdout + done.stderr
    table = rows(tmp_path / "out")
    assert [(r["battery"], r["status"]) for r in table] == [("40000", "passed"), ("30000", "failed")]
    assert os.path.exists(tmp_path / "out" / table[1]["recording"])


@pytest.mark.parametrize("given, says", [
    ({"scenario": "s"}, '"image" (the robot image) is needed'),
    ({"image": "IMAGE", "scenario": "s", "colour": 1}, "unknown key 'colour'"),
    ({"image": "IMAGE", "scenario": "SCENARIO", "seeds": 3}, '"seeds" vary a world: give "world" too'),
    ({"image": "IMAGE", "scenario": "SCENARIO", "matrix": {"--fps": [1]}}, "without the dashes"),
    ({"image": "IMAGE", "scenario": "SCENARIO", "matrix": {"fps": []}}, "wants a list of values"),
    ({"image": "IMAGE", "scenario": "SCENARIO", "pytest": "t.py"}, 'give one of "scenario"'),
    ({"image": "IMAGE", "scenario": "missing.scenario"}, "scenario %s does not exist"),
])
def test_sweeps_it_refuses(run_sweep, tmp_path, example, given, says):
    folder = os.path.dirname(example)
    text = json.dumps(given).replace("IMAGE", os.path.join(folder, "seek.json")).replace(
        "SCENARIO", os.path.join(folder, "seek.scenario"))
    (tmp_path / "sweep.json").write_text(text)
    done = run_sweep(tmp_path / "sweep.json", tmp_path / "out")
    assert done.returncode == 2
    assert says.split("%s")[0] in done.stderr, done.stderr
    assert not os.path.exists(tmp_path / "out" / "results.csv")
