# The lists of programs made from the deliverables' declarations
# (zak_deliverable in the top-level CMakeLists.txt), at configure time:
#
#   generated/zak_programs.h   the deliverables, the telemetry programs and
#                              each one's filing rules, and the help texts
#                              that name them (target zak_programs): for
#                              passschedule, passafter, passcheck and tests
#   generated/programs.sh      the same two lists for the test scripts
#   packaging/zakn-pass        what the service unit runs, its allow-list of
#                              programs made from packaging/zakn-pass.in
#   packaging/zakn-pass@.service.in, packaging/etc/schedule,
#   packaging/example.env      the comments that name the programs a pass
#                              may run (the unit is made from its copy at
#                              install time)
#
# (And each manual page's SEE ALSO, the other deliverables' pages:
# cmake/package.cmake.)
#
# (All under the build folder.)

# zak_wrap(OUT TEXT FIRST WIDTH BREAK): TEXT's words in lines of at most
# WIDTH columns, the first of which starts at column FIRST, joined by BREAK
# (a BREAK of a newline and a prefix starts the next line after the prefix).
function(zak_wrap out text first width brk)
  string(REPLACE " " ";" words "${text}")
  set(indent 0)
  if(brk MATCHES "^\n")
    string(LENGTH "${brk}" indent)
    math(EXPR indent "${indent} - 1")
  endif()
  set(result "")
  set(line "")
  set(col ${first})
  foreach(w IN LISTS words)
    string(LENGTH "${w}" n)
    if(line STREQUAL "")
      set(line "${w}")
      math(EXPR col "${col} + ${n}")
    else()
      math(EXPR next "${col} + 1 + ${n}")
      if(next GREATER width)
        string(APPEND result "${line}${brk}")
        set(line "${w}")
        math(EXPR col "${indent} + ${n}")
      else()
        string(APPEND line " ${w}")
        set(col ${next})
      endif()
    endif()
  endforeach()
  set(${out} "${result}${line}" PARENT_SCOPE)
endfunction()

# zak_join(OUT LIST LAST_SEPARATOR): "a, b, c" or, with LAST_SEPARATOR " or ",
# "a, b or c".
function(zak_join out items last)
  list(LENGTH items n)
  set(text "")
  set(i 0)
  foreach(item IN LISTS items)
    math(EXPR i "${i} + 1")
    if(i EQUAL 1)
      set(text "${item}")
    elseif(i EQUAL n)
      string(APPEND text "${last}${item}")
    else()
      string(APPEND text ", ${item}")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(ZAK_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
foreach(p IN LISTS ZAK_DELIVERABLES)
  if(ZAK_MAN_SUMMARY_${p} STREQUAL "")
    message(FATAL_ERROR "zak_deliverable(${p}): no SUMMARY (the first line of its manual page)")
  endif()
endforeach()
list(GET ZAK_TELEMETRY_PROGRAMS 0 ZAK_DEFAULT_PROGRAM)
zak_join(ZAK_TELEMETRY_COMMA "${ZAK_TELEMETRY_PROGRAMS}" ", ")
zak_join(ZAK_TELEMETRY_OR "${ZAK_TELEMETRY_PROGRAMS}" " or ")
zak_join(ZAK_TELEMETRY_AND "${ZAK_TELEMETRY_PROGRAMS}" " and ")
string(REPLACE ";" " | " ZAKN_PROGRAMS_CASE "${ZAK_TELEMETRY_PROGRAMS}")
string(REPLACE ";" " " ZAK_TELEMETRY_WORDS "${ZAK_TELEMETRY_PROGRAMS}")
string(REPLACE ";" " " ZAK_DELIVERABLE_WORDS "${ZAK_DELIVERABLES}")

# The header's arrays.
set(ZAK_DELIVERABLES_CPP "")
foreach(p IN LISTS ZAK_DELIVERABLES)
  string(APPEND ZAK_DELIVERABLES_CPP "\n    \"${p}\",")
endforeach()
list(LENGTH ZAK_DELIVERABLES ZAK_DELIVERABLES_COUNT)
list(LENGTH ZAK_TELEMETRY_PROGRAMS ZAK_TELEMETRY_COUNT)
set(ZAK_TELEMETRY_CPP "")
foreach(p IN LISTS ZAK_TELEMETRY_PROGRAMS)
  set(rules "${ZAK_RULES_OF_${p}}")
  if(rules STREQUAL "none")
    set(rules "")
  endif()
  string(APPEND ZAK_TELEMETRY_CPP "\n    TelemetryProgram{\"${p}\", \"${rules}\"},")
endforeach()

# passcheck's --rules: each set of rules with the other programs that file
# by it, "merge (and merge_brief, merge_seg, merge_old), merge_hk, ...".
set(rule_items "")
foreach(r IN LISTS ZAK_FILING_RULES)
  set(others "")
  foreach(p IN LISTS ZAK_TELEMETRY_PROGRAMS)
    if(ZAK_RULES_OF_${p} STREQUAL r AND NOT p STREQUAL r)
      list(APPEND others ${p})
    endif()
  endforeach()
  if(others)
    zak_join(others_text "${others}" ", ")
    list(APPEND rule_items "${r} (and ${others_text})")
  else()
    list(APPEND rule_items "${r}")
  endif()
endforeach()
list(GET ZAK_FILING_RULES 0 default_rules)
zak_join(rules_text "${rule_items}" " or ")
# (After "Filing rules of the program that wrote the archives: ".)
zak_wrap(ZAK_HELP_RULES "${rules_text} (default ${default_rules})." 53 79 "\\n")
# passschedule's help: "one of merge, ..." on a line of its own.
zak_wrap(ZAK_HELP_ONE_OF_PROGRAMS "one of ${ZAK_TELEMETRY_COMMA}" 0 79 "\\n")
# The package's description: "run log: merge, ... and real" (and its ";"
# after it: a CMake list would take it for a separator here).
zak_wrap(ZAK_TELEMETRY_DESCRIPTION "run log: ${ZAK_TELEMETRY_AND}" 0 75 "\n")
# zakn-pass's comment: "#   ZAKN_PROGRAM  merge, ... or real (default merge)".
zak_wrap(ZAKN_PROGRAMS_COMMENT "${ZAK_TELEMETRY_OR} (default ${ZAK_DEFAULT_PROGRAM})" 18 79 "\n#                 ")

# The comments of the unit, the example schedule and the example
# environment file: "merge when not set; also merge_brief, ...".
set(others ${ZAK_TELEMETRY_PROGRAMS})
list(REMOVE_AT others 0)
zak_join(others_comma "${others}" ", ")
zak_join(others_or "${others}" " or ")
zak_wrap(ZAK_SCHEDULE_PROGRAMS "${others_or})." 55 76 "\n# ")
zak_wrap(ZAK_EXAMPLE_ENV_PROGRAMS "${others_comma})." 54 77 "\n# ")
zak_wrap(unit_programs "${others_comma})." 7 76 "\n# ")
configure_file(${PROJECT_SOURCE_DIR}/packaging/etc/schedule.in ${PROJECT_BINARY_DIR}/packaging/etc/schedule @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/example.env.in ${PROJECT_BINARY_DIR}/packaging/example.env @ONLY)
# (The unit's other @NAME@ are filled at install time: only the programs now.)
file(READ ${PROJECT_SOURCE_DIR}/packaging/zakn-pass@.service.in unit_text)
string(REPLACE "@ZAKN_UNIT_PROGRAMS@" "${unit_programs}" unit_text "${unit_text}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/zakn-pass@.service.in "${unit_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/zakn-after@.service.in ${PROJECT_BINARY_DIR}/packaging/zakn-after@.service.in COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/zakn-pass@.service.in)

configure_file(${PROJECT_SOURCE_DIR}/station/programs.h.in ${ZAK_GENERATED_DIR}/zak_programs.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/station/programs.sh.in ${ZAK_GENERATED_DIR}/programs.sh @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/zakn-pass.in ${PROJECT_BINARY_DIR}/packaging/zakn-pass @ONLY)
add_library(zak_programs INTERFACE)
target_include_directories(zak_programs INTERFACE ${ZAK_GENERATED_DIR})
