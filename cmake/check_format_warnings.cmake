# Compiles SOURCE with -Wformat and checks that the compiler warns on exactly
# the lines marked "// warns". Run with cmake -P; CXX names the compiler,
# FLAGS its options (a ;-list).
execute_process(COMMAND ${CXX} ${FLAGS} -fsyntax-only -Wformat -Wnonnull -c ${SOURCE}
    ERROR_VARIABLE diagnostics RESULT_VARIABLE rc)
file(STRINGS ${SOURCE} lines)
set(n 0)
set(missing "")
foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    get_filename_component(name ${SOURCE} NAME)
    string(REGEX MATCH "${name}:${n}:[0-9]+: warning" warned "${diagnostics}")
    if(line MATCHES "// warns")
        if(NOT warned)
            string(APPEND missing " ${n}")
        endif()
    elseif(warned)
        message(FATAL_ERROR "unexpected warning on line ${n}:\n${diagnostics}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "no format warning on line(s)${missing} of ${SOURCE}:\n${diagnostics}")
endif()
