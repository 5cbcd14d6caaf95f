# The robot build: the runtime library and the SDK's own program images.
include(${CMAKE_CURRENT_LIST_DIR}/runtime.cmake)

# The delivered image: the demo, compiled once. That object is linked into
# appimage and delivered as build/arm/app.o, every runtime call left undefined.
add_library(demo_app OBJECT ${MBX_SOURCE_ROOT}/demo_app/app.cpp)
target_compile_options(demo_app PRIVATE ${MBX_OWN_COMPILE_OPTIONS} ${MBX_TARGET_DEBUG_OPTIONS})
target_include_directories(demo_app PRIVATE ${MBX_SOURCE_ROOT})
target_compile_definitions(demo_app PRIVATE MBX_TARGET=1)
set(MBX_APP_OBJECT ${CMAKE_BINARY_DIR}/app.o)
add_custom_command(OUTPUT ${MBX_APP_OBJECT}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:demo_app> ${MBX_APP_OBJECT}
    DEPENDS demo_app $<TARGET_OBJECTS:demo_app>
    COMMENT "Delivering the demo as app.o"
    VERBATIM)
add_custom_target(app_object ALL DEPENDS ${MBX_APP_OBJECT})
mbx_add_image(appimage SOURCES $<TARGET_OBJECTS:demo_app> WERROR)
# The delivered object linked on its own against the runtime, as a user
# of app.o would: the simulator tests compare it with appimage.
set_source_files_properties(${MBX_APP_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
mbx_add_image(appimage_from_object SOURCES ${MBX_APP_OBJECT} OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests WERROR)
add_dependencies(appimage_from_object app_object)
# The delivered image built again without debug information: the image
# tests check that its loaded bytes are the same.
mbx_runtime_library(mbxrt_nodebug)
# The link script keeps the runtime by its archive's name.
set_target_properties(mbxrt_nodebug PROPERTIES OUTPUT_NAME mbxrt ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/nodebug)
add_library(demo_app_nodebug OBJECT ${MBX_SOURCE_ROOT}/demo_app/app.cpp)
target_compile_options(demo_app_nodebug PRIVATE ${MBX_OWN_COMPILE_OPTIONS})
target_include_directories(demo_app_nodebug PRIVATE ${MBX_SOURCE_ROOT})
target_compile_definitions(demo_app_nodebug PRIVATE MBX_TARGET=1)
mbx_add_image(appimage_nodebug SOURCES $<TARGET_OBJECTS:demo_app_nodebug> RUNTIME mbxrt_nodebug
              OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests WERROR)

# Images of the tests' own applications, for the simulator tests.
file(GLOB MBX_TEST_APPS CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/tests/apps/*.cpp)
foreach(app ${MBX_TEST_APPS})
    get_filename_component(name ${app} NAME_WE)
    mbx_add_image(${name} SOURCES ${app} OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests WERROR)
endforeach()

# Example applications, with the assets they embed.
add_subdirectory(${MBX_SOURCE_ROOT}/examples ${CMAKE_BINARY_DIR}/examples)

# Images of the benchmarks, run in the simulator by the host build.
add_subdirectory(${MBX_SOURCE_ROOT}/bench/arm ${CMAKE_BINARY_DIR}/bench)

# stdh.h compiles for an application written in C, too.
add_library(c_application OBJECT ${MBX_SOURCE_ROOT}/tests/image/c_application.c)
target_compile_options(c_application PRIVATE -std=c11 -ffreestanding -Wall -Wextra -Werror -pedantic)
target_compile_definitions(c_application PRIVATE MBX_TARGET=1)
target_include_directories(c_application PRIVATE ${MBX_SOURCE_ROOT})

# Every formatting call is checked as printf is, so a wrong argument type
# shows at compile time.
add_test(NAME format_arguments_checked
    COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
            "-DFLAGS=-mcpu=arm926ej-s;-marm;-ffreestanding;-std=c++17;-DMBX_TARGET=1;-I${MBX_SOURCE_ROOT}"
            -DSOURCE=${MBX_SOURCE_ROOT}/tests/image/format_mistakes.cpp
            -P ${MBX_SOURCE_ROOT}/cmake/check_format_warnings.cmake)

# An application's warnings stay warnings: this one has one, and builds.
mbx_add_image(warning_app SOURCES ${MBX_SOURCE_ROOT}/tests/image/warning_app.cpp OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)
set_target_properties(warning_app PROPERTIES EXCLUDE_FROM_ALL TRUE)
add_test(NAME application_warnings_are_not_errors
    COMMAND sh -c "rm -f $<TARGET_FILE:warning_app> CMakeFiles/warning_app.dir/tests/image/warning_app.cpp.obj && ${CMAKE_COMMAND} --build . --target warning_app"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(application_warnings_are_not_errors PROPERTIES PASS_REGULAR_EXPRESSION "warning: unused variable")

# Applications of one's own, without editing the build:
#   cmake --preset arm -DMBX_APPS="/path/to/myapp.cpp;/path/to/logo.bmp=Logo;/path/to/other.cpp"
# Each source (with Start, Run and End) becomes build/arm/<name> and <name>.bin;
# an entry file=symbol embeds that file into the application named before it.
set(MBX_APPS "" CACHE STRING "application sources to build into images of their own")
set(app_name "")
foreach(entry ${MBX_APPS})
    if(entry MATCHES "=")
        if(NOT app_name)
            message(FATAL_ERROR "MBX_APPS: '${entry}' comes before any application source")
        endif()
        list(APPEND app_assets_${app_name} ${entry})
    else()
        get_filename_component(app_name ${entry} NAME_WE)
        if(TARGET ${app_name})
            message(FATAL_ERROR "MBX_APPS: '${entry}' would be image ${app_name}, a name the SDK's build "
                "already has: rename the source")
        endif()
        list(APPEND app_names ${app_name})
        set(app_source_${app_name} ${entry})
    endif()
endforeach()
foreach(name ${app_names})
    mbx_add_image(${name} SOURCES ${app_source_${name}} ASSETS ${app_assets_${name}})
endforeach()

# The runtime's size against the committed baseline (cmake/check_size.cmake):
# fails on growth beyond the margin; `make size-baseline` rewrites it.
set(MBX_SIZE_BASELINE ${MBX_SOURCE_ROOT}/tests/image/runtime_size.txt)
set(MBX_SIZE_CHECK ${CMAKE_COMMAND} -DSIZE_TOOL=${CMAKE_SIZE} -DLIBRARY=$<TARGET_FILE:mbxrt>
    -DBASELINE=${MBX_SIZE_BASELINE})
add_test(NAME runtime_size COMMAND ${MBX_SIZE_CHECK} -P ${MBX_SOURCE_ROOT}/cmake/check_size.cmake)
add_custom_target(size_baseline
    COMMAND ${MBX_SIZE_CHECK} -DUPDATE=ON -P ${MBX_SOURCE_ROOT}/cmake/check_size.cmake
    DEPENDS mbxrt VERBATIM)
