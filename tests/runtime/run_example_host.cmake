# Runs the example host: HOST PROGRAM SLICE SLICES; fails unless it exits
# with STATUS and, when EXPECTED names a file, prints exactly that file.
execute_process(COMMAND ${HOST} ${PROGRAM} ${SLICE} ${SLICES}
                OUTPUT_VARIABLE output ERROR_VARIABLE summary RESULT_VARIABLE status)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${summary}")
endif()
if(EXPECTED)
  file(READ ${EXPECTED} expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "output differs from ${EXPECTED}:\n${output}")
  endif()
endif()
