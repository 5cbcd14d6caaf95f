# The host build: the runtime against a fake firmware, unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
find_package(GTest REQUIRED)

set(MBX_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# lld links the sanitized test programs two to three times faster than ld.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MBX_HAVE_LLD)
if(MBX_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()
# Where the arm preset's images are: the simulator's tests, the image tests and
# the benchmarks run them.
set(MBX_ARM_BUILD_DIR ${MBX_SOURCE_ROOT}/build/arm CACHE PATH "the robot build whose images the host tests run")

mbx_host_runtime(mbxrt_host ${MBX_SANITIZERS})

# The unit tests' fixture (a fresh fake firmware and runtime state per test),
# compiled once for every test program that uses it.
add_library(runtime_fixture OBJECT ${MBX_SOURCE_ROOT}/tests/unit/runtime_fixture.cpp)
target_link_libraries(runtime_fixture PUBLIC mbxrt_host GTest::gtest)
target_compile_options(runtime_fixture PRIVATE ${MBX_WARNINGS})

include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/scenario.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/pytest.cmake)
file(GLOB MBX_UNIT_TESTS CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/tests/unit/*.cpp)
list(REMOVE_ITEM MBX_UNIT_TESTS ${MBX_SOURCE_ROOT}/tests/unit/runtime_fixture.cpp)
add_executable(unit_tests ${MBX_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE runtime_fixture mbxrt_host GTest::gtest_main)
target_compile_options(unit_tests PRIVATE ${MBX_WARNINGS})
# GoogleTest's header parsed once, and the files compiled a few at a time
# (as the simulator's tests are, tests/sim/CMakeLists.txt).
target_precompile_headers(unit_tests PRIVATE <gtest/gtest.h>)
set_target_properties(unit_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
set_source_files_properties(${MBX_SOURCE_ROOT}/tests/unit/overlay_canvas_test.cpp
    ${MBX_SOURCE_ROOT}/tests/unit/overlay_compositor_test.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)

# Checks of the robot image's layout, read from the ELF the arm preset built.
add_executable(image_tests ${MBX_SOURCE_ROOT}/tests/image/image_test.cpp)
target_link_libraries(image_tests PRIVATE GTest::gtest_main)
target_compile_options(image_tests PRIVATE ${MBX_WARNINGS})
target_include_directories(image_tests PRIVATE ${MBX_SOURCE_ROOT})
target_compile_definitions(image_tests PRIVATE MBX_IMAGE="${MBX_ARM_BUILD_DIR}/appimage"
    MBX_IMAGE_NODEBUG="${MBX_ARM_BUILD_DIR}/tests/appimage_nodebug")
add_test(NAME image_layout COMMAND image_tests)

foreach(dir sim tests/sim tests/gdb tests/project tests/python tests/tools tools bench)
    add_subdirectory(${MBX_SOURCE_ROOT}/${dir} ${CMAKE_BINARY_DIR}/${dir})
endforeach()
# The fuzz targets: built by clang in build/host/fuzz, run by ctest from here.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz.cmake)
