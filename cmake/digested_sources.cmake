# The sources whose digest is the simulator's version, as recordings and
# saved moments name it: what decides a run (the core, the device models,
# the world, the list of devices, the layouts and service table shared with
# the runtime, the font reader). Front ends and outputs are left out, so
# that changing them leaves recordings valid. Relative to the source root.
set(ROBOSIM_DIGESTED_GLOBS
    sim/core/*.cpp sim/core/*.h sim/devices/*.cpp sim/devices/*.h sim/world/*.cpp sim/world/*.h sim/device_list.cpp
    Internals/layout/*.h Internals/ZOPI_services.h tools/font/psf_font.cpp tools/font/psf_font.h)
