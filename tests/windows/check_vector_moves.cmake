# Fails if FILE contains an aligned vector move that addresses the stack.
# GCC for Win64 cannot align the stack beyond 16 bytes, so such a move of a
# 32- or 64-byte value faults on Windows; the MinGW build assembles every
# vector move as unaligned to rule that out. With EXPECT_FOUND, fails instead
# unless such a move is found.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${FILE}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d failed on ${FILE}")
endif()
string(REGEX MATCHALL
       "[\t ](v?movdqa(32|64)?|v?movap[sd])[\t ][^\n]*\\(%r[sb]p[,)][^\n]*" found "${out}")
list(LENGTH found count)
if(EXPECT_FOUND)
  if(count EQUAL 0)
    message(FATAL_ERROR "no aligned stack vector move found in ${FILE}")
  endif()
  message(STATUS "found ${count} aligned stack vector moves, as expected")
elseif(count GREATER 0)
  string(REPLACE ";" "\n  " found "${found}")
  message(FATAL_ERROR "aligned vector moves address the stack in ${FILE}:\n  ${found}")
endif()
