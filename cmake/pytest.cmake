# mbx_add_pytest(NAME IMAGE TESTS [ARGS ...])
#   A test (ctest) that runs pytest on TESTS (a file or folder, relative to
#   the current source folder) with the SDK's plugin (python/robosim): its
#   `sim` fixture runs IMAGE (an image target, or a path) in the simulator,
#   with the robosim options ARGS in every run. The JUnit report goes to
#   NAME/report.xml under the current build folder; the runs of failed tests
#   (trace, screen, recording) beside it, in NAME/robot-artefacts/.
#
# Debian's python3 with python3-pytest (tools/install-deps.sh); the
# simulator as for mbx_add_scenario_test.
# Debian's first: another python3 earlier on PATH may lack pytest.
find_program(MBX_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MBX_PYTHON python3)

function(mbx_add_pytest NAME IMAGE TESTS)
    cmake_parse_arguments(T "" "" "ARGS" ${ARGN})
    get_filename_component(packages ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../python ABSOLUTE)
    _mbx_test_programs(${IMAGE} robosim image) # cmake/scenario.cmake
    get_filename_component(tests ${TESTS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME})
    list(JOIN T_ARGS " " args)
    add_test(NAME ${NAME}
             COMMAND ${MBX_PYTHON} -m pytest -q -p no:cacheprovider ${tests} --robot-image ${image}
                     --robosim ${robosim} "--robot-args=${args}" --junitxml ${dir}/report.xml
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${NAME} PROPERTIES ENVIRONMENT "PYTHONPATH=${packages};PYTHONDONTWRITEBYTECODE=1" LABELS pytest)
endfunction()
