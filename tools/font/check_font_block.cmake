# Rebuilds the font block and compares it with the delivered one.
execute_process(COMMAND ${TOOL} ${FONT} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "psf2font failed on ${FONT}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${EXPECT} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${EXPECT} differs from what psf2font makes of ${FONT}; rebuild it with psf2font")
endif()
