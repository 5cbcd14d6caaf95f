# The robot build: the runtime library and the program images.
set(MBX_LINKER_SCRIPT ${MBX_SOURCE_ROOT}/Internals/appimage.ld)
include(${CMAKE_CURRENT_LIST_DIR}/image.cmake)

add_library(mbxrt STATIC ${MBX_RUNTIME_SOURCES} ${MBX_TARGET_ONLY_SOURCES})
target_compile_definitions(mbxrt PUBLIC MBX_TARGET=1)
target_compile_options(mbxrt PRIVATE ${MBX_TARGET_COMPILE_OPTIONS})
target_include_directories(mbxrt PUBLIC ${MBX_SOURCE_ROOT} ${MBX_SOURCE_ROOT}/Internals)

# The delivered image. Until the demo exists it carries a probe application.
if(EXISTS ${MBX_SOURCE_ROOT}/demo_app/app.cpp)
    mbx_add_image(appimage SOURCES ${MBX_SOURCE_ROOT}/demo_app/app.cpp)
else()
    mbx_add_image(appimage SOURCES ${MBX_SOURCE_ROOT}/tests/apps/probe_app.cpp)
endif()

# Images of the tests' own applications, for the simulator tests.
file(GLOB MBX_TEST_APPS CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/tests/apps/*.cpp)
foreach(app ${MBX_TEST_APPS})
    get_filename_component(name ${app} NAME_WE)
    mbx_add_image(${name} SOURCES ${app} OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)
endforeach()
