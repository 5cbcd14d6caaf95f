# The robot build: the runtime library and the SDK's own program images.
include(${CMAKE_CURRENT_LIST_DIR}/runtime.cmake)

# The delivered image. Until the demo exists it carries a probe application.
if(EXISTS ${MBX_SOURCE_ROOT}/demo_app/app.cpp)
    # The demo is compiled once: that object is linked into appimage and
    # delivered as build/arm/app.o, every runtime call left undefined.
    add_library(demo_app OBJECT ${MBX_SOURCE_ROOT}/demo_app/app.cpp)
    target_compile_options(demo_app PRIVATE ${MBX_TARGET_COMPILE_OPTIONS})
    target_include_directories(demo_app PRIVATE ${MBX_SOURCE_ROOT})
    target_compile_definitions(demo_app PRIVATE MBX_TARGET=1)
    set(MBX_APP_OBJECT ${CMAKE_BINARY_DIR}/app.o)
    add_custom_command(OUTPUT ${MBX_APP_OBJECT}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:demo_app> ${MBX_APP_OBJECT}
        DEPENDS demo_app $<TARGET_OBJECTS:demo_app>
        COMMENT "Delivering the demo as app.o"
        VERBATIM)
    add_custom_target(app_object ALL DEPENDS ${MBX_APP_OBJECT})
    mbx_add_image(appimage SOURCES $<TARGET_OBJECTS:demo_app>)
    # The delivered object linked on its own against the runtime, as a user
    # of app.o would: the simulator tests compare it with appimage.
    set_source_files_properties(${MBX_APP_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    mbx_add_image(appimage_from_object SOURCES ${MBX_APP_OBJECT} OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)
    add_dependencies(appimage_from_object app_object)
else()
    mbx_add_image(appimage SOURCES ${MBX_SOURCE_ROOT}/tests/apps/probe_app.cpp)
endif()

# Images of the tests' own applications, for the simulator tests.
file(GLOB MBX_TEST_APPS CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/tests/apps/*.cpp)
foreach(app ${MBX_TEST_APPS})
    get_filename_component(name ${app} NAME_WE)
    mbx_add_image(${name} SOURCES ${app} OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)
endforeach()

# Example applications, with the assets they embed.
if(EXISTS ${MBX_SOURCE_ROOT}/examples/CMakeLists.txt)
    add_subdirectory(${MBX_SOURCE_ROOT}/examples ${CMAKE_BINARY_DIR}/examples)
endif()

# Images of the benchmarks, run in the simulator by the host build.
if(EXISTS ${MBX_SOURCE_ROOT}/bench/arm/CMakeLists.txt)
    add_subdirectory(${MBX_SOURCE_ROOT}/bench/arm ${CMAKE_BINARY_DIR}/bench)
endif()

# stdh.h compiles for an application written in C, too.
add_library(c_application OBJECT ${MBX_SOURCE_ROOT}/tests/image/c_application.c)
target_compile_options(c_application PRIVATE -std=c11 -ffreestanding -Wall -Wextra -Werror -pedantic)
target_compile_definitions(c_application PRIVATE MBX_TARGET=1)
target_include_directories(c_application PRIVATE ${MBX_SOURCE_ROOT})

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
        list(APPEND app_names ${app_name})
        set(app_source_${app_name} ${entry})
    endif()
endforeach()
foreach(name ${app_names})
    mbx_add_image(${name} SOURCES ${app_source_${name}} ASSETS ${app_assets_${name}})
endforeach()
