# The fuzz targets. libFuzzer needs clang, so they are built in a build of
# their own: this project configured with clang and MBX_FUZZ_BUILD=ON, in
# build/host/fuzz. The host build configures it once and runs it on every
# build, as an external project; it tracks every header a target includes
# (as any CMake build does) and rebuilds what changed. The host build
# registers the targets' short fixed-seed runs with ctest.
#
# Both builds read the one list of targets, tests/fuzz/CMakeLists.txt:
#   mbx_add_fuzzer(NAME LINK lib... [CORPUS dir] [DICT file] [RUNS n])
# builds tests/fuzz/NAME.cpp linked with the libraries (mbxrt_host: the
# runtime with the fake firmware; robosim_lib: the simulator's models), and
# runs it n times (default 20000) from a copy of the seed corpus.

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
        cmake_parse_arguments(FZ "" "CORPUS;RUNS;DICT" "LINK" ${ARGN})
        add_executable(${NAME} ${CMAKE_CURRENT_SOURCE_DIR}/${NAME}.cpp)
        target_link_libraries(${NAME} PRIVATE ${FZ_LINK})
        target_compile_options(${NAME} PRIVATE ${MBX_WARNINGS} -fsanitize=fuzzer)
        target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
    endfunction()
    add_subdirectory(${MBX_SOURCE_ROOT}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
    return()
endif()

# ---- The host build's side: configure, build and run them ------------------------
find_program(MBX_CLANG NAMES clang clang-14)
find_program(MBX_CLANGXX NAMES clang++ clang++-14)
if(NOT MBX_CLANG OR NOT MBX_CLANGXX)
    message(WARNING "clang not found: the fuzz targets are not built")
    return()
endif()

include(ExternalProject)
set(MBX_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz_build
    SOURCE_DIR ${MBX_SOURCE_ROOT}
    BINARY_DIR ${MBX_FUZZ_BUILD_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/fuzz-project
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DMBX_FUZZ_BUILD=ON -DCMAKE_BUILD_TYPE=Debug
               -DCMAKE_C_COMPILER=${MBX_CLANG} -DCMAKE_CXX_COMPILER=${MBX_CLANGXX}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

function(mbx_add_fuzzer NAME)
    cmake_parse_arguments(FZ "" "CORPUS;RUNS;DICT" "LINK" ${ARGN})
    if(NOT FZ_RUNS)
        set(FZ_RUNS 20000)
    endif()
    set(dict)
    if(FZ_DICT)
        set(dict -dict=${CMAKE_CURRENT_SOURCE_DIR}/${FZ_DICT})
    endif()
    set(seeds)
    if(FZ_CORPUS)
        set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${FZ_CORPUS})
    endif()
    # The run works on a copy of the seed corpus, so its findings stay in the build.
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_corpus)
    add_test(NAME fuzz_${NAME}
        COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && { [ -z \"$2\" ] || cp \"$2\"/* \"$1\"/; } && exec \"$3\" -seed=1 -runs=$4 -max_len=4096 $5 \"$1\""
            fuzz ${corpus} "${seeds}" ${MBX_FUZZ_BUILD_DIR}/tests/fuzz/${NAME} ${FZ_RUNS} "${dict}")
endfunction()
add_subdirectory(${MBX_SOURCE_ROOT}/tests/fuzz ${CMAKE_BINARY_DIR}/tests/fuzz)
