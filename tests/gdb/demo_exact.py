# Breakpoints, single steps and a watchpoint do not change the run: the
# driver compares the end with a run without the debugger.
from support import *

run("break Run")
for _ in range(3):
    run("continue")
    run("stepi 7")
run("delete")
run("watch CMD_Length")
run("continue")
run("stepi 3")
run("continue")
run("delete")
run("continue")
expect(exit_codes == [0], "the exit status arrives: %s" % exit_codes)
passed()
