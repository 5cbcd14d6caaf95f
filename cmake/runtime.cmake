# The runtime for the robot and what every program image is linked with:
# the SDK's own build and an application's project (through add_subdirectory
# or find_package) both include this.
include(${CMAKE_CURRENT_LIST_DIR}/image.cmake)

set(MBX_TARGET_COMPILE_OPTIONS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-use-cxa-atexit -fno-builtin -fno-tree-loop-distribute-patterns
    -ffunction-sections -fdata-sections
    -Wall -Wextra -Werror)

add_library(mbxrt STATIC ${MBX_RUNTIME_SOURCES} ${MBX_TARGET_ONLY_SOURCES})
target_compile_definitions(mbxrt PUBLIC MBX_TARGET=1)
target_compile_options(mbxrt PRIVATE ${MBX_TARGET_COMPILE_OPTIONS})
target_include_directories(mbxrt PUBLIC ${MBX_SOURCE_ROOT} ${MBX_SOURCE_ROOT}/Internals)

# Everything an image needs, as usage requirements of one target, so that
# mbx_add_image works in any scope: the application's compile flags, the
# linker script, and the runtime linked whole.
set(MBX_LINKER_SCRIPT ${MBX_SOURCE_ROOT}/Internals/appimage.ld)
add_library(mbx_image INTERFACE)
target_compile_features(mbx_image INTERFACE cxx_std_17)
target_compile_options(mbx_image INTERFACE ${MBX_TARGET_COMPILE_OPTIONS})
target_link_options(mbx_image INTERFACE
    -nostdlib -T ${MBX_LINKER_SCRIPT} -Wl,--gc-sections -Wl,--no-warn-rwx-segments)
set_property(TARGET mbx_image PROPERTY INTERFACE_LINK_DEPENDS ${MBX_LINKER_SCRIPT})
target_link_libraries(mbx_image INTERFACE -Wl,--whole-archive mbxrt -Wl,--no-whole-archive gcc)
