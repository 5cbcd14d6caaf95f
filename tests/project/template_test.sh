#!/bin/sh
# An application of one's own, as a newcomer makes it: tools/new-app in a
# temporary folder outside the tree, configured and built with cmake alone,
# its test and its run target in the simulator; then a call to a routine the
# robot lacks, which must fail the link with the list of what it offers.
#   template_test.sh SDK ROBOSIM
set -eu
sdk=$1 robosim=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/robot-app-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
app=$tmp/myapp
fail() { echo "template test: $*" >&2; exit 1; }

"$sdk/tools/new-app" "$app" >/dev/null
for f in CMakeLists.txt app.cpp app.scenario README.md assets/logo.bmp; do
    [ -f "$app/$f" ] || fail "new-app made no $f"
done
"$sdk/tools/new-app" "$app" 2>/dev/null && fail "new-app wrote into a folder that is not empty"

cmake -S "$app" -B "$app/build" -G Ninja -DROBOSIM="$robosim" >"$tmp/configure.log" 2>&1 ||
    { cat "$tmp/configure.log"; fail "configure failed"; }
cmake --build "$app/build" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build failed"; }
[ -f "$app/build/app" ] && [ -f "$app/build/app.bin" ] || fail "no build/app and build/app.bin"

ctest --test-dir "$app/build" --output-on-failure >"$tmp/ctest.log" 2>&1 || { cat "$tmp/ctest.log"; fail "the application's test failed"; }
grep -q 'app_scenario .*Passed' "$tmp/ctest.log" || { cat "$tmp/ctest.log"; fail "the template's scenario did not run"; }
grep -q 'app_pytest .*Passed' "$tmp/ctest.log" || { cat "$tmp/ctest.log"; fail "the template's pytest tests did not run"; }

# A pytest test that fails: the run is kept beside the report and named in the failure.
cat >"$app/tests/test_fails.py" <<'PY'
def test_waits_for_a_text_never_shown(sim):
    sim.press(0x04)
    sim.run_until("Hello", timeout=0.5)
PY
py=/usr/bin/python3; [ -x "$py" ] || py=python3 # Debian's, with python3-pytest
# Tests are named from the root folder (the app's, as ctest runs them), wherever this runs from.
if PYTHONPATH="$sdk/python" ROBOSIM="$robosim" "$py" -m pytest -q -p no:cacheprovider --rootdir "$app" "$app/tests" \
    --robot-image "$app/build/app" --junitxml "$tmp/pytest/report.xml" >"$tmp/pytest.log" 2>&1; then
    cat "$tmp/pytest.log"; fail "a failing pytest test passed"
fi
kept=$tmp/pytest/robot-artefacts/tests_test_fails.py_test_waits_for_a_text_never_shown
grep -q "remote text 'Hello': not within 0.5 s of virtual time" "$tmp/pytest.log" &&
    grep -q "2 passed" "$tmp/pytest.log" && grep -q "$kept.rec" "$tmp/pytest.log" ||
    { cat "$tmp/pytest.log"; fail "the failure does not say what was awaited or name the kept run"; }
for f in "$kept.rec" "$kept.screen.png" "$kept.trace.jsonl"; do [ -s "$f" ] || fail "no $f kept"; done
grep -q '"kind": "keys"' "$kept.trace.jsonl" || fail "the kept trace lacks the test's key press"
# The command the failure prints replays the kept run up to where the test
# stopped it (a budget of its own), with the test's press at the same moment.
replay=$(sed -n 's/^replay it: //p' "$tmp/pytest.log")
[ -n "$replay" ] || { cat "$tmp/pytest.log"; fail "the failure prints no command that replays the run"; }
eval "$replay" --card '"$tmp/replay-card"' --trace '"$tmp/replayed.jsonl"' --quiet >"$tmp/replay.log" 2>&1 ||
    [ $? -eq 21 ] || { cat "$tmp/replay.log"; fail "the printed command does not replay: $replay"; }
"$py" - "$kept.trace.jsonl" "$tmp/replayed.jsonl" <<'PY' || fail "the replay's key press or end differs from the test's"
import json, sys
runs = [[json.loads(l) for l in open(f)] for f in sys.argv[1:]]
keys = [[e for e in run if e["kind"] == "keys"] for run in runs]
end = [e for e in runs[1] if e["kind"] == "end"]
# The test gave up after 0.5 s of virtual time; the replay ends there, not at the run's 60 s budget.
sys.exit(0 if keys[0] and keys[0] == keys[1] and end and end[0]["t"] < 1 else 1)
PY
rm "$app/tests/test_fails.py"

# The CI pipeline: each shard's ctest command, as the file gives it, runs
# its share of the tests; together the shards run every test once, and
# what the pipeline keeps on failure is where the tests write it.
"$py" - "$app" <<'PY' || fail "the CI pipeline's shards or kept paths are wrong"
import re, subprocess, sys, yaml
app = sys.argv[1]
job = yaml.safe_load(open(app + "/.github/workflows/test.yml"))["jobs"]["test"]
shards, steps = job["strategy"]["matrix"]["shard"], {s.get("name"): s for s in job["steps"]}
ran = []
for shard in shards:
    command = steps["Test"]["run"].replace("${{ matrix.shard }}", str(shard)).replace("${SHARDS}", str(job["env"]["SHARDS"]))
    out = subprocess.run(command, shell=True, cwd=app, capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
    ran += re.findall(r"Test +#\d+: (\S+) \.", out.stdout)
every = subprocess.run(["ctest", "--test-dir", "build", "-N"], cwd=app, capture_output=True, text=True).stdout
# Every test runs; only a fixture's setup (the fresh card) runs in more than one shard.
assert set(ran) == set(re.findall(r"Test +#\d+: (\S+)", every)), (ran, every)
twice = {t for t in ran if ran.count(t) > 1}
assert all(t.endswith(".fresh_card") for t in twice), twice
import os
for path in steps["Keep the failed runs"]["with"]["path"].split():
    assert os.path.exists(os.path.join(app, path)), path
PY

cmake --build "$app/build" --target run >"$tmp/run.log" 2>&1 || { cat "$tmp/run.log"; fail "the run target failed"; }
grep -q 'last text "keys 100"' "$tmp/run.log" || { cat "$tmp/run.log"; fail "the remote did not show the keys"; }
[ -f "$app/build/app-remote/final.png" ] || fail "no picture of the remote's screen"
log=$app/build/card/Test/Mobex.log
grep -q 'app started' "$log" && grep -q 'app ran [0-9]* passes' "$log" || fail "the log lacks the application's lines"
grep -q "$(printf '^\r$')" "$log" && { cat -A "$log"; fail "the log has a blank line"; }

# The project's own tests find the simulator through RobotSDK_ROBOSIM; a
# missing simulator is said at configure.
echo 'add_test(NAME own_shell_test COMMAND ${RobotSDK_ROBOSIM} --help)' >>"$app/CMakeLists.txt"
cmake "$app/build" >/dev/null 2>&1 && ctest --test-dir "$app/build" -R own_shell_test >"$tmp/own.log" 2>&1 ||
    { cat "$tmp/own.log"; fail "a test of the project's own could not run the simulator"; }
cmake -S "$app" -B "$tmp/nosim" -G Ninja -DROBOSIM="$tmp/no-robosim" >"$tmp/nosim.log" 2>&1 || true
grep -q "No simulator at $tmp/no-robosim" "$tmp/nosim.log" || { cat "$tmp/nosim.log"; fail "a missing simulator was not said at configure"; }

cmake --build "$app/build" --target profile >"$tmp/profile.log" 2>&1 || { cat "$tmp/profile.log"; fail "the profile target failed"; }
grep -q '^_start;main;Start' "$app/build/app.folded" && grep -q 'PROGRAM TOTALS' "$tmp/profile.log" ||
    { cat "$tmp/profile.log"; fail "the profile has no stacks of the application"; }
cmake --build "$app/build" --target coverage >"$tmp/coverage.log" 2>&1 || { cat "$tmp/coverage.log"; fail "the coverage target failed"; }
[ -f "$app/build/coverage/index.html" ] && grep -q "SF:$app/app.cpp" "$app/build/coverage.info" ||
    { cat "$tmp/coverage.log"; fail "no coverage report of app.cpp"; }

# The SDK by add_subdirectory instead of find_package.
sub=$tmp/by-subdirectory
mkdir -p "$sub"
cat >"$sub/CMakeLists.txt" <<CML
cmake_minimum_required(VERSION 3.25)
set(CMAKE_TOOLCHAIN_FILE $sdk/cmake/arm-none-eabi.cmake)
set(CMAKE_BUILD_TYPE MinSizeRel)
project(sub C CXX ASM)
add_subdirectory($sdk robot_sdk)
mbx_add_image(app SOURCES $app/app.cpp ASSETS $app/assets/logo.bmp=Logo)
CML
cmake -S "$sub" -B "$sub/build" -G Ninja >"$tmp/sub.log" 2>&1 && cmake --build "$sub/build" >>"$tmp/sub.log" 2>&1 ||
    { cat "$tmp/sub.log"; fail "the SDK by add_subdirectory did not build the image"; }
"$robosim" "$sub/build/app" --card "$tmp/sub-card" --keys "1:0x100:hold" --quiet >/dev/null 2>&1 ||
    fail "the image built by add_subdirectory did not run to its end"

# The same source and asset through MBX_APPS, in a build of the SDK itself.
cmake -S "$sdk" -B "$tmp/sdk-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$sdk/cmake/arm-none-eabi.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DMBX_APPS="$app/app.cpp;$app/assets/logo.bmp=Logo" >"$tmp/apps.log" 2>&1 &&
    cmake --build "$tmp/sdk-build" --target app >>"$tmp/apps.log" 2>&1 || { cat "$tmp/apps.log"; fail "MBX_APPS did not build the application with its asset"; }
"$robosim" "$tmp/sdk-build/app" --card "$tmp/apps-card" --keys "1:0x100:hold" --quiet >/dev/null 2>&1 || fail "the MBX_APPS image did not run to its end"

# A routine the robot does not have.
cat >"$app/missing.cpp" <<'SRC'
#include <stdio.h>
#include "stdh.h"
extern "C" {
void Start(void) { printf("hello"); }
bool Run(void) { return false; }
void End(void) {}
}
SRC
echo 'mbx_add_image(missing SOURCES missing.cpp)' >>"$app/CMakeLists.txt"
cmake "$app/build" >/dev/null 2>&1 || fail "reconfigure failed"
if cmake --build "$app/build" --target missing >"$tmp/missing.log" 2>&1; then
    fail "an image calling printf linked"
fi
grep -q "'printf' is in neither the runtime nor its C library" "$tmp/missing.log" &&
    grep -q 'The C library offers: .*snprintf' "$tmp/missing.log" &&
    grep -q 'DrawText' "$tmp/missing.log" || { cat "$tmp/missing.log"; fail "the link failure does not say what is offered"; }
echo "template test: built, tested and ran $app; a missing routine is named with what is offered"
