# Run by CTest after the tests (CTEST_CUSTOM_POST_TEST, see
# tests/CMakeLists.txt): prints why each skipped test was skipped, as the test
# said it in its output, so CTest's own output carries the reason next to its
# "***Skipped". A test program's GTEST_SKIP() << "why" prints
# "file:line: Skipped", the reason, a blank line; a script test prints
# "SKIPPED: why" (status 77), or "SKIPPED PART: why" for a part of it left
# out while the rest ran.
#   cmake -DLOG=BUILD/Testing/Temporary/LastTest.log -P skip_reasons.cmake
# While CTest runs (its post-test commands too) the log of this run is
# LOG.tmp; LOG itself is the last run's until CTest renames it at the end.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
  return()
endif()
# Lines as a CMake list: brackets and semicolons in the tests' output would
# bend the list's splitting, so they are changed first.
file(READ "${LOG}" text)
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(test "")
set(reasons "")
set(in_reason FALSE)
set(reason "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.*)$")
    set(test "${CMAKE_MATCH_1}")
    set(in_reason FALSE)
  elseif(in_reason)
    if(line STREQUAL "" OR line MATCHES "^<  SKIPPED >" OR line STREQUAL "<end of output>")
      if(reason STREQUAL "")
        set(reason "(no reason given)")
      endif()
      list(APPEND reasons "  ${test}: ${reason}")
      set(in_reason FALSE)
    elseif(reason STREQUAL "")
      set(reason "${line}")
    else()
      string(APPEND reason " ${line}")
    endif()
  elseif(line MATCHES ":[0-9]+: Skipped$")
    set(in_reason TRUE)
    set(reason "")
  elseif(line MATCHES "^SKIPPED: (.*)$")
    list(APPEND reasons "  ${test}: ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^SKIPPED PART: (.*)$")
    list(APPEND reasons "  ${test} (in part): ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(reasons)
  list(REMOVE_DUPLICATES reasons)
  list(LENGTH reasons n)
  string(REPLACE ";" "\n" text "${reasons}")
  # On standard output: CTest shows what its post-test command prints there.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "Skipped tests (${n}) and why:\n${text}")
endif()
