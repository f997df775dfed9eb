# Writes the manual page of one program, gzipped, from its own --help and
# --version (help2man), so the page says what the program says.
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=path -DNAME=merge -DSUMMARY=... \
#         -DVERSION=1.0.0 -DINCLUDE=extra.h2m -DOUT=merge.1.gz -P manpage.cmake
# A program that does not answer --version with status 0 gets the version
# from VERSION; one that does not answer --help (status 0, a text that names
# --help) gets a short page from SUMMARY alone, and a warning says so.
set(page "${OUT}.tmp")
file(REMOVE "${page}")
set(common --no-info --section=1 "--name=${SUMMARY}" "--output=${page}")
if(INCLUDE)
  list(APPEND common "--include=${INCLUDE}")
endif()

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
  execute_process(COMMAND "${HELP2MAN}" ${common} "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(WARNING "help2man ${NAME}: ${err}")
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
