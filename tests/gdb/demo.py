# The demo in the debugger: a breakpoint on Run, the trigger key given by a
# monitor command makes it start (a write watchpoint on the runtime's
# CMD_Length, the size of the command frame it draws, stops right after
# the store), the stop key ends it.
from support import *

run("break Run")
run("continue")
expect(value("$pc") == value("(unsigned)&Run"), "stopped at Run")
sp = value("$sp")
expect(sp % 8 == 0 and 0x700000 <= sp < 0x800000, "sp 0x%x on the main stack" % sp)
expect("pressed" in run("monitor keys 0x04"), "monitor keys")
run("watch CMD_Length")
run("delete 1")
run("continue")
expect(stops[-1].breakpoints[-1].type == gdb.BP_HARDWARE_WATCHPOINT, "the watchpoint on CMD_Length fired")
expect(value("CMD_Length") != 0, "the demo started drawing")
expect(is_store(word(value("$pc") - 4)), "right after the store")
run("delete")
run("monitor keys 0x100 10s")
run("continue")
expect(exit_codes == [0], "the exit status arrives: %s" % exit_codes)
passed()
