"""The template's editor files do what F5 needs: they parse; the launch
names the background task and the task's port; the task's command line,
run as the editor would run it, prints the line its ready pattern waits
for; and gdb-multiarch, attached with the launch's commands, stops at Start.
    editor_test.py SDK ROBOSIM IMAGE"""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile

sdk, robosim, image = sys.argv[1:4]


def fail(why):
    sys.exit("editor test: " + why)


def load(name):
    with open(os.path.join(sdk, "templates", "app", ".vscode", name)) as f:
        return json.load(f)  # strict JSON: no comments, no trailing commas


tasks = {t["label"]: t for t in load("tasks.json")["tasks"]}
launch = load("launch.json")["configurations"][0]
task = tasks.get(launch.get("preLaunchTask"))
if task is None:
    fail("the launch's preLaunchTask names no task")
if not task.get("isBackground") or task.get("dependsOn") not in tasks:
    fail("the robosim task must run in the background after the build")
if (launch["type"], launch["MIMode"], launch["miDebuggerPath"]) != ("cppdbg", "gdb", "gdb-multiarch"):
    fail("the launch is not gdb-multiarch through cppdbg")
args = task["args"]
port = args[args.index("--gdb") + 1]
if launch["miDebuggerServerAddress"] != "localhost:" + port:
    fail("the launch attaches to %s, the task serves port %s" % (launch["miDebuggerServerAddress"], port))
if task["command"] != "@ROBOT_SDK@/build/host/sim/robosim":
    fail("the task does not run the SDK's robosim (new-app fills in @ROBOT_SDK@)")

# The editor's view of it: the workspace's build/app, a free port for the
# fixed one (the same substitution in both files).
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    free = str(s.getsockname()[1])
workspace = tempfile.mkdtemp(prefix="editor-test-")
os.makedirs(os.path.join(workspace, "build"))
os.symlink(os.path.abspath(image), os.path.join(workspace, "build", "app"))


def expand(text):
    return text.replace("${workspaceFolder}", workspace).replace("@ROBOT_SDK@", sdk)


command = [robosim] + [free if a == port else expand(a) for a in args]
server = subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
try:
    first = server.stderr.readline().rstrip("\n")
    background = task["problemMatcher"]["background"]
    # The editor reads these as JavaScript patterns; these use nothing Python reads otherwise.
    for key in ("beginsPattern", "endsPattern"):
        if not re.search(background[key], first):
            fail("robosim's first line %r does not match the task's %s %r" % (first, key, background[key]))

    gdb = ["gdb-multiarch", "-batch", "-nx", "-ex", "file " + expand(launch["program"]),
           "-ex", "target remote " + launch["miDebuggerServerAddress"].replace(port, free)]
    for c in launch["postRemoteConnectCommands"]:
        gdb += ["-ex", c["text"]]
    # What cppdbg sends once attached, then a second reset once running.
    gdb += ["-ex", "continue", "-ex", "monitor reset halt", "-ex", "kill"]
    done = subprocess.run(gdb, capture_output=True, text=True, timeout=60)
    said = done.stdout + done.stderr
    for want in ("halted at the image's entry, virtual time 0", r"Breakpoint 1, (0x[0-9a-f]+ in )?Start \(",
                 "robosim cannot restart a run: it stays halted at"):
        if not re.search(want, said):
            fail("gdb's session lacks %r:\n%s" % (want, said))
    server.wait(timeout=30)
finally:
    if server.poll() is None:
        server.kill()
        server.wait()
    subprocess.run(["rm", "-rf", workspace])
print("editor test: the task's ready line matched, gdb-multiarch stopped at Start")
