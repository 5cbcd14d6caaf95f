# The SDK's own tests of python/robosim: the plugin's fixture, pytester for
# runs of pytest inside a test, and the arm build's images.
import os

import pytest

pytest_plugins = ["robosim.pytest_plugin", "pytester"]

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture
def arm(request):
    """The folder of the arm build, where --robot-image (the demo) is."""
    return os.path.dirname(os.path.abspath(request.config.getoption("robot_image")))


@pytest.fixture
def source():
    return SOURCE
