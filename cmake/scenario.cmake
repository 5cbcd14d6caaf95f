# The simulator (the robosim target when the build has it, else the ROBOSIM
# variable, else the SDK's build/host/sim/robosim) and the image (a target or
# a path) a test runs: into ROBOSIM_OUT and IMAGE_OUT.
function(_mbx_test_programs IMAGE ROBOSIM_OUT IMAGE_OUT)
    if(TARGET robosim)
        set(robosim $<TARGET_FILE:robosim>)
    elseif(ROBOSIM)
        set(robosim ${ROBOSIM})
    else()
        get_filename_component(robosim ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../build/host/sim/robosim ABSOLUTE)
    endif()
    if(TARGET ${IMAGE})
        set(image $<TARGET_FILE:${IMAGE}>)
    else()
        set(image ${IMAGE})
    endif()
    set(${ROBOSIM_OUT} ${robosim} PARENT_SCOPE)
    set(${IMAGE_OUT} ${image} PARENT_SCOPE)
endfunction()

# mbx_add_scenario_test(NAME IMAGE SCENARIO [COVERAGE] [ARGS ...])
#   A test (ctest) that runs IMAGE (an image target, or a path) in the
#   simulator with robosim --scenario SCENARIO (relative to the current
#   source folder) and the robosim options ARGS. It passes when every
#   expectation of the scenario holds; otherwise its output names each failed
#   step by line, with what was expected and what was seen. Each test starts
#   from an empty card folder, NAME/card under the current build folder;
#   pictures that did not match go to NAME/ beside it.
#
# The simulator is the robosim target when the build has it, else as for
# mbx_add_run (the ROBOSIM variable, or the SDK's build/host/sim/robosim).
function(mbx_add_scenario_test NAME IMAGE SCENARIO)
    _mbx_test_programs(${IMAGE} robosim image)
    get_filename_component(scenario ${SCENARIO} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME})
    # robosim makes the card folder itself, but not the folders above it.
    add_test(NAME ${NAME}.fresh_card COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\"" fresh_card ${dir})
    set_tests_properties(${NAME}.fresh_card PROPERTIES FIXTURES_SETUP ${NAME}.card)
    set(args ${ARGN})
    list(FIND args COVERAGE coverage)
    if(coverage GREATER -1)
        list(REMOVE_AT args ${coverage})
        list(APPEND args --coverage ${dir}/coverage.info)
        set_property(GLOBAL APPEND PROPERTY MBX_COVERAGE_TESTS ${NAME})
        set_property(GLOBAL APPEND PROPERTY MBX_COVERAGE_FILES ${dir}/coverage.info)
    endif()
    add_test(NAME ${NAME}
             COMMAND ${robosim} ${image} --scenario ${scenario} --card ${dir}/card --scenario-out ${dir} --quiet ${args})
    set_tests_properties(${NAME} PROPERTIES FIXTURES_REQUIRED ${NAME}.card)
endfunction()

# mbx_add_coverage_report(TARGET target [OUTPUT dir]): a target that runs
# the scenario tests declared with COVERAGE before it, merges their
# tracefiles (lcov) and writes an HTML report (genhtml) into dir
# (coverage/ in the build folder by default).
function(mbx_add_coverage_report)
    cmake_parse_arguments(COV "" "TARGET;OUTPUT" "" ${ARGN})
    if(NOT COV_OUTPUT)
        set(COV_OUTPUT ${CMAKE_BINARY_DIR}/coverage)
    endif()
    get_property(tests GLOBAL PROPERTY MBX_COVERAGE_TESTS)
    get_property(files GLOBAL PROPERTY MBX_COVERAGE_FILES)
    if(NOT tests)
        message(FATAL_ERROR "mbx_add_coverage_report: no scenario test with COVERAGE comes before it")
    endif()
    list(JOIN tests "|" regex)
    set(adds)
    foreach(f ${files})
        list(APPEND adds -a ${f})
    endforeach()
    add_custom_target(${COV_TARGET}
        COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${CMAKE_BINARY_DIR} -R "^(${regex})$" --output-on-failure
        COMMAND lcov --quiet ${adds} -o ${COV_OUTPUT}.info
        COMMAND genhtml --quiet --branch-coverage -o ${COV_OUTPUT} ${COV_OUTPUT}.info
        COMMAND ${CMAKE_COMMAND} -E echo "coverage report: ${COV_OUTPUT}/index.html"
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        USES_TERMINAL
        VERBATIM)
endfunction()
