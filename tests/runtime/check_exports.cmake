# Fails unless the dynamic symbol table of LIBRARY defines exactly the nine
# ORBEL_ functions of orbelrt.h and the extensions of orbelrt_ext.h.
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
set(expected ORBEL_addioporthandler ORBEL_free ORBEL_isrunning ORBEL_new ORBEL_pause ORBEL_reset
    ORBEL_resume ORBEL_setcode ORBEL_start)
list(APPEND expected ORBEL_setuserdata ORBEL_getuserdata ORBEL_getruninfo ORBEL_wait ORBEL_setbudget
     ORBEL_getbudget ORBEL_getstate ORBEL_getregisters ORBEL_setregisters ORBEL_getstack
     ORBEL_getarraylength ORBEL_getarray ORBEL_step ORBEL_setbreakpoint ORBEL_clearbreakpoint
     ORBEL_clearbreakpoints ORBEL_validate ORBEL_trysetcode ORBEL_setengine ORBEL_getengine)
list(APPEND expected ORBEL_version ORBEL_endreasonname ORBEL_enginecount ORBEL_enginename
     ORBEL_setuserdatadestructor ORBEL_trysetcodereason ORBEL_trap
     ORBEL_setmemorylimit ORBEL_getmemorylimit ORBEL_getmemoryuse ORBEL_snapshot ORBEL_restore
     ORBEL_setprofiling ORBEL_getprofilecounts ORBEL_getprofilepaths
     ORBEL_setemptyretstop)
list(APPEND expected ORBEL_newwithstack ORBEL_getjitregions ORBEL_getjitblocks)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
