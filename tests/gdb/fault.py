# A guest fault stops in the debugger with its signal, at the faulting
# instruction; going on ends the run with robosim's status for it.
from support import *

run("set var Fault_Select = 1")
run("continue")
expect(last_signal() == "SIGSEGV", "an unmapped write stops with SIGSEGV: %s" % last_signal())
pc = value("$pc")
start = value("(unsigned)&Fault_NullWrite")
expect(start <= pc < start + 0x40, "at 0x%x in Fault_NullWrite" % pc)
expect(is_store(word(pc)), "the faulting instruction is the store")
run("continue")
expect(exit_codes == [10], "the exit status arrives: %s" % exit_codes)
passed()
