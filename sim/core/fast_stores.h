// Guest stores at the speed of loads on Unicorn 2.0.1.
//
// That build never clears the not-dirty flag of a writable page, so every
// guest store leaves the inline fast path for a helper that looks for
// translated code to invalidate (and allocates while doing so): a store
// costs about forty loads. fast_stores.cpp replaces three of the library's
// internal functions, which it calls through its own symbol table, so that
// pages holding no translated code are marked clean when they enter the
// emulator's TLB, and pages that get code are taken out of the TLB again so
// that stores into them take the checking path (self-modifying code, code
// written into data and then run). Read-only pages, memory-mapped registers,
// write hooks and watchpoints keep their own slow path: only an entry that
// is plain writable RAM with nothing but the not-dirty flag is changed.
//
// The replacement depends on that exact build's internals, so it acts only
// when the library reports version 2.0.1 at run time, and is compiled in
// only when the build found 2.0.1 (ROBOSIM_FAST_STORES). Any other version
// runs the library's own path untouched.
//
// A write hook added after code was translated is not seen by that code
// until the translated code is dropped (the machine drops it whenever its
// hooks change).
#pragma once

namespace robosim {

// Whether stores take the fast path in this process (the build has the
// replacement and the library is the version it was made for).
bool fast_stores_active();

} // namespace robosim
