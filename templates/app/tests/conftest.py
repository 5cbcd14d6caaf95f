# The SDK's pytest plugin: the `sim` fixture and the --robot-* options.
pytest_plugins = ["robosim.pytest_plugin"]
