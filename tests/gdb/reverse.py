# Going backwards: reverse-stepi then stepi comes back to the very same
# registers, memory, virtual time and instruction count; reverse-continue
# with a watchpoint stops at the store that last wrote the variable; with
# nothing to stop at it goes back to the start of the history.
from support import *


def registers():
    return [value("$r%d" % i) for i in range(13)] + [value("$sp"), value("$lr"), value("$pc"), value("$cpsr")]


run("break Run")
for _ in range(4):
    run("continue")
expect(value("Debug_Counter") == 3, "stopped at the fourth Run")
run("delete")
run("stepi 9")
regs, count, time = registers(), instructions(), run("monitor time")
stack = [word(value("$sp") - 32 + 4 * i) for i in range(8)]

run("reverse-stepi")
expect(instructions() == count - 1, "reverse-stepi goes back one instruction (%d)" % instructions())
expect(registers() != regs, "the registers are those of before")
run("stepi")
expect(instructions() == count, "stepi comes forward again")
expect(registers() == regs, "to the same registers")
expect(run("monitor time") == time, "at the same virtual time")
expect([word(value("$sp") - 32 + 4 * i) for i in range(8)] == stack, "with the same stack")

run("reverse-stepi 5")
expect(instructions() == count - 5, "reverse-stepi 5 goes back five")
run("stepi 5")
expect(registers() == regs and instructions() == count, "and stepi 5 forward again")

# Who last wrote Debug_Counter: gdb stops before the store that did.
run("watch Debug_Counter")
run("reverse-continue")
expect(stops and isinstance(stops[-1], gdb.BreakpointEvent), "reverse-continue stopped at the watchpoint")
back = instructions()
expect(back < count, "earlier in the run (%d < %d)" % (back, count))
pc = value("$pc")
expect(value("(unsigned)&Run") <= pc < value("(unsigned)&Run") + 64, "in Run (pc 0x%x)" % pc)
expect(value("Debug_Counter") == 3, "before the store that made Debug_Counter 4")
run("delete")

out = run("reverse-continue")
expect(instructions() == 0, "with nothing to stop at, back to the start of the history (%s)" % out.strip())

out = run("monitor history")
expect("moments" in out, "monitor history tells the history's range: " + out.strip())
out = run("monitor seek 0.3s")
run("continue")
expect(abs(float(re.search(r"virtual time ([\d.]+) ms", run("monitor time")).group(1)) - 300) < 10,
       "monitor seek, then continue, stops at that time: " + run("monitor time").strip())
run("continue")
expect(exit_codes == [0], "and forward to the exit: %s" % exit_codes)
passed()
