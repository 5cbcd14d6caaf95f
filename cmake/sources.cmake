# The source lists, each a glob of its folder, shared by every build that
# compiles them (robot, host, fuzz).
#
#   MBX_RUNTIME_SOURCES      Internals/*.cpp: every subsystem, one file each
#   MBX_API_SOURCES          Internals/api/*.cpp: application calls an image
#                            carries only when it calls them
#   MBX_TARGET_ONLY_SOURCES  the entry code and the trap stubs: on the robot only
#   MBX_LIBC_SOURCES         libc/*.cpp: the small C library, on the robot only
#                            (the host has its own)
#   MBX_FAKE_SOURCES         tests/fake/*.cpp: the fake firmware and register
#                            file the host builds link instead
#   ROBOSIM_<WING>_SOURCES   sim/<wing>/*.cpp: the simulator's wings (core,
#                            devices, world, front, outputs), a library each
#   MBX_PSF_FONT_SOURCES     the PSF font reader of the font tool and the remote

file(GLOB MBX_RUNTIME_SOURCES CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/Internals/*.cpp)
file(GLOB MBX_API_SOURCES CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/Internals/api/*.cpp)
set(MBX_TARGET_ONLY_SOURCES
    ${MBX_SOURCE_ROOT}/Internals/startS.S
    ${MBX_SOURCE_ROOT}/Internals/API_LIBs.S)

file(GLOB MBX_LIBC_SOURCES CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/libc/*.cpp)

file(GLOB MBX_FAKE_SOURCES CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/tests/fake/*.cpp)

set(ROBOSIM_WINGS core devices world front outputs)
foreach(wing ${ROBOSIM_WINGS})
    string(TOUPPER ${wing} WING)
    file(GLOB ROBOSIM_${WING}_SOURCES CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/sim/${wing}/*.cpp)
endforeach()

set(MBX_PSF_FONT_SOURCES ${MBX_SOURCE_ROOT}/tools/font/psf_font.cpp)

# The runtime built for a host program (unit tests, fuzzers), with the fake
# firmware behind its seam and the given sanitizer flags. The program keeps
# its own main; the runtime's main loop is reached as MBX_Host_Main.
function(mbx_host_runtime NAME)
    add_library(${NAME} STATIC ${MBX_RUNTIME_SOURCES} ${MBX_API_SOURCES} ${MBX_FAKE_SOURCES})
    target_include_directories(${NAME} PUBLIC ${MBX_SOURCE_ROOT} ${MBX_SOURCE_ROOT}/Internals)
    target_compile_options(${NAME} PUBLIC ${ARGN} PRIVATE ${MBX_WARNINGS})
    target_link_options(${NAME} PUBLIC ${ARGN})
endfunction()
if(NOT CMAKE_CROSSCOMPILING)
    set_source_files_properties(${MBX_SOURCE_ROOT}/Internals/main.cpp
        PROPERTIES COMPILE_DEFINITIONS main=MBX_Host_Main)
endif()
