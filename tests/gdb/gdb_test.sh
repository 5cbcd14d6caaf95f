#!/bin/sh
# Runs IMAGE in robosim with --gdb and a gdb-multiarch -batch script (gdb's
# Python, with support.py) against it; passes when the script passes and
# robosim ends with STATUS.
#
#   gdb_test.sh ROBOSIM IMAGE SCRIPT STATUS [interrupt|compare] [-- robosim options]
#
# interrupt: once the script has written the file $GDB_MARK, gdb gets a
#            SIGINT, as from Ctrl-C at its prompt.
# compare:   robosim also runs without the debugger, with the same options;
#            virtual time and instructions at the end must be the same.
set -eu
robosim=$1 image=$2 script=$3 status=$4
shift 4
mode=plain
case "${1:-}" in interrupt|compare) mode=$1; shift ;; esac
[ "${1:-}" = "--" ] && shift
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
sim=
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$dir"' EXIT

: >"$dir/robosim.err"
"$robosim" "$image" --gdb 0 --card "$dir/card" "$@" 2>>"$dir/robosim.err" &
sim=$!
line=
for _ in $(seq 200); do
    line=$(head -n 1 "$dir/robosim.err")
    case "$line" in "gdb: listening on 127.0.0.1:"*) break ;; esac
    sleep 0.05
done
case "$line" in
"gdb: listening on 127.0.0.1:"*) ;;
*) echo "robosim's first line is not the listening line: '$line'"; cat "$dir/robosim.err"; exit 1 ;;
esac
port=${line##*:}

GDB_MARK="$dir/mark" PYTHONPATH="$here" gdb-multiarch -batch -nx -ex "set pagination off" \
    -ex "file $image" -ex "target remote 127.0.0.1:$port" -x "$script" >"$dir/gdb.out" 2>&1 &
gdb=$!
if [ "$mode" = interrupt ]; then
    for _ in $(seq 400); do [ -e "$dir/mark" ] && break; sleep 0.05; done
    sleep 0.3 # gdb sends the continue; the program spins
    kill -INT "$gdb"
fi
gdb_status=0
wait "$gdb" || gdb_status=$?
sim_status=0
wait "$sim" || sim_status=$?
sim=
cat "$dir/gdb.out"
if [ "$gdb_status" -ne 0 ] || ! grep -q "^SCRIPT PASSED" "$dir/gdb.out"; then
    echo "gdb script failed (status $gdb_status)"; cat "$dir/robosim.err"; exit 1
fi
if [ "$sim_status" -ne "$status" ]; then
    echo "robosim ended with $sim_status, not $status"; cat "$dir/robosim.err"; exit 1
fi
if [ "$mode" = compare ]; then
    "$robosim" "$image" --card "$dir/card2" "$@" 2>"$dir/plain.err" || true
    for what in "virtual time" "instructions"; do
        debugged=$(grep "^  $what " "$dir/robosim.err")
        plain=$(grep "^  $what " "$dir/plain.err")
        if [ -z "$plain" ] || [ "$debugged" != "$plain" ]; then
            echo "with the debugger: '$debugged'; without: '$plain'"; exit 1
        fi
        echo "same $what with and without the debugger: $plain"
    done
fi
