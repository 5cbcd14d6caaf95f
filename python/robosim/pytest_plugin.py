"""pytest plugin: a `sim` fixture, a robosim.Sim of the image the command
line names, started for each test and ended after it.

    pytest -p robosim.pytest_plugin --robot-image build/app tests/

Options: --robot-image, --robot-world, --robot-args, --robosim,
--robot-artefacts, --robot-update-golden. A test's marker changes its run:

    @pytest.mark.robot(world="worlds/maze.json", args=["--battery", "30000"])

When a test fails, its run's trace, the screen at the failure and the
recording (robosim --replay FILE) go to the artefacts folder (beside the
--junitxml report, else robot-artefacts/), and the failure names them."""

import os
import re
import shlex

import pytest

from .sim import Sim, SimError


def pytest_addoption(parser):
    group = parser.getgroup("robot", "robot application tests in robosim")
    group.addoption("--robot-image", help="the robot image the sim fixture runs (default $ROBOT_IMAGE)")
    group.addoption("--robot-world", help="the world file of every run (a test's marker may name another)")
    group.addoption("--robot-args", default="", help="more robosim options for every run, as one string")
    group.addoption("--robosim", help="the simulator (default $ROBOSIM, else the SDK's build)")
    group.addoption("--robot-artefacts", help="where the runs of failed tests are kept "
                    "(default: beside the --junitxml report, else robot-artefacts/)")
    group.addoption("--robot-update-golden", action="store_true",
                    help="sim.expect_screen writes the golden pictures instead of comparing")


def pytest_configure(config):
    config.addinivalue_line("markers", "robot(world=None, args=(), card=None, image=None, wall_timeout=60): "
                            "how the sim fixture runs this test")


def _artefacts_dir(config):
    chosen = config.getoption("robot_artefacts")
    if chosen:
        return os.path.abspath(chosen)
    report = config.getoption("xmlpath", None)
    if report:
        return os.path.join(os.path.dirname(os.path.abspath(report)), "robot-artefacts")
    return os.path.join(str(config.rootpath), "robot-artefacts")


@pytest.fixture
def sim(request, tmp_path):
    config = request.config
    marker = request.node.get_closest_marker("robot")
    settings = dict(marker.kwargs) if marker else {}
    image = settings.get("image") or config.getoption("robot_image") or os.environ.get("ROBOT_IMAGE")
    if not image:
        raise pytest.UsageError("the sim fixture needs an image: --robot-image FILE (or ROBOT_IMAGE)")
    world = settings.get("world") or config.getoption("robot_world")
    if world and marker and "world" in settings and not os.path.isabs(world):
        world = os.path.join(os.path.dirname(str(request.node.fspath)), world)
    args = shlex.split(config.getoption("robot_args")) + [str(a) for a in settings.get("args", ())]
    run = Sim(image, world=world, card=settings.get("card"), args=args, robosim=config.getoption("robosim"),
              workdir=tmp_path / "run", record=True, wall_timeout=settings.get("wall_timeout", 60.0))
    run.update_golden = config.getoption("robot_update_golden")
    with run:
        yield run


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    run = getattr(item, "funcargs", {}).get("sim")
    if report.when != "call" or not report.failed or not isinstance(run, Sim):
        return
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", item.nodeid)
    try:
        state = run.state()
        stopped_ns = None if state["state"] == "ended" else state["time_ns"]
    except SimError:
        stopped_ns = None  # robosim is gone: its recording has the whole run
    kept = run.keep_artefacts(_artefacts_dir(item.config), name)
    text = "\n".join(kept)
    if kept[-1].endswith(".rec"):
        replay = [run.command[0], "--replay", kept[-1]]
        # The test stopped the run there; a replay without that budget would go on past it.
        if stopped_ns is not None:
            replay += ["--max-time", "%dns" % stopped_ns]
        text += "\nreplay it: " + shlex.join(replay)
    for path in kept:
        item.user_properties.append(("robot_artefact", path))
    # In the failure's own text, so that a CI log shows them with it.
    if hasattr(report.longrepr, "addsection"):
        report.longrepr.addsection("robot run kept", text)
    else:
        report.sections.append(("robot run kept", text))
