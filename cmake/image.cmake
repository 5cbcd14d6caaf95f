# Building program images for the robot.
#
# mbx_add_image(NAME SOURCES src... [ASSETS file=symbol...] [OUTPUT_DIR dir]
#               [RUNTIME lib] [WERROR])
#   Links the given application sources with the whole runtime into an ELF
#   named NAME, loaded at 0x200000, plus NAME.bin (the raw bytes as loaded),
#   NAME.map (the link map) and a size report at build time. The image goes
#   to the top of the build folder unless OUTPUT_DIR says otherwise.
#   Each ASSETS entry links a file into the image under a symbol, as
#   mbx_embed_file does (a relative file is taken from the calling folder):
#       ASSETS logo.bmp=Logo    ->  extern "C" const unsigned char Logo[];
#                                   extern "C" const unsigned int Logo_size;
#   The small C library (memcpy, strlen, snprintf, ...) is linked after the
#   runtime: only what the image calls comes along. A call to a routine that
#   neither offers fails at link with a list of what they do offer.
#   RUNTIME lib links another build of the runtime than mbxrt.
#   An application's warnings are warnings; WERROR (or MBX_APP_WERROR=ON for
#   every application) makes them errors, as they are in the SDK's own code.
#
# mbx_add_run(NAME [TARGET name] [ARGS robosim-options...])
#   A target (run_NAME unless TARGET names it) that runs image NAME in the
#   simulator, with the card in the build folder's card/ and the remote's
#   pictures in NAME-remote/.
#
# mbx_add_sim_test(NAME test IMAGE name [ARGS robosim-options...])
#   A test (ctest) that runs the image in the simulator with its own card
#   folder, test-card/, and passes when the image ends through the exit
#   service: a fault, a used-up budget or a refused option fails it.
#
# The simulator is the SDK's build/host/sim/robosim (`make sim` in the SDK
# builds it), or the ROBOSIM variable if set.
#
# These work in any project that has the SDK (add_subdirectory, or
# find_package(RobotSDK)): what an image needs travels with the mbx_image
# target (cmake/runtime.cmake), not in variables of the SDK's own scope.

include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/scenario.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/pytest.cmake)

option(MBX_APP_WERROR "treat warnings in application sources as errors" OFF)

function(mbx_add_image NAME)
    cmake_parse_arguments(IMG "WERROR" "OUTPUT_DIR;RUNTIME" "SOURCES;ASSETS" ${ARGN})
    if(NOT IMG_SOURCES)
        message(FATAL_ERROR "mbx_add_image(${NAME}): no SOURCES")
    endif()
    if(NOT TARGET mbx_image)
        message(FATAL_ERROR "mbx_add_image(${NAME}): the SDK's runtime is not in this build "
            "(add_subdirectory the SDK or find_package(RobotSDK) first)")
    endif()
    if(NOT IMG_OUTPUT_DIR)
        set(IMG_OUTPUT_DIR ${CMAKE_BINARY_DIR})
    endif()
    if(NOT IMG_RUNTIME)
        set(IMG_RUNTIME mbxrt)
    endif()
    add_executable(${NAME} ${IMG_SOURCES})
    set_target_properties(${NAME} PROPERTIES SUFFIX "" RUNTIME_OUTPUT_DIRECTORY ${IMG_OUTPUT_DIR})
    if(IMG_WERROR OR MBX_APP_WERROR)
        target_compile_options(${NAME} PRIVATE -Werror)
    endif()
    target_link_options(${NAME} PRIVATE -Wl,-Map=${IMG_OUTPUT_DIR}/${NAME}.map)
    target_link_libraries(${NAME} PRIVATE mbx_image -Wl,--whole-archive ${IMG_RUNTIME} -Wl,--no-whole-archive mbxapi mbxc gcc)
    add_dependencies(${NAME} ${IMG_RUNTIME} mbxapi linker_script)
    foreach(asset ${IMG_ASSETS})
        if(NOT asset MATCHES "^(.+)=([^=]+)$")
            message(FATAL_ERROR "mbx_add_image(${NAME}): ASSETS entry '${asset}' is not file=symbol")
        endif()
        mbx_embed_file(${NAME} FILE ${CMAKE_MATCH_1} SYMBOL ${CMAKE_MATCH_2})
    endforeach()
    add_custom_command(TARGET ${NAME} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${NAME}> $<TARGET_FILE:${NAME}>.bin
        COMMAND ${CMAKE_SIZE} $<TARGET_FILE:${NAME}>
        VERBATIM)
endfunction()

function(_mbx_robosim OUT)
    set(robosim ${ROBOSIM})
    if(NOT robosim)
        get_filename_component(robosim ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../build/host/sim/robosim ABSOLUTE)
    endif()
    set(${OUT} ${robosim} PARENT_SCOPE)
endfunction()

function(mbx_add_run NAME)
    cmake_parse_arguments(RUN "" "TARGET" "ARGS" ${ARGN})
    if(NOT RUN_TARGET)
        set(RUN_TARGET run_${NAME})
    endif()
    _mbx_robosim(robosim)
    set(card ${CMAKE_BINARY_DIR}/card)
    add_custom_target(${RUN_TARGET}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${card}
        COMMAND ${robosim} $<TARGET_FILE:${NAME}> --card ${card}
                --remote-png ${CMAKE_BINARY_DIR}/${NAME}-remote ${RUN_ARGS}
        DEPENDS ${NAME}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        COMMENT "Running ${NAME} in the simulator (${robosim})"
        USES_TERMINAL
        VERBATIM)
endfunction()

# mbx_add_profile(NAME [TARGET target] [ARGS ...]): a target (profile_NAME
# by default) that runs image NAME in the simulator with the profiler on:
# NAME.folded (collapsed stacks) and NAME.callgrind in the build folder, and
# callgrind_annotate's top functions printed.
function(mbx_add_profile NAME)
    cmake_parse_arguments(PROF "" "TARGET" "ARGS" ${ARGN})
    if(NOT PROF_TARGET)
        set(PROF_TARGET profile_${NAME})
    endif()
    _mbx_robosim(robosim)
    set(card ${CMAKE_BINARY_DIR}/card)
    add_custom_target(${PROF_TARGET}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${card}
        COMMAND ${robosim} $<TARGET_FILE:${NAME}> --card ${card} --profile ${CMAKE_BINARY_DIR}/${NAME}.folded
                --callgrind ${CMAKE_BINARY_DIR}/${NAME}.callgrind ${PROF_ARGS}
        COMMAND callgrind_annotate --auto=no --threshold=95 ${CMAKE_BINARY_DIR}/${NAME}.callgrind
        DEPENDS ${NAME}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        COMMENT "Profiling ${NAME} in the simulator: ${NAME}.folded, ${NAME}.callgrind"
        USES_TERMINAL
        VERBATIM)
endfunction()

function(mbx_add_sim_test)
    cmake_parse_arguments(T "" "NAME;IMAGE" "ARGS" ${ARGN})
    if(NOT T_NAME OR NOT T_IMAGE)
        message(FATAL_ERROR "mbx_add_sim_test: NAME and IMAGE are both needed")
    endif()
    _mbx_robosim(robosim)
    set(card ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-card)
    add_test(NAME ${T_NAME} COMMAND ${robosim} $<TARGET_FILE:${T_IMAGE}> --card ${card} ${T_ARGS})
endfunction()
