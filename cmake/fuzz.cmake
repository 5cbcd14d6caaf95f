# The fuzz targets, two ways from one list (tests/fuzz/CMakeLists.txt):
#   mbx_add_fuzzer(NAME LINK lib... CORPUS dir [DICT file])
# builds tests/fuzz/NAME.cpp linked with the libraries (mbxrt_host: the
# runtime with the fake firmware; robosim_lib: the simulator's models).
#
# The host build links each target with a small main that replays its
# corpus (CORPUS: the hand-written seeds and what libFuzzer kept), and ctest
# runs that under the host build's sanitizers: no second compiler on the
# way to `make test`. `make fuzz` explores: libFuzzer needs clang, so the
# host build can configure this project with clang and MBX_FUZZ_BUILD=ON in
# build/host/fuzz (the fuzz_build target, built only when asked for), and
# `make fuzz-corpus` merges what a run found into the corpus.

if(MBX_FUZZ_BUILD)
    # ---- The clang build ----------------------------------------------------
    # The same libraries as the host build, under the fuzzer's instrumentation.
    set(MBX_SANITIZERS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -O1)
    mbx_host_runtime(mbxrt_host ${MBX_SANITIZERS})
    find_package(ZLIB REQUIRED)
    add_library(psf_font STATIC ${MBX_PSF_FONT_SOURCES})
    target_link_libraries(psf_font PUBLIC ZLIB::ZLIB)
    target_compile_options(psf_font PRIVATE ${MBX_WARNINGS} ${MBX_SANITIZERS})
    # Only what a fuzz target links is built.
    add_subdirectory(${MBX_SOURCE_ROOT}/sim ${CMAKE_BINARY_DIR}/sim EXCLUDE_FROM_ALL)

    function(mbx_add_fuzzer NAME)
        cmake_parse_arguments(FZ "" "CORPUS;DICT" "LINK" ${ARGN})
        add_executable(${NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${NAME}.cpp)
        target_link_libraries(${NAME} PRIVATE ${FZ_LINK})
        target_compile_options(${NAME} PRIVATE ${MBX_WARNINGS} -fsanitize=fuzzer)
        target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
    endfunction()
    add_subdirectory(${MBX_SOURCE_ROOT}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
    return()
endif()

# ---- The host build: the replays, and the clang build on demand ------------------
add_library(fuzz_replay_main OBJECT ${MBX_SOURCE_ROOT}/tests/fuzz/replay_main.cpp)
target_compile_options(fuzz_replay_main PRIVATE ${MBX_WARNINGS} ${MBX_SANITIZERS})

function(mbx_add_fuzzer NAME)
    cmake_parse_arguments(FZ "" "CORPUS;DICT" "LINK" ${ARGN})
    if(NOT FZ_CORPUS OR FZ_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "mbx_add_fuzzer(${NAME}): LINK lib... CORPUS dir [DICT file] (${FZ_UNPARSED_ARGUMENTS})")
    endif()
    add_executable(${NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${NAME}.cpp)
    target_link_libraries(${NAME} PRIVATE fuzz_replay_main ${FZ_LINK})
    target_compile_options(${NAME} PRIVATE ${MBX_WARNINGS})
    add_test(NAME fuzz_${NAME} COMMAND ${NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${FZ_CORPUS})
    # The targets that run an image find it in the arm build.
    set_tests_properties(fuzz_${NAME} PROPERTIES ENVIRONMENT MBX_HOSTILE_APP=${MBX_ARM_BUILD_DIR}/tests/hostile_app)
endfunction()
add_subdirectory(${MBX_SOURCE_ROOT}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)

find_program(MBX_CLANG NAMES clang clang-14)
find_program(MBX_CLANGXX NAMES clang++ clang++-14)
if(NOT MBX_CLANG OR NOT MBX_CLANGXX)
    message(STATUS "clang not found: make fuzz cannot build the fuzz targets")
    return()
endif()
include(ExternalProject)
ExternalProject_Add(fuzz_build
    SOURCE_DIR ${MBX_SOURCE_ROOT}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    PREFIX ${CMAKE_BINARY_DIR}/fuzz-project
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DMBX_FUZZ_BUILD=ON -DCMAKE_BUILD_TYPE=Debug
               -DCMAKE_C_COMPILER=${MBX_CLANG} -DCMAKE_CXX_COMPILER=${MBX_CLANGXX}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    EXCLUDE_FROM_ALL ON)
