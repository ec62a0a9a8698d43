# What `cmake --install` and the Debian package put where (GNUInstallDirs):
#   bin/                        the four programs and the two services
#   <libdir>/                   the shared libraries (no headers, no static ones)
#   share/kestrom/              pictures, masks, device pictures, icons,
#                               templates, help, controllers.ini
#   share/applications/         the programs' desktop entries
#   share/icons/hicolor/        their menu icons
#   lib/udev/rules.d/           access to the DMX interfaces
#   lib/systemd/user/           user units of the two services

set(_programs kestrom kestpilot kestdesk kesthue kestdiscoveryd kestdmxserver)
set(_libraries kestcore kestlib vexacore vexamarkup vexakit vexanet vexaos vexaframe vexawin K8062D)
foreach(t IN LISTS _programs)
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(t IN LISTS _libraries)
  if(TARGET ${t})
    install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
  endif()
endforeach()

# The resources: the painted ones from the program folder of the build, the
# others from the source tree.
set(_res ${CMAKE_SOURCE_DIR}/resources)
install(FILES ${_res}/controllers.ini DESTINATION ${KEST_INSTALL_DATADIR})
install(DIRECTORY "${_res}/Device Templates" ${_res}/help DESTINATION ${KEST_INSTALL_DATADIR})
if(KEST_BUILD_UI)
  foreach(folder "Images" "Device Images" "Device Masks" "icons")
    install(DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}" DESTINATION ${KEST_INSTALL_DATADIR})
  endforeach()
  install(FILES ${_res}/desktop/kestrom.desktop ${_res}/desktop/kestpilot.desktop
                ${_res}/desktop/kestdesk.desktop ${_res}/desktop/kesthue.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

# udev and systemd read their own folders under the prefix's lib/, whatever
# the library folder is.
install(FILES ${_res}/udev/60-kestrom-dmx.rules DESTINATION lib/udev/rules.d)

# The units name the programs by their installed path, known only when
# installing (the package installs under another prefix than the build's).
foreach(unit kestdiscoveryd kestdmxserver)
  install(CODE "
    set(KEST_UNIT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/${unit}.service\")
    message(STATUS \"Installing: \${_unit}\")
    configure_file(\"${_res}/systemd/${unit}.service.in\" \"\${_unit}\" @ONLY)
  ")
endforeach()

# The Debian package: `cpack` in the build folder makes
# kestrom_<version>_<arch>.deb installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrom)
set(CPACK_PACKAGE_VENDOR "Kestrom")
set(CPACK_PACKAGE_CONTACT "Kestrom developers <kestrom@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DMX stage lighting control: manager, consoles, remote and services")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The prefix seen by the install rules is the package's (/usr), so the
# units name /usr/bin; the staging folder is DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the binaries link (Qt 6 widgets, pugixml, libsndfile, ALSA,
# the C and C++ runtime) are read from the binaries themselves; what they
# load or use without linking is named here: Qt's xcb platform plugin, and
# the fonts the programs map their fonts to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
include(CPack)
