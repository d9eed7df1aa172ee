# Fails unless the dynamic symbol table of LIBRARY defines exactly the nine
# ORBEL_ functions.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected ORBEL_addioporthandler ORBEL_free ORBEL_getengine ORBEL_isrunning ORBEL_new ORBEL_pause
    ORBEL_reset ORBEL_resume ORBEL_setcode ORBEL_setengine ORBEL_start)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
