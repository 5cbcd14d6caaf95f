"""Robot applications tested from Python: robosim.Sim runs an image in the
simulator and drives it; robosim.pytest_plugin gives pytest a `sim` fixture."""

from .sim import Sim, SimError, SimTimeout, find_robosim

__all__ = ["Sim", "SimError", "SimTimeout", "find_robosim"]
