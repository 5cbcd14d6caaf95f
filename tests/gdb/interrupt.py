# Ctrl-C stops a busy loop; the program goes on from there.
import os
from support import *

run("set var Debug_Mode = 1")
open(os.environ["GDB_MARK"], "w").close()
run("continue")
expect(last_signal() == "SIGINT", "stopped by the interrupt: %s" % last_signal())
expect(value("$pc") >= value("(unsigned)&Run") and value("$pc") < value("(unsigned)&Run") + 0x100, "in the busy loop in Run")
run("set var Debug_Mode = 0")
run("continue")
expect(exit_codes == [0], "the exit status arrives: %s" % exit_codes)
passed()
