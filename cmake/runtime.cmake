# The runtime for the robot and what every program image is linked with:
# the SDK's own build and an application's project (through add_subdirectory
# or find_package) both include this.
include(${CMAKE_CURRENT_LIST_DIR}/image.cmake)

set(MBX_TARGET_COMPILE_OPTIONS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-use-cxa-atexit -fno-builtin -fno-tree-loop-distribute-patterns
    -ffunction-sections -fdata-sections
    -Wall -Wextra)
# The runtime and the SDK's own images.
set(MBX_OWN_COMPILE_OPTIONS ${MBX_TARGET_COMPILE_OPTIONS} -Werror)
# Debug information for gdb and for source lines in robosim's messages; it
# leaves the loaded bytes unchanged (the image tests compare).
set(MBX_TARGET_DEBUG_OPTIONS -g)

function(mbx_runtime_library name)
    add_library(${name} STATIC ${MBX_RUNTIME_SOURCES} ${MBX_TARGET_ONLY_SOURCES})
    target_compile_definitions(${name} PUBLIC MBX_TARGET=1)
    target_compile_options(${name} PRIVATE ${MBX_OWN_COMPILE_OPTIONS} ${ARGN})
    target_include_directories(${name} PUBLIC ${MBX_SOURCE_ROOT} ${MBX_SOURCE_ROOT}/Internals)
endfunction()
mbx_runtime_library(mbxrt ${MBX_TARGET_DEBUG_OPTIONS})

# The application calls that an image carries only when it calls them
# (camera routine, key edges, long timer, text widths, sound from memory,
# debug print): an ordinary archive after the runtime, so an image that uses
# none of them is the same as before they existed.
add_library(mbxapi STATIC ${MBX_API_SOURCES})
target_compile_definitions(mbxapi PRIVATE MBX_TARGET=1)
target_compile_options(mbxapi PRIVATE ${MBX_OWN_COMPILE_OPTIONS} ${MBX_TARGET_DEBUG_OPTIONS})
target_include_directories(mbxapi PRIVATE ${MBX_SOURCE_ROOT} ${MBX_SOURCE_ROOT}/Internals)

# The C library: memcpy, strlen, snprintf and the like over the runtime's
# own routines. Linked after the runtime as an ordinary archive, so an image
# carries only the routines it calls.
add_library(mbxc STATIC ${MBX_LIBC_SOURCES})
target_compile_options(mbxc PRIVATE ${MBX_OWN_COMPILE_OPTIONS} ${MBX_TARGET_DEBUG_OPTIONS})
target_include_directories(mbxc PRIVATE ${MBX_SOURCE_ROOT}/Internals)

# A routine neither offers fails the link with a list of what they do offer
# (cmake/missing-routine.sh, run by the linker with the undefined name).
set(MBX_MISSING_ROUTINE ${CMAKE_CURRENT_BINARY_DIR}/missing-routine.sh)
set_target_properties(mbxc PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
file(WRITE ${MBX_MISSING_ROUTINE} "#!/bin/sh\nexec '${MBX_SOURCE_ROOT}/cmake/missing-routine.sh' '${CMAKE_NM}' '${CMAKE_CURRENT_BINARY_DIR}/libmbxc.a' \"$@\"\n")
file(CHMOD ${MBX_MISSING_ROUTINE} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Linker scripts take their regions from the memory map header: each goes
# through the C preprocessor, and again whenever a header it includes changes.
#   mbx_linker_script(TARGET SOURCE OUTPUT): the target makes OUTPUT.
function(mbx_linker_script TARGET SOURCE OUTPUT)
    add_custom_command(OUTPUT ${OUTPUT}
        COMMAND ${CMAKE_C_COMPILER} -E -P -undef -x c -I ${MBX_SOURCE_ROOT}/Internals
                -MMD -MT ${OUTPUT} -MF ${OUTPUT}.d ${SOURCE} -o ${OUTPUT}
        DEPENDS ${SOURCE}
        DEPFILE ${OUTPUT}.d
        COMMENT "Preprocessing the linker script ${OUTPUT}"
        VERBATIM)
    add_custom_target(${TARGET} DEPENDS ${OUTPUT})
endfunction()
set(MBX_LINKER_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/appimage.ld)
mbx_linker_script(linker_script ${MBX_SOURCE_ROOT}/Internals/appimage.ld ${MBX_LINKER_SCRIPT})

# Everything an application's image needs, as usage requirements of one
# target, so that mbx_add_image works in any scope: the compile flags, the
# SDK's headers and the linker script.
add_library(mbx_image INTERFACE)
target_compile_features(mbx_image INTERFACE cxx_std_17)
target_compile_options(mbx_image INTERFACE ${MBX_TARGET_COMPILE_OPTIONS} ${MBX_TARGET_DEBUG_OPTIONS})
target_include_directories(mbx_image INTERFACE ${MBX_SOURCE_ROOT})
target_link_options(mbx_image INTERFACE
    -nostdlib -T ${MBX_LINKER_SCRIPT} -Wl,--gc-sections -Wl,--print-memory-usage -Wl,--no-warn-rwx-segments
    -Wl,--error-handling-script=${MBX_MISSING_ROUTINE})
set_property(TARGET mbx_image PROPERTY INTERFACE_LINK_DEPENDS ${MBX_LINKER_SCRIPT})
