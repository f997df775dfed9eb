# What the Debian package (`make package`, CPack's DEB generator) holds
# besides `make install`'s programs, libraries, header and CMake package:
#
#   share/man/man1/PROGRAM.1.gz     a manual page per deliverable, made at build
#                                   time by help2man from the program's --help
#                                   and --version (so the two never drift)
#   lib/pkgconfig/zakn.pc           pkg-config: current generation
#   lib/pkgconfig/zakn_old.pc       pkg-config: older generation
#   lib/systemd/system/zakn-pass@.service   one pass from /etc/zakn/passes/NAME.conf
#   lib/systemd/system/zakn-after@.service  its after-pass (passafter NAME)
#   lib/zakn/zakn-pass              what the unit runs (picks the program)
#   lib/sysusers.d/zakn.conf        the system user zakn that runs the passes
#   share/doc/zakn/                 README, changelog, copyright, examples (a
#                                   request file, an environment file, a timer)
#
# `make install` installs the same (under its PREFIX). The unit names the
# place of zakn-pass, so it is written at install time, under the prefix the
# installation is for.
set(ZAKN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# Manual pages.
set(ZAK_MAN_SUMMARY_merge        "fetch a pass from the telemetry server and file it by APID")
set(ZAK_MAN_SUMMARY_merge_brief  "merge, record lines without sequence counts")
set(ZAK_MAN_SUMMARY_merge_seg    "merge, mission-data files by the start flags only")
set(ZAK_MAN_SUMMARY_merge_hk     "merge, only the housekeeping APIDs routed")
set(ZAK_MAN_SUMMARY_merge_old    "merge on the older library generation")
set(ZAK_MAN_SUMMARY_passfold     "list every record of a pass and file its status packets")
set(ZAK_MAN_SUMMARY_bandfold     "list every record of a pass and file mission data in groups")
set(ZAK_MAN_SUMMARY_bandfold_mid "bandfold, groups not split on rid")
set(ZAK_MAN_SUMMARY_real         "the lean merge: one S-band file for the run")
set(ZAK_MAN_SUMMARY_dumpview     "print a memory dump file as a hexadecimal listing")
set(ZAK_MAN_SUMMARY_passcheck    "check archive files after a pass: did we get the whole pass?")
set(ZAK_MAN_SUMMARY_passrefill   "ask again for what a pass lost and join the refill into the pass")
set(ZAK_MAN_SUMMARY_passcatalog  "read the station's catalogue of checked passes: verdicts and coverage")
set(ZAK_MAN_SUMMARY_passschedule "turn a schedule of passes into dated requests, directories and timers")
set(ZAK_MAN_SUMMARY_passafter    "after a pass: check it, record it, refill what it lost, one verdict line")

find_program(ZAK_HELP2MAN help2man)
find_program(ZAK_GZIP gzip)
if(ZAK_HELP2MAN AND ZAK_GZIP)
  set(pages "")
  foreach(p ${ZAK_DELIVERABLES})
    set(page ${PROJECT_BINARY_DIR}/man/${p}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${ZAK_HELP2MAN} -DGZIP=${ZAK_GZIP} -DPROGRAM=$<TARGET_FILE:${p}>
              -DNAME=${p} "-DSUMMARY=${ZAK_MAN_SUMMARY_${p}}" -DVERSION=${PROJECT_VERSION}
              -DINCLUDE=${ZAKN_PACKAGING_DIR}/see-also.h2m -DOUT=${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
      DEPENDS ${p} ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake ${ZAKN_PACKAGING_DIR}/see-also.h2m
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
      COMMENT "Manual page of ${p}" VERBATIM)
    list(APPEND pages ${page})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${pages})
  add_dependencies(programs manpages)
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found: no manual pages (scripts/deps.sh build installs help2man)")
endif()

# pkg-config files, relocatable (their prefix is found from their place).
file(RELATIVE_PATH ZAKN_PC_UP ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZAKN_PC_UP "${ZAKN_PC_UP}")
foreach(pc zakn zakn_old)
  set(ZAKN_PC_NAME ${pc})
  if(pc STREQUAL "zakn")
    set(ZAKN_PC_WHAT "current generation")
    set(ZAKN_PC_LIBS "-lzakn_tlm_open -lzakn")
  else()
    set(ZAKN_PC_WHAT "older generation (link zakn or zakn_old, not both)")
    set(ZAKN_PC_LIBS "-lzakn_old")
  endif()
  configure_file(${ZAKN_PACKAGING_DIR}/zakn.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The service: the unit, what it runs, the system user.
set(ZAKN_LIBEXEC_REL lib/zakn)
install(PROGRAMS ${ZAKN_PACKAGING_DIR}/zakn-pass DESTINATION ${ZAKN_LIBEXEC_REL})
install(FILES ${ZAKN_PACKAGING_DIR}/zakn.sysusers DESTINATION lib/sysusers.d RENAME zakn.conf)
# (Written first into a folder of its own per destination: installations
# into several prefixes at once, as the tests make, do not share it.)
# zakn-after@.service names passafter's place (ZAKN_BIN_DIR) the same way.
install(CODE "
  set(ZAKN_LIBEXEC_DIR \"\${CMAKE_INSTALL_PREFIX}/${ZAKN_LIBEXEC_REL}\")
  set(ZAKN_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  string(MD5 zakn_dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  foreach(zakn_unit zakn-pass@.service zakn-after@.service)
    configure_file(\"${ZAKN_PACKAGING_DIR}/\${zakn_unit}.in\"
                   \"${PROJECT_BINARY_DIR}/units/\${zakn_dest}/\${zakn_unit}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/units/\${zakn_dest}/\${zakn_unit}\")
  endforeach()
  file(REMOVE_RECURSE \"${PROJECT_BINARY_DIR}/units/\${zakn_dest}\")
")

# Documents.
set(ZAKN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zakn)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ZAKN_PACKAGING_DIR}/copyright DESTINATION ${ZAKN_DOC_DIR})
if(ZAK_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND ${ZAK_GZIP} -9nc ${ZAKN_PACKAGING_DIR}/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${ZAKN_PACKAGING_DIR}/changelog)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc)
  add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  add_dependencies(programs changelog)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${ZAKN_DOC_DIR})
endif()
install(FILES ${ZAKN_PACKAGING_DIR}/example.conf ${ZAKN_PACKAGING_DIR}/example.env
              ${ZAKN_PACKAGING_DIR}/zakn-pass@.timer
        DESTINATION ${ZAKN_DOC_DIR}/examples)

# The Debian package: `make package` (cpack -G DEB in the build folder).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zakn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZAKN ground segment")
set(CPACK_PACKAGE_CONTACT "ZAKN developers <zakn-dev@example.org>")
# The summary is the first line of the package's description; CPack indents
# the rest and marks its empty lines.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ground telemetry programs and client library of the ZAKN segment")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Programs for a ground-segment workstation that fetch a pass from a ground
station's telemetry distribution server, file its CCSDS packets by APID into
archive files, forward status packets to the local status monitor and keep a
run log: merge and its editions, passfold, bandfold, bandfold_mid and real;
dumpview prints a memory dump file, passcheck checks the archive files of
a pass, passcatalog reads the station's catalogue of checked passes and
passrefill asks again for what a pass lost.

Also the client library (static, both generations) with its header, CMake
package and pkg-config files, and a systemd unit that runs a pass from a
request file with nobody at the keyboard.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install step runs with DESTDIR and the real prefix (/usr), so the
# unit written at install time names /usr/lib/zakn/zakn-pass.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZAKN_PACKAGING_DIR}/postinst ${ZAKN_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
