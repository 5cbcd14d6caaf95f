# mbx_add_scenario_test(NAME IMAGE SCENARIO [ARGS ...])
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
    get_filename_component(scenario ${SCENARIO} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME})
    # robosim makes the card folder itself, but not the folders above it.
    add_test(NAME ${NAME}.fresh_card COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\"" fresh_card ${dir})
    set_tests_properties(${NAME}.fresh_card PROPERTIES FIXTURES_SETUP ${NAME}.card)
    add_test(NAME ${NAME}
             COMMAND ${robosim} ${image} --scenario ${scenario} --card ${dir}/card --scenario-out ${dir} --quiet ${ARGN})
    set_tests_properties(${NAME} PROPERTIES FIXTURES_REQUIRED ${NAME}.card)
endfunction()
