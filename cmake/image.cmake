# Building program images for the robot.
#
# mbx_add_image(NAME SOURCES src... [ASSETS file=symbol...] [OUTPUT_DIR dir])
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
#
# mbx_add_run(NAME [TARGET name] [ARGS robosim-options...])
#   A target (run_NAME unless TARGET names it) that runs image NAME in the
#   simulator, with the card in the build folder's card/ and the remote's
#   pictures in NAME-remote/. The simulator is the SDK's build/host/sim/robosim
#   (make -C SDK sim builds it), or ROBOSIM if set.
#
# These work from any project that has the SDK (add_subdirectory, or
# find_package(RobotSDK)): what they need travels with the mbx_image target,
# not in variables of the SDK's own scope.

include(${CMAKE_CURRENT_LIST_DIR}/assets.cmake)

function(mbx_add_image NAME)
    cmake_parse_arguments(IMG "" "OUTPUT_DIR" "SOURCES;ASSETS" ${ARGN})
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
    add_executable(${NAME} ${IMG_SOURCES})
    set_target_properties(${NAME} PROPERTIES SUFFIX "" RUNTIME_OUTPUT_DIRECTORY ${IMG_OUTPUT_DIR})
    target_link_options(${NAME} PRIVATE -Wl,-Map=${IMG_OUTPUT_DIR}/${NAME}.map)
    target_link_libraries(${NAME} PRIVATE mbx_image)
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

function(mbx_add_run NAME)
    cmake_parse_arguments(RUN "" "TARGET" "ARGS" ${ARGN})
    if(NOT RUN_TARGET)
        set(RUN_TARGET run_${NAME})
    endif()
    set(robosim ${ROBOSIM})
    if(NOT robosim)
        get_filename_component(robosim ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../build/host/sim/robosim ABSOLUTE)
    endif()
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
