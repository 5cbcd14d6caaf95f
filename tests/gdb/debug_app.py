# The debugger on a small image: stopped before the first instruction, a
# breakpoint, a global, exact single steps, a watchpoint on the camera
# frame that the simulator writes, a variable the program takes, the exit.
from support import *

expect(value("$pc") == value("(unsigned)&_start"), "stopped at the entry")
expect(instructions() == 0, "before the first instruction")
run("break Run")
run("continue")
expect(value("$pc") == value("(unsigned)&Run"), "continue stops at the breakpoint on Run")
sp = value("$sp")
expect(sp % 8 == 0 and 0x700000 <= sp < 0x800000, "sp 0x%x is on the main stack, 8-byte aligned" % sp)
expect(value("Debug_Counter") == 0, "a global printed")
before, pc = instructions(), value("$pc")
run("stepi 5")
expect(instructions() == before + 5, "stepi 5 runs exactly five instructions")
expect(value("$pc") != pc, "and the pc moved on")

run("delete")
run("break *Debug_Frame")  # at the entry, where r0 is the frame
run("continue")
frame = value("$r0")
frames = value("Debug_Frames")
run("delete")
# An access watchpoint: the test pattern may repeat, and gdb reports a
# write watchpoint only when the value changes.
run("awatch *(char (*)[38400]) 0x%x" % frame)
run("continue")
expect(stops[-1].breakpoints[-1].type == gdb.BP_ACCESS_WATCHPOINT, "the watchpoint on the camera frame fired")
# gdb steps one instruction past a watchpoint's stop, as on the processor.
expect(value("$pc") == value("(unsigned)&Debug_Frame") + 4, "as the simulator wrote the frame, as the routine began (pc 0x%x)" % value("$pc"))
expect(value("Debug_Frames") == frames + 1, "the routine stopped at ran to its end, the next one has not counted the new frame yet")
run("delete")

run("set var Debug_Input = 7")
run("break End")
run("continue")
expect(value("Debug_Result") == 21, "the program took the value set from the debugger")
run("delete")
run("continue")
expect(exit_codes == [0], "the exit status arrives: %s" % exit_codes)
passed()
