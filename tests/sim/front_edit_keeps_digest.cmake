# cmake -DROOT=<source root> -DWORK=<scratch folder> -P front_edit_keeps_digest.cmake
# A recording names the simulator by the digest of its sources and is
# refused by another: an edit to a front end or an output must leave the
# digest as it was (old recordings still replay), an edit to a model must
# not. Edits a copy of the sources, never the tree itself.
set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${tree}/tools)
file(COPY ${ROOT}/sim ${ROOT}/Internals DESTINATION ${tree})
file(COPY ${ROOT}/tools/font DESTINATION ${tree}/tools)

function(digest out)
    execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -DOUT=${WORK}/version.h -P ${ROOT}/cmake/source_digest.cmake
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "source_digest.cmake failed")
    endif()
    file(READ ${WORK}/version.h text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(edit pattern)
    file(GLOB_RECURSE files ${tree}/${pattern})
    if(NOT files)
        message(FATAL_ERROR "nothing to edit: ${pattern}")
    endif()
    foreach(f ${files})
        file(APPEND ${f} "// edited\n")
    endforeach()
endfunction()

digest(before)
edit(sim/front/*)
edit(sim/outputs/*)
digest(after_front)
if(NOT after_front STREQUAL before)
    message(FATAL_ERROR "an edit to sim/front or sim/outputs changes the simulator's digest:\n${before}${after_front}")
endif()
foreach(model sim/core/sim.cpp sim/devices/keys.cpp sim/world/world.cpp Internals/ZOPI_services.h)
    edit(${model})
    digest(after)
    if(after STREQUAL before)
        message(FATAL_ERROR "an edit to ${model} leaves the simulator's digest as it was")
    endif()
    set(before "${after}")
endforeach()
message(STATUS "front ends and outputs are outside the digest; the models are in it")
