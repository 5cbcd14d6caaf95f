# Helpers of the gdb scripts: checks that end gdb with a failure at once,
# values of expressions, stop and exit events, monitor output.
import os
import re

import gdb

stops = []
exit_codes = []
gdb.events.stop.connect(lambda e: stops.append(e))
gdb.events.exited.connect(lambda e: exit_codes.append(getattr(e, "exit_code", None)))


def expect(ok, what):
    if not ok:
        print("FAILED: " + what, flush=True)
        os._exit(3)
    print("ok: " + what, flush=True)


def value(expr):
    return int(gdb.parse_and_eval(expr)) & 0xFFFFFFFF


def word(address):
    return int.from_bytes(gdb.selected_inferior().read_memory(address, 4).tobytes(), "little")


def run(command):
    return gdb.execute(command, to_string=True)


def instructions():
    m = re.search(r"([\d,]+) instructions", run("monitor time"))
    return int(m.group(1).replace(",", ""))


def is_store(insn):
    # A single or block store, or a halfword/doubleword store.
    return (insn & 0x0C100000) == 0x04000000 or (insn & 0x0E100000) == 0x08000000 or (insn & 0x0E1000F0) == 0x000000B0


def last_signal():
    e = stops[-1] if stops else None
    return getattr(e, "stop_signal", None)


def passed():
    print("SCRIPT PASSED", flush=True)
