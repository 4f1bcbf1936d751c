# Checks vorn_text.dll from its PE headers (objdump -p):
#  - it exports exactly the names in EXPECTED (without the JNI ones when the
#    build has no JNI entry points);
#  - it imports only from system DLLs, and from the C runtime only routines
#    that need none of the runtime's start-up, which the DLL does not run;
#  - it has no thread-local storage, which would keep Windows calling its
#    entry point for every thread, and no static constructors.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()
# Square brackets would glue list elements together: make them parentheses.
string(REPLACE "[" "(" out "${out}")
string(REPLACE "]" ")" out "${out}")
string(REPLACE ";" "," out "${out}")
string(REPLACE "\n" ";" lines "${out}")

set(errors "")
set(exports "")
set(imports "")
set(section "")
set(dll "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\(Ordinal/Name Pointer\\) Table")
    set(section exports)
  elseif(line MATCHES "^\tDLL Name: (.+)$")
    set(section imports)
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports "${dll}")
  elseif(line MATCHES "^[^\t ]" OR line STREQUAL "")
    set(section "")
  elseif(section STREQUAL "exports" AND line MATCHES "^\t\\( *[0-9]+\\) (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "imports" AND dll STREQUAL "msvcrt.dll"
         AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +(.+)$")
    set(function "${CMAKE_MATCH_1}")
    if(NOT function MATCHES "^(memcpy|memmove|memset|memcmp|memchr|strlen)$")
      list(APPEND errors "imports ${function} from the C runtime, which needs its start-up")
    endif()
  endif()
  if(line MATCHES "^Entry 9 ([0-9a-f]+) ([0-9a-f]+) Thread Storage Directory"
     AND NOT CMAKE_MATCH_2 MATCHES "^0+$")
    list(APPEND errors "has a thread-local storage directory")
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected)
if(DEFINED WITH_JNI AND NOT WITH_JNI)
  list(FILTER expected EXCLUDE REGEX "^Java_")
endif()
list(SORT expected)
list(SORT exports)
if(NOT exports STREQUAL expected)
  list(APPEND errors "exports differ\n    expected: ${expected}\n    actual:   ${exports}")
endif()

foreach(name IN LISTS imports)
  if(NOT name MATCHES "^(kernel32|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
    list(APPEND errors "imports from ${name}, which is not a system DLL")
  endif()
endforeach()
if(NOT imports)
  list(APPEND errors "no import table found")
endif()

# Nothing runs constructors in a DLL without the C runtime's start-up, so
# its constructor list must be empty: the linker frames the list with a -1
# and a 0 entry, 16 bytes together, and starts the destructor list after it.
execute_process(COMMAND ${OBJDUMP} -t ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(symbols MATCHES "0x([0-9a-f]+) __CTOR_LIST__\n" AND rc EQUAL 0)
  math(EXPR ctor_end "0x${CMAKE_MATCH_1} + 16" OUTPUT_FORMAT HEXADECIMAL)
  if(symbols MATCHES "0x([0-9a-f]+) __DTOR_LIST__\n")
    math(EXPR dtor_start "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    if(NOT ctor_end EQUAL dtor_start)
      list(APPEND errors "has static constructors, which nothing would run")
    endif()
  endif()
else()
  message(STATUS "no symbol table: constructors not checked")
endif()

if(errors)
  string(REPLACE ";" "\n  " errors "${errors}")
  message(FATAL_ERROR "${DLL}:\n  ${errors}")
endif()
message(STATUS "exports: ${exports}; imports from: ${imports}")
