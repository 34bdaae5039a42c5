# `cmake --install` lays out the program folder below the prefix, with a command in bin/ and the
# systemd units; CPack builds a Debian package of the same tree (`cpack -G DEB` in the build folder).
# Install and package only what is built: `cmake --build build --target hourwick` first.

set(HOURWICK_INSTALL_DIR "lib/hourwick" CACHE STRING "Program folder below the install prefix")
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS hourwick RUNTIME DESTINATION ${HOURWICK_INSTALL_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/wwwroot/ DESTINATION ${HOURWICK_INSTALL_DIR}/wwwroot)
# The server seeds a new data folder from Installed/ beside the program.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Data/ DESTINATION ${HOURWICK_INSTALL_DIR}/Installed)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/hourwick)

# bin/hourwick links to the program folder; the program finds its folder through /proc/self/exe.
file(RELATIVE_PATH hourwick_link_target /prefix/bin /prefix/${HOURWICK_INSTALL_DIR}/hourwick)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK \"${hourwick_link_target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/hourwick\" SYMBOLIC)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/hourwick\")")

# The units name the installed program, so they are written at install time, when the prefix
# (a packager's /usr, or --prefix) is known.
foreach(unit hourwick.service hourwick-backup.service hourwick-backup.timer)
  install(CODE "
    set(HOURWICK_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${HOURWICK_INSTALL_DIR}/hourwick\")
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/${unit}.in\" \"${CMAKE_BINARY_DIR}/packaging/\${CMAKE_INSTALL_PREFIX}/${unit}\" @ONLY)
    file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/\${CMAKE_INSTALL_PREFIX}/${unit}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)")
endforeach()

# ---- Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hourwick)
set(CPACK_PACKAGE_VENDOR "Hourwick")
set(CPACK_PACKAGE_CONTACT "Hourwick maintainers <hourwick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Time entry, billing and reporting web server for small firms")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(HOURWICK_PACKAGE_PROGRAM_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${HOURWICK_INSTALL_DIR})
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/${script}.in ${CMAKE_BINARY_DIR}/packaging/debian/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/debian/${script})
endforeach()
include(CPack)
