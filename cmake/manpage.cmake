# Writes the manual page of one program, gzipped, from its own --help and
# --version (help2man), so the page says what the program says.
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=path -DNAME=merge -DSUMMARY=... \
#         -DVERSION=1.0.0 "-DINCLUDES=exit.h2m|see-also.h2m" "-DSUBCOMMANDS=plan|join" \
#         -DOUT=merge.1.gz -P manpage.cmake
# INCLUDES: help2man include files ('|' between them): the program's EXIT
# STATUS and DIAGNOSTICS sections, SEE ALSO. SUBCOMMANDS: each one's own
# --help (`PROGRAM plan --help`) goes into a COMMANDS section, its options
# and all; one the program does not have (its --help is the program's own)
# is left out. With an EXIT STATUS section of its own, the page drops the
# "Exit status:" paragraph that help2man would put in the section before
# it (the help's FILES).
# A program that does not answer --version with status 0 gets the version
# from VERSION; one that does not answer --help (status 0, a text that names
# --help) gets a short page from SUMMARY alone, and a warning says so.
set(page "${OUT}.tmp")
file(REMOVE "${page}")
set(common --no-info --section=1 "--name=${SUMMARY}" "--output=${page}")
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" subcommands "${SUBCOMMANDS}")

# One subcommand's help as roff for the COMMANDS section: help2man reads it
# through a two-line script named PROGRAM-SUB, and its SYNOPSIS, DESCRIPTION
# and OPTIONS become one subsection.
function(subcommand_roff sub main_help out_var)
  set(${out_var} "" PARENT_SCOPE)
  execute_process(COMMAND "${PROGRAM}" ${sub} --help RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_QUIET
                  INPUT_FILE /dev/null TIMEOUT 20)
  if(NOT rc EQUAL 0 OR help STREQUAL main_help)
    return()
  endif()
  set(script "${OUT}.${sub}.d/${NAME}-${sub}")
  file(WRITE "${script}" "#!/bin/sh\nexec '${PROGRAM}' ${sub} \"$@\"\n")
  file(CHMOD "${script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND "${HELP2MAN}" --no-info "--version-string=${VERSION}" --name=- "${script}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE roff ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${OUT}.${sub}.d")
  string(FIND "${roff}" ".SH SYNOPSIS\n" at)
  if(NOT rc EQUAL 0 OR at LESS 0)
    message(WARNING "help2man ${NAME} ${sub}: ${err}")
    return()
  endif()
  string(LENGTH ".SH SYNOPSIS\n" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${roff}" ${at} -1 roff)
  string(REPLACE ".SH DESCRIPTION\n" ".PP\n" roff "${roff}")
  string(REPLACE ".SH OPTIONS\n" ".PP\nOptions:\n" roff "${roff}")
  string(REGEX REPLACE "\\.SS \"([^\"\n]*)\"\n" ".PP\n\\1\n" roff "${roff}")
  # An include file takes a line that starts with [ or / as a heading.
  string(REGEX REPLACE "\n([[/])" "\n\\\\&\\1" roff "${roff}")
  set(${out_var} ".SS \"${NAME} ${sub}\"\n${roff}" PARENT_SCOPE)
endfunction()

# help2man takes whatever the program prints: ask first whether it answers.
execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE help_rc OUTPUT_VARIABLE help_out ERROR_QUIET
                INPUT_FILE /dev/null TIMEOUT 20)
execute_process(COMMAND "${PROGRAM}" --version RESULT_VARIABLE version_rc OUTPUT_QUIET ERROR_QUIET
                INPUT_FILE /dev/null TIMEOUT 20)
set(rc 1)
if(help_rc EQUAL 0 AND help_out MATCHES "--help")
  if(NOT version_rc EQUAL 0)
    list(APPEND common "--version-string=${VERSION}")
  endif()
  set(commands "")
  set(generated "")
  foreach(sub ${subcommands})
    subcommand_roff(${sub} "${help_out}" roff)
    string(APPEND commands "${roff}")
  endforeach()
  if(commands)
    set(generated "${OUT}.commands.h2m")
    file(WRITE "${generated}" "[COMMANDS]\n${commands}")
    list(APPEND common "--include=${generated}")
  endif()
  foreach(inc ${includes})
    list(APPEND common "--include=${inc}")
  endforeach()
  execute_process(COMMAND "${HELP2MAN}" ${common} "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(WARNING "help2man ${NAME}: ${err}")
  endif()
  if(generated)
    file(REMOVE "${generated}")
  endif()
endif()
if(rc EQUAL 0)
  file(READ "${page}" text)
  if(text MATCHES "\n\\.SH \"EXIT STATUS\"\n")
    # The help's own "Exit status:" paragraph, with its indented lines,
    # where help2man put it under another heading.
    string(REGEX REPLACE "\n\\.PP\nExit status:[^\n]*(\n\\.IP|\n[^.\n][^\n]*)*" "" text "${text}")
    file(WRITE "${page}" "${text}")
  endif()
endif()
if(NOT rc EQUAL 0)
  message(WARNING "${NAME} does not answer --help: its manual page says only what it is")
  string(TOUPPER "${NAME}" upper)
  string(REPLACE "-" "\\-" name_roff "${NAME}")
  file(WRITE "${page}"
    ".TH ${upper} \"1\" \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n"
    ".SH NAME\n${name_roff} \\- ${SUMMARY}\n"
    ".SH SYNOPSIS\n.B ${name_roff}\n.I FILE\n"
    ".SH DESCRIPTION\n${SUMMARY}.\n")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${page} failed")
endif()
file(RENAME "${page}.gz" "${OUT}")
