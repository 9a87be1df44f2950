# Debian packages ("cpack -G DEB" in the build folder), one per install component:
#   halvard          ferrowind, halvard, libqordes, Halvard.ini, LANGRES, the
#                    SQL Server scripts, manual pages and completion
#   halvard-desktop  hvadmin, tabwright, the help page, menu entries, icon
#   libqordes-dev    qordes.h and the libqordes.so link, for building against
#                    the cipher library
# The shared-library dependencies are computed by dpkg-shlibdeps; the
# maintainer scripts (packaging/debian) make /etc/halvard and keep what the
# programs wrote when the package is removed.
set(CPACK_PACKAGE_NAME halvard)
set(CPACK_PACKAGE_VENDOR "Halvard")
# A host name with a dot (lintian refuses a bare "localhost"); .localhost names
# this machine, as no public address has been given yet.
set(HALVARD_PACKAGE_CONTACT "Halvard developers <halvard-dev@halvard.localhost>")
set(CPACK_PACKAGE_CONTACT "${HALVARD_PACKAGE_CONTACT}")

# Each package carries the copyright file and the changelog (gzipped, as
# Debian wants it) in its own doc folder.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9n INPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(component halvard desktop dev)
  set(package halvard)
  if(component STREQUAL desktop)
    set(package halvard-desktop)
  elseif(component STREQUAL dev)
    set(package libqordes-dev)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps tables, folders and files of several sites in step")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL halvard desktop dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libqordes comes with the halvard package; the desktop package depends on it.
# Its shlibs file and ldconfig trigger come with it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/cipher)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Programs built against this version run with any later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_HALVARD_PACKAGE_NAME halvard)
set(CPACK_COMPONENT_HALVARD_DESCRIPTION
    "sync daemon, command-line admin tool and cipher library\n The daemon ferrowind runs the tasks; halvard sets up the admin database,\n connections, tasks and the service.")
# The database drivers are plugins that Qt loads at run time, unseen by
# dpkg-shlibdeps.
set(CPACK_DEBIAN_HALVARD_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-odbc")
# SQL Server, the default kind of admin database, is reached through FreeTDS's
# ODBC driver; a site on SQLite or PostgreSQL does without it.
set(CPACK_DEBIAN_HALVARD_PACKAGE_RECOMMENDS "tdsodbc")
# postinst and prerm share the handling of the daemon's service.
file(READ ${PROJECT_SOURCE_DIR}/packaging/debian/service-control.sh HALVARD_SERVICE_CONTROL)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/service-control.sh)
foreach(script postinst prerm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in ${CMAKE_BINARY_DIR}/packaging/${script} @ONLY)
endforeach()
set(CPACK_DEBIAN_HALVARD_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/postinst
    ${CMAKE_BINARY_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_HALVARD_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME halvard-desktop)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
    "desktop programs\n The admin console hvadmin, the task definition assistant tabwright and\n the help page.")
set(CPACK_COMPONENT_DESKTOP_DEPENDS halvard)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqordes-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "cipher library of Halvard: development files\n The header qordes.h and the link libqordes.so for programs that encipher\n values as Halvard stores them; the library itself comes with halvard.")
set(CPACK_COMPONENT_DEV_DEPENDS halvard)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

include(CPack)
