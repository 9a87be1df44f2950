# What "cmake --install" lays out under the prefix:
#   bin/                    ferrowind, halvard, hvadmin, tabwright
#   lib/                    libqordes (include/qordes.h for its C interface)
#   share/halvard/          Halvard.ini, LANGRES/ and the SQL Server scripts;
#                           the programs read Halvard.ini and LANGRES here when
#                           they are not beside them (TTool::SettingsFolder)
#   share/man/, share/bash-completion/completions/   (all four programs)
#                           written at build time from the programs' help texts
include(GNUInstallDirs)

# Installed programs find libqordes in the prefix, wherever the prefix is.
set_target_properties(ferrowind halvard hvadmin tabwright PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS ferrowind halvard hvadmin tabwright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qordes LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cipher/qordes.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(HALVARD_SHARE ${CMAKE_INSTALL_DATADIR}/halvard)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/Halvard.ini DESTINATION ${HALVARD_SHARE})
if(EXISTS ${PROJECT_SOURCE_DIR}/LANGRES)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/LANGRES DESTINATION ${HALVARD_SHARE})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sql/sqlserver DESTINATION ${HALVARD_SHARE}/sql)

# Manual pages and bash completion, from the help texts the programs print.
set(HALVARD_MANUALS ${CMAKE_BINARY_DIR}/manuals)
set(HALVARD_MANUAL_FILES
  ${HALVARD_MANUALS}/man1/halvard.1 ${HALVARD_MANUALS}/man8/ferrowind.8
  ${HALVARD_MANUALS}/completions/halvard ${HALVARD_MANUALS}/completions/ferrowind
  ${HALVARD_MANUALS}/man1/hvadmin.1 ${HALVARD_MANUALS}/completions/hvadmin
  ${HALVARD_MANUALS}/man1/tabwright.1 ${HALVARD_MANUALS}/completions/tabwright)
add_custom_command(
  OUTPUT ${HALVARD_MANUAL_FILES}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/manuals.sh $<TARGET_FILE:halvard> $<TARGET_FILE:ferrowind> ${HALVARD_MANUALS}
          $<TARGET_FILE:hvadmin> $<TARGET_FILE:tabwright>
  DEPENDS halvard ferrowind hvadmin tabwright ${PROJECT_SOURCE_DIR}/scripts/manuals.sh
  COMMENT "Manual pages and bash completion from the help texts")
add_custom_target(manuals ALL DEPENDS ${HALVARD_MANUAL_FILES})
install(DIRECTORY ${HALVARD_MANUALS}/man1 ${HALVARD_MANUALS}/man8 DESTINATION ${CMAKE_INSTALL_MANDIR})
install(DIRECTORY ${HALVARD_MANUALS}/completions/ DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
