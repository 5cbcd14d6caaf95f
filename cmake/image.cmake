# Building program images for the robot.
#
# mbx_add_image(NAME SOURCES src... [OUTPUT_DIR dir] [RUNTIME lib] [WERROR])
#   Links the given application sources with the whole runtime into an ELF
#   named NAME, loaded at 0x200000, plus NAME.bin (the raw bytes as loaded),
#   NAME.map (the link map) and a size report at build time.
#   RUNTIME lib links another build of the runtime than mbxrt.
#   An application's warnings are warnings; WERROR (or MBX_APP_WERROR=ON for
#   every application) makes them errors, as they are in the SDK's own code.
#   Files are linked into an image with mbx_embed_file (cmake/assets.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

# The linker script takes its regions from the memory map header: it goes
# through the C preprocessor, and again whenever a header it includes changes.
set(MBX_LINKER_SCRIPT_SOURCE ${MBX_SOURCE_ROOT}/Internals/appimage.ld)
set(MBX_LINKER_SCRIPT ${CMAKE_BINARY_DIR}/appimage.ld)
add_custom_command(OUTPUT ${MBX_LINKER_SCRIPT}
    COMMAND ${CMAKE_C_COMPILER} -E -P -undef -x c -I ${MBX_SOURCE_ROOT}/Internals
            -MMD -MT ${MBX_LINKER_SCRIPT} -MF ${MBX_LINKER_SCRIPT}.d
            ${MBX_LINKER_SCRIPT_SOURCE} -o ${MBX_LINKER_SCRIPT}
    DEPENDS ${MBX_LINKER_SCRIPT_SOURCE}
    DEPFILE ${MBX_LINKER_SCRIPT}.d
    COMMENT "Preprocessing the linker script"
    VERBATIM)
add_custom_target(linker_script DEPENDS ${MBX_LINKER_SCRIPT})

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

option(MBX_APP_WERROR "treat warnings in application sources as errors" OFF)

function(mbx_add_image NAME)
    cmake_parse_arguments(IMG "WERROR" "OUTPUT_DIR;RUNTIME" "SOURCES" ${ARGN})
    if(NOT IMG_OUTPUT_DIR)
        set(IMG_OUTPUT_DIR ${CMAKE_BINARY_DIR})
    endif()
    if(NOT IMG_RUNTIME)
        set(IMG_RUNTIME mbxrt)
    endif()
    add_executable(${NAME} ${IMG_SOURCES})
    set_target_properties(${NAME} PROPERTIES
        SUFFIX ""
        RUNTIME_OUTPUT_DIRECTORY ${IMG_OUTPUT_DIR}
        LINK_DEPENDS ${MBX_LINKER_SCRIPT})
    if(IMG_WERROR OR MBX_APP_WERROR)
        target_compile_options(${NAME} PRIVATE ${MBX_OWN_COMPILE_OPTIONS} ${MBX_TARGET_DEBUG_OPTIONS})
    else()
        target_compile_options(${NAME} PRIVATE ${MBX_TARGET_COMPILE_OPTIONS} ${MBX_TARGET_DEBUG_OPTIONS})
    endif()
    target_include_directories(${NAME} PRIVATE ${MBX_SOURCE_ROOT})
    target_link_options(${NAME} PRIVATE
        -nostdlib -T ${MBX_LINKER_SCRIPT}
        -Wl,--gc-sections -Wl,-Map=${IMG_OUTPUT_DIR}/${NAME}.map -Wl,--print-memory-usage
        -Wl,--no-warn-rwx-segments)
    target_link_libraries(${NAME} PRIVATE -Wl,--whole-archive ${IMG_RUNTIME} -Wl,--no-whole-archive gcc)
    add_dependencies(${NAME} ${IMG_RUNTIME} linker_script)
    add_custom_command(TARGET ${NAME} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${NAME}> $<TARGET_FILE:${NAME}>.bin
        COMMAND ${CMAKE_SIZE} $<TARGET_FILE:${NAME}>
        VERBATIM)
endfunction()
