#!/bin/sh
# make debug: runs an image (default the demo, build/arm/appimage) in
# robosim with --gdb, and gdb-multiarch connected to it with the image's
# symbols loaded, stopped at Start. robosim runs in a session of its own, so
# Ctrl-C reaches gdb only (which stops the program); its output goes to
# out/debug/robosim.log and is shown when gdb ends. Quitting gdb ends the run
# (gdb's quit only detaches, and a run without a time budget would go on).
#
#   tools/debug.sh [IMAGE [gdb options...]]
# ROBOSIM_ARGS: more robosim options; DEBUG_OUT: another folder than out/debug.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
image=${1:-$root/build/arm/appimage}
[ $# -gt 0 ] && shift
out=${DEBUG_OUT:-$root/out/debug}
mkdir -p "$out/card"
log="$out/robosim.log"
: >"$log"
# shellcheck disable=SC2086 # ROBOSIM_ARGS is a list of options
setsid "$root/build/host/sim/robosim" "$image" --gdb 0 --card "$out/card" ${ROBOSIM_ARGS:-} 2>>"$log" &
sim=$!
line=
for _ in $(seq 200); do
    line=$(head -n 1 "$log")
    case "$line" in "gdb: listening on 127.0.0.1:"*) break ;; esac
    sleep 0.05
done
case "$line" in
"gdb: listening on 127.0.0.1:"*) ;;
*) cat "$log"; exit 1 ;;
esac
port=${line##*:}
status=0
gdb-multiarch -nx -q -ex "set confirm off" -ex "file $image" -ex "target remote 127.0.0.1:$port" \
    -ex "break Start" -ex "continue" "$@" || status=$?
# gdb has killed or detached from the run: a detached run is ended here, with
# its summary.
kill -TERM "$sim" 2>/dev/null || true
wait "$sim" || true
echo "--- robosim ($log):"
tail -n +2 "$log"
exit "$status"
