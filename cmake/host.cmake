# The host build: the runtime against a fake firmware, unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
find_package(GTest REQUIRED)

set(MBX_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(MBX_ARM_BUILD_DIR ${MBX_SOURCE_ROOT}/build/arm)

add_library(mbxrt_host STATIC ${MBX_RUNTIME_SOURCES}
    ${MBX_SOURCE_ROOT}/tests/fake/fake_firmware.cpp)
target_include_directories(mbxrt_host PUBLIC ${MBX_SOURCE_ROOT} ${MBX_SOURCE_ROOT}/Internals)
target_compile_options(mbxrt_host PUBLIC ${MBX_SANITIZERS} PRIVATE ${MBX_WARNINGS})
target_link_options(mbxrt_host PUBLIC ${MBX_SANITIZERS})
# The test runner keeps its own main; the runtime's main loop is reached as
# MBX_Host_Main.
set_source_files_properties(${MBX_SOURCE_ROOT}/Internals/main.cpp
    PROPERTIES COMPILE_DEFINITIONS main=MBX_Host_Main)

include(GoogleTest)
file(GLOB MBX_UNIT_TESTS CONFIGURE_DEPENDS ${MBX_SOURCE_ROOT}/tests/unit/*.cpp)
add_executable(unit_tests ${MBX_UNIT_TESTS})
target_link_libraries(unit_tests PRIVATE mbxrt_host GTest::gtest_main)
target_compile_options(unit_tests PRIVATE ${MBX_WARNINGS})
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)

# Checks of the robot image's layout, read from the ELF the arm preset built.
add_executable(image_tests ${MBX_SOURCE_ROOT}/tests/image/image_test.cpp)
target_link_libraries(image_tests PRIVATE GTest::gtest_main)
target_compile_options(image_tests PRIVATE ${MBX_WARNINGS})
target_include_directories(image_tests PRIVATE ${MBX_SOURCE_ROOT})
target_compile_definitions(image_tests PRIVATE MBX_IMAGE="${MBX_ARM_BUILD_DIR}/appimage"
    MBX_IMAGE_NODEBUG="${MBX_ARM_BUILD_DIR}/tests/appimage_nodebug")
add_test(NAME image_layout COMMAND image_tests)

if(EXISTS ${MBX_SOURCE_ROOT}/sim/CMakeLists.txt)
    add_subdirectory(${MBX_SOURCE_ROOT}/sim ${CMAKE_BINARY_DIR}/sim)
endif()
if(EXISTS ${MBX_SOURCE_ROOT}/tests/sim/CMakeLists.txt)
    add_subdirectory(${MBX_SOURCE_ROOT}/tests/sim ${CMAKE_BINARY_DIR}/tests/sim)
endif()
foreach(dir tools bench tests/fuzz tests/project)
    if(EXISTS ${MBX_SOURCE_ROOT}/${dir}/CMakeLists.txt)
        add_subdirectory(${MBX_SOURCE_ROOT}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    endif()
endforeach()
