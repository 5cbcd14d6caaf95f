"""What the application does, checked from Python in the simulator: the
`sim` fixture (robosim.pytest_plugin, loaded by conftest.py) runs the image
that --robot-image names, paused at time 0; each call moves virtual time.
ctest runs these (mbx_add_pytest in CMakeLists.txt); by hand:
    PYTHONPATH=$ROBOT_SDK/python python3 -m pytest tests --robot-image build/app
"""


def test_shows_its_name_then_the_keys_held(sim):
    sim.run_until("My app", timeout=1)
    sim.press(0x04, hold=0.5)
    sim.run_until("keys 004", timeout=0.5)
    sim.run_for(1)
    assert "keys 000" in sim.remote_text()


def test_the_stop_key_ends_the_run_cleanly(sim):
    sim.run_for(1)
    sim.hold(0x100)
    assert sim.wait_end(timeout=2) == 0
    passes = int(sim.expect_log(r"app ran (\d+) passes", timeout=0).group(1))
    assert passes >= 4  # a pass each 250 ms
    assert sim.warnings() == []
    assert sim.motors()["left"] == 0 and not sim.light()
