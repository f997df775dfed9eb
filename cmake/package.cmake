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
#   lib/tmpfiles.d/zakn.conf        the station's state and log directories
#                                   (/var/lib/zakn/..., /var/log/zakn), owner zakn
#   share/doc/zakn/                 README, docs/, changelog, copyright, examples
#                                   (a request file, an environment file, a timer)
#   /etc/zakn/                      the station's configuration, commented
#                                   examples, conffiles of the package: zakn.env,
#                                   tlmpath.def, pass-template.conf, schedule,
#                                   passes/example.conf.sample, example.env.sample
#
# `make install` installs the same (under its PREFIX; the configuration in
# PREFIX/etc/zakn/, or /etc/zakn/ for the prefix /usr, as GNU does). The unit
# names the place of zakn-pass, so it is written at install time, under the
# prefix the installation is for.
set(ZAKN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# Manual pages (the summaries are declared with the deliverables).
# What each page adds to the program's --help (packaging/man/): its EXIT
# STATUS section (PROGRAM.h2m; the telemetry programs share theirs, real has
# its own receive status), the telemetry programs' DIAGNOSTICS (the open's
# error codes and the run's messages), and SEE ALSO; and the subcommands
# whose own --help goes into the page (a subcommand a program does not have
# is left out).
set(ZAK_MAN_SUBCOMMANDS_passrefill "plan|join")
set(ZAK_MAN_SUBCOMMANDS_passcatalog "station")
set(ZAKN_MAN_DIR ${ZAKN_PACKAGING_DIR}/man)

find_program(ZAK_HELP2MAN help2man)
find_program(ZAK_GZIP gzip)
if(ZAK_HELP2MAN AND ZAK_GZIP)
  set(pages "")
  foreach(p ${ZAK_DELIVERABLES})
    set(page ${PROJECT_BINARY_DIR}/man/${p}.1.gz)
    set(includes "")
    if(EXISTS ${ZAKN_MAN_DIR}/${p}.h2m)
      list(APPEND includes ${ZAKN_MAN_DIR}/${p}.h2m)
    elseif(p IN_LIST ZAK_TELEMETRY_PROGRAMS)
      list(APPEND includes ${ZAKN_MAN_DIR}/telemetry-exit.h2m)
    else()
      message(WARNING "${p}: no ${ZAKN_MAN_DIR}/${p}.h2m: its manual page has no EXIT STATUS section")
    endif()
    if(p IN_LIST ZAK_TELEMETRY_PROGRAMS)
      list(APPEND includes ${ZAKN_MAN_DIR}/telemetry-diagnostics.h2m)
    endif()
    # SEE ALSO: the other deliverables' pages.
    set(ZAK_SEE_ALSO "")
    foreach(other IN LISTS ZAK_DELIVERABLES)
      if(NOT other STREQUAL p)
        string(APPEND ZAK_SEE_ALSO ".BR ${other} (1),\n")
      endif()
    endforeach()
    configure_file(${ZAKN_PACKAGING_DIR}/see-also.h2m.in ${PROJECT_BINARY_DIR}/man/see-also/${p}.h2m @ONLY)
    list(APPEND includes ${PROJECT_BINARY_DIR}/man/see-also/${p}.h2m)
    string(REPLACE ";" "|" include_arg "${includes}")
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${ZAK_HELP2MAN} -DGZIP=${ZAK_GZIP} -DPROGRAM=$<TARGET_FILE:${p}>
              -DNAME=${p} "-DSUMMARY=${ZAK_MAN_SUMMARY_${p}}" -DVERSION=${PROJECT_VERSION}
              "-DINCLUDES=${include_arg}" "-DSUBCOMMANDS=${ZAK_MAN_SUBCOMMANDS_${p}}" -DOUT=${page}
              -P ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
      DEPENDS ${p} ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake ${includes}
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
install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/zakn-pass DESTINATION ${ZAKN_LIBEXEC_REL})
install(FILES ${ZAKN_PACKAGING_DIR}/zakn.sysusers DESTINATION lib/sysusers.d RENAME zakn.conf)
install(FILES ${ZAKN_PACKAGING_DIR}/zakn.tmpfiles DESTINATION lib/tmpfiles.d RENAME zakn.conf)
# (Written first into a folder of its own per destination: installations
# into several prefixes at once, as the tests make, do not share it.)
# zakn-after@.service names passafter's place (ZAKN_BIN_DIR) the same way.
install(CODE "
  set(ZAKN_LIBEXEC_DIR \"\${CMAKE_INSTALL_PREFIX}/${ZAKN_LIBEXEC_REL}\")
  set(ZAKN_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  string(MD5 zakn_dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  foreach(zakn_unit zakn-pass@.service zakn-after@.service)
    configure_file(\"${PROJECT_BINARY_DIR}/packaging/\${zakn_unit}.in\"
                   \"${PROJECT_BINARY_DIR}/units/\${zakn_dest}/\${zakn_unit}\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/units/\${zakn_dest}/\${zakn_unit}\")
  endforeach()
  file(REMOVE_RECURSE \"${PROJECT_BINARY_DIR}/units/\${zakn_dest}\")
")

# The station's configuration: each file of /etc/zakn/ (as the package
# names it) and its source (in packaging/, or made by the build where it
# names the programs: cmake/programs.cmake). The configuration folder is found at install
# time from the prefix the installation is for: /etc for /usr (the package),
# PREFIX/etc for any other, so that `make install PREFIX=...` and the tests'
# scratch installations never write into the machine's /etc.
set(ZAKN_ETC_FILES
  zakn.env                    etc/zakn.env
  tlmpath.def                 etc/tlmpath.def
  pass-template.conf          etc/pass-template.conf
  schedule                    ${PROJECT_BINARY_DIR}/packaging/etc/schedule
  passes/example.conf.sample  example.conf
  passes/example.env.sample   ${PROJECT_BINARY_DIR}/packaging/example.env)
set(ZAKN_CONFFILES "")
set(etc_code "")
list(LENGTH ZAKN_ETC_FILES n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET ZAKN_ETC_FILES ${i} name)
  list(GET ZAKN_ETC_FILES ${j} source)
  if(NOT IS_ABSOLUTE "${source}")
    set(source ${ZAKN_PACKAGING_DIR}/${source})
  endif()
  get_filename_component(sub "${name}" DIRECTORY)
  get_filename_component(base "${name}" NAME)
  string(APPEND etc_code "
  file(INSTALL DESTINATION \"\${zakn_etc}/zakn/${sub}\" TYPE FILE RENAME \"${base}\"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${source}\")")
  string(APPEND ZAKN_CONFFILES "/etc/zakn/${name}\n")
endforeach()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zakn_etc /etc)
  else()
    set(zakn_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()${etc_code}
")
# Every file of /etc/zakn/ is a conffile: an upgrade keeps the station's own
# edits (dpkg asks where both sides changed).
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "${ZAKN_CONFFILES}")

# Documents.
set(ZAKN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/zakn)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ZAKN_PACKAGING_DIR}/copyright DESTINATION ${ZAKN_DOC_DIR})
# The README's details (docs/*.md, looked for again at every build).
file(GLOB ZAKN_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${ZAKN_DOCS} DESTINATION ${ZAKN_DOC_DIR}/docs)
if(ZAK_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND ${ZAK_GZIP} -9nc ${ZAKN_PACKAGING_DIR}/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${ZAKN_PACKAGING_DIR}/changelog)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc)
  add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  add_dependencies(programs changelog)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${ZAKN_DOC_DIR})
endif()
install(FILES ${ZAKN_PACKAGING_DIR}/example.conf ${PROJECT_BINARY_DIR}/packaging/example.env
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
${ZAK_TELEMETRY_DESCRIPTION};
dumpview prints a memory dump file, passcheck checks the archive files of
a pass, passcatalog reads the station's catalogue of checked passes and
passrefill asks again for what a pass lost.

Also the client library (static, both generations) with its header, CMake
package and pkg-config files, and a systemd unit that runs a pass from a
request file with nobody at the keyboard; the station's example
configuration in /etc/zakn and its state and log directories, owned by the
system user zakn that runs the passes.")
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
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZAKN_PACKAGING_DIR}/postinst ${ZAKN_PACKAGING_DIR}/postrm
    ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
