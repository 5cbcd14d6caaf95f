# The SDK as a package for an application's own project:
#     find_package(RobotSDK REQUIRED CONFIG HINTS /path/to/sdk)
# brings in the runtime (built in the project's build folder, under
# robot_sdk/) and mbx_add_image, mbx_embed_file and mbx_add_run. The project
# must be configured with the SDK's toolchain (cmake/arm-none-eabi.cmake);
# templates/app/CMakeLists.txt sets it before project().
get_filename_component(RobotSDK_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT TARGET mbx_image)
    add_subdirectory(${RobotSDK_ROOT} ${CMAKE_BINARY_DIR}/robot_sdk EXCLUDE_FROM_ALL)
endif()
# The simulator the run targets and tests use, for a project's own tests
# (add_test(... COMMAND ${RobotSDK_ROBOSIM} ...)): -DROBOSIM=PATH, or the
# SDK's build/host/sim/robosim. Said at configure when it is not there yet.
if(ROBOSIM)
    set(RobotSDK_ROBOSIM ${ROBOSIM})
else()
    set(RobotSDK_ROBOSIM ${RobotSDK_ROOT}/build/host/sim/robosim)
endif()
if(NOT EXISTS ${RobotSDK_ROBOSIM})
    message(WARNING "No simulator at ${RobotSDK_ROBOSIM}: the run target and the tests need it. "
        "Build it with `make -C ${RobotSDK_ROOT} sim`, or configure with -DROBOSIM=/path/to/robosim.")
endif()
set(RobotSDK_FOUND TRUE)
