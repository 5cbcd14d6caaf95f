#!/bin/sh
# The examples' coverage: runs each example of examples/*.cpp in the simulator
# with a key script that takes it through its course (seek_marker in its
# world), one lcov tracefile each, merged into OUT/examples.info and turned
# into HTML in OUT/html by genhtml.
#   tools/examples-coverage.sh ROBOSIM ARM_BUILD_DIR OUT
set -eu
sim=$1 arm=$2 out=$3
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out" && mkdir -p "$out"
adds=
for source in "$root"/examples/*.cpp; do
    example=$(basename "$source" .cpp)
    mkdir -p "$out/$example/card"
    if [ "$example" = seek_marker ]; then
        set -- --world "$root/examples/worlds/seek.json" --max-time 40s
    else
        set -- --keys "0.5:0x04, 9:0x100:hold" --max-time 12s
    fi
    if ! "$sim" "$arm/examples/$example" --card "$out/$example/card" --quiet \
            --coverage "$out/$example.info" "$@" >"$out/$example.log" 2>&1; then
        echo "examples-coverage: $example did not end cleanly:" >&2
        cat "$out/$example.log" >&2
        exit 1
    fi
    adds="$adds -a $out/$example.info"
done
# shellcheck disable=SC2086 # one -a per tracefile
lcov --quiet --rc lcov_branch_coverage=1 $adds -o "$out/examples.info"
lcov --summary --rc lcov_branch_coverage=1 "$out/examples.info"
genhtml --quiet --branch-coverage -o "$out/html" "$out/examples.info"
echo "coverage report of the examples: $out/html/index.html"
