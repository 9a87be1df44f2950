# What "cmake --install" lays out under the prefix:
#   bin/                    halvard, hvadmin, tabwright
#   sbin/                   ferrowind, the daemon (an administrator's program)
#   lib/<multiarch>/        libqordes (include/qordes.h for its C interface);
#                           lib/ where the compiler names no multiarch folder
#   share/halvard/          Halvard.ini, LANGRES/, the SQL Server scripts and
#                           the help page (Halvard.html, Halvard-help/);
#                           the programs read Halvard.ini and LANGRES here when
#                           they are not beside them (TTool::SettingsFolder)
#   share/man/, share/bash-completion/completions/   (all four programs)
#                           written at build time from the programs' help texts
#   share/applications/, share/icons/   the desktop programs' menu entries
include(GNUInstallDirs)
# The library goes to the multiarch folder for every prefix, as the
# packages (prefix /usr) need it; GNUInstallDirs does so only for /usr.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

# Installed programs find libqordes in the prefix, wherever the prefix is
# (bin/ and sbin/ lie at the same depth).
set_target_properties(ferrowind halvard hvadmin tabwright PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# Three components, one Debian package each (cmake/HalvardPackages.cmake): the
# daemon, the command line and the cipher library (halvard), the desktop
# programs (desktop), the library's header and link for building (dev).
install(TARGETS halvard RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT halvard)
install(TARGETS ferrowind RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT halvard)
install(TARGETS hvadmin tabwright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(TARGETS qordes LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT halvard NAMELINK_COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/cipher/qordes.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(HALVARD_SHARE ${CMAKE_INSTALL_DATADIR}/halvard)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/Halvard.ini DESTINATION ${HALVARD_SHARE} COMPONENT halvard)
if(EXISTS ${PROJECT_SOURCE_DIR}/LANGRES)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/LANGRES DESTINATION ${HALVARD_SHARE} COMPONENT halvard)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sql/sqlserver DESTINATION ${HALVARD_SHARE}/sql COMPONENT halvard)

# The help page with its pictures, as the build lays it out beside the programs.
install(FILES $<TARGET_FILE_DIR:ferrowind>/Halvard.html DESTINATION ${HALVARD_SHARE} COMPONENT desktop)
install(DIRECTORY $<TARGET_FILE_DIR:ferrowind>/Halvard-help DESTINATION ${HALVARD_SHARE} COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/desktop/hvadmin.desktop ${PROJECT_SOURCE_DIR}/packaging/desktop/tabwright.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/desktop/halvard.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)

# Manual pages and bash completion, from the help texts the programs print.
set(HALVARD_MANUALS ${CMAKE_BINARY_DIR}/manuals)
set(HALVARD_MANUAL_FILES
  ${HALVARD_MANUALS}/man1/halvard.1 ${HALVARD_MANUALS}/man8/ferrowind.8
  ${HALVARD_MANUALS}/completions/halvard ${HALVARD_MANUALS}/completions/ferrowind
  ${HALVARD_MANUALS}/man1/hvadmin.1 ${HALVARD_MANUALS}/completions/hvadmin
  ${HALVARD_MANUALS}/man1/tabwright.1 ${HALVARD_MANUALS}/completions/tabwright
  ${HALVARD_MANUALS}/man1/halvard.1.gz ${HALVARD_MANUALS}/man8/ferrowind.8.gz
  ${HALVARD_MANUALS}/man1/hvadmin.1.gz ${HALVARD_MANUALS}/man1/tabwright.1.gz)
add_custom_command(
  OUTPUT ${HALVARD_MANUAL_FILES}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/manuals.sh $<TARGET_FILE:halvard> $<TARGET_FILE:ferrowind> ${HALVARD_MANUALS}
          $<TARGET_FILE:hvadmin> $<TARGET_FILE:tabwright>
  DEPENDS halvard ferrowind hvadmin tabwright ${PROJECT_SOURCE_DIR}/scripts/manuals.sh
  COMMENT "Manual pages and bash completion from the help texts")
add_custom_target(manuals ALL DEPENDS ${HALVARD_MANUAL_FILES})
foreach(program halvard ferrowind hvadmin tabwright)
  if(program MATCHES "^(halvard|ferrowind)$")
    set(component halvard)
  else()
    set(component desktop)
  endif()
  if(program STREQUAL ferrowind)
    install(FILES ${HALVARD_MANUALS}/man8/${program}.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT ${component})
  else()
    install(FILES ${HALVARD_MANUALS}/man1/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endif()
  install(FILES ${HALVARD_MANUALS}/completions/${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT ${component})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/HalvardPackages.cmake)
