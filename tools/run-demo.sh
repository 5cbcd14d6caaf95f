#!/bin/sh
# make demo: runs the delivered image (build/arm/appimage) in the simulator
# with a default key script -- a trigger key, then the stop key -- and
# leaves in out/demo/:
#   remote-screen.png  the remote's screen after the demo's picture
#   remote/            the screen after every frame the remote drew, and at the end
#   trace.jsonl        every service call and device event, one JSON object a line
#   timeline.csv       the motors and the infrared light against virtual time
#   plot.png           the run in lanes against virtual time
#   card/              the SD card folder, with Test/Mobex.log
#   summary.txt        robosim's result line and summary
# DEMO_KEYS overrides the key script (see robosim --help, --keys).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/out/demo"
sim="$root/build/host/sim/robosim"
image="$root/build/arm/appimage"
# 0x04 at 0.5 s starts the manoeuvre (about 6.2 s); the stop key at 8 s,
# after it, ends the demo.
keys=${DEMO_KEYS:-"0.5:0x04, 8:0x100:hold"}

rm -rf "$out"
mkdir -p "$out/card"
status=0
"$sim" "$image" --card "$out/card" --keys "$keys" --trace "$out/trace.jsonl" \
    --timeline "$out/timeline.csv" --plot "$out/plot.png" --remote-png "$out/remote" 2>"$out/summary.txt" || status=$?
if [ -f "$out/remote/frame-0001.png" ]; then
    cp "$out/remote/frame-0001.png" "$out/remote-screen.png"
fi

rel() { echo "${1#"$root"/}"; }
echo "make demo: $(rel "$image") in the simulator, keys \"$keys\""
sed 's/^robosim: /  /' "$out/summary.txt"
if [ "$status" -ne 0 ]; then
    echo "make demo: robosim ended with status $status" >&2
    exit "$status"
fi
echo "  outputs in $(rel "$out"):"
echo "    remote-screen.png  the remote's screen after the first frame ($(grep -c '"kind":"remote"' "$out/trace.jsonl") frames drawn, all in remote/)"
echo "    timeline.csv       $(($(wc -l <"$out/timeline.csv") - 1)) motor and light events"
echo "    plot.png           the motors, light, keys, frames and warnings against virtual time"
echo "    trace.jsonl        $(wc -l <"$out/trace.jsonl") lines"
log="$out/card/Test/Mobex.log"
if [ -f "$log" ]; then
    echo "    card/Test/Mobex.log:"
    tr -d '\r' <"$log" | sed 's/^/      |/'
fi
if ! grep -q 'last text "Guard Activated."' "$out/summary.txt"; then
    echo "make demo: the remote never drew \"Guard Activated.\"" >&2
    exit 1
fi
