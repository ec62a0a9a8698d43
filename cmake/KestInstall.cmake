# What `cmake --install` and the Debian package put where (GNUInstallDirs):
#   bin/                        the four programs and the two services
#   lib/<triplet>/kestrom/      the shared libraries, the programs' own: no
#                               headers, no static ones, not for ldconfig
#   share/kestrom/              pictures, masks, device pictures, icons,
#                               templates, help, controllers.ini
#   share/applications/         the programs' desktop entries
#   share/icons/hicolor/        their menu icons
#   lib/udev/rules.d/           access to the DMX interfaces
#   lib/systemd/user/           user units of the two services
#   share/doc/kestrom/          copyright, changelog.gz
#   share/man/man1/             the programs' manual pages

set(_programs kestrom kestpilot kestdesk kesthue kestdiscoveryd kestdmxserver)
set(_libraries kestcore kestlib vexacore vexamarkup vexakit vexanet vexaos vexaframe vexawin K8062D)
foreach(t IN LISTS _programs)
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(t IN LISTS _libraries)
  if(TARGET ${t})
    install(TARGETS ${t} LIBRARY DESTINATION ${KEST_INSTALL_PRIVATE_LIBDIR} NAMELINK_SKIP)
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

# The package's documents as Debian lays them out: the copyright file
# (machine-readable format) and the changelog, compressed with gzip -9n so
# that the same text gives the same bytes.
set(_debian ${_res}/debian)
file(STRINGS ${_debian}/changelog _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^kestrom \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "resources/debian/changelog starts with \"${_changelog_top}\", not with version ${PROJECT_VERSION}")
endif()
set(_changelog_gz ${CMAKE_BINARY_DIR}/resources/doc/changelog.gz)
add_custom_command(OUTPUT ${_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${_debian}/changelog ${CMAKE_BINARY_DIR}/resources/doc/changelog
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/resources/doc/changelog
  DEPENDS ${_debian}/changelog VERBATIM)
add_custom_target(kest_changelog ALL DEPENDS ${_changelog_gz})
install(FILES ${_debian}/copyright ${_changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrom)
install(FILES ${_debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrom)

# A manual page for each program, made from its own --help (so it runs the
# program: not in the sanitizer and fuzz builds, which are never installed).
set(_summary_kestrom "stage lighting manager: plays the show's scenes and effects over DMX")
set(_summary_kestpilot "remote control that starts a manager's scenes and effects")
set(_summary_kestdesk "fader console for DMX devices")
set(_summary_kesthue "colour fader console for DMX devices")
set(_summary_kestdiscoveryd "local discovery service for managers and DMX servers")
set(_summary_kestdmxserver "stand-in DMX server that keeps its universes in memory")
if(KEST_SANITIZE STREQUAL "" AND NOT KEST_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  set(_pages)
  foreach(t IN LISTS _programs)
    if(TARGET ${t})
      set(_page ${CMAKE_BINARY_DIR}/resources/man/${t}.1)
      add_custom_command(OUTPUT ${_page}.gz
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${t}> -DNAME=${t} "-DSUMMARY=${_summary_${t}}"
                -DOUT=${_page} -P ${CMAKE_SOURCE_DIR}/cmake/KestManPage.cmake
        COMMAND gzip -9nf ${_page}
        DEPENDS ${t} ${CMAKE_SOURCE_DIR}/cmake/KestManPage.cmake VERBATIM)
      list(APPEND _pages ${_page}.gz)
    endif()
  endforeach()
  add_custom_target(kest_man_pages ALL DEPENDS ${_pages})
  install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# Installed copies are stripped as Debian strips them (the build tree keeps
# its debug information): all symbols and debug sections from the programs,
# those not needed for linking from the libraries, and the compiler's notes.
option(KEST_INSTALL_STRIP "Strip the installed programs and libraries" ON)
if(KEST_INSTALL_STRIP AND CMAKE_STRIP)
  set(_strip_programs)
  set(_strip_libraries)
  foreach(t IN LISTS _programs)
    if(TARGET ${t})
      list(APPEND _strip_programs "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${t}>")
    endif()
  endforeach()
  foreach(t IN LISTS _libraries)
    if(TARGET ${t})
      list(APPEND _strip_libraries "${KEST_INSTALL_PRIVATE_LIBDIR}/$<TARGET_FILE_NAME:${t}>")
    endif()
  endforeach()
  install(CODE "
    function(_kest_strip how)
      foreach(_file IN LISTS ARGN)
        set(_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${_file}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \${how} \"\${_file}\"
                        RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
          message(FATAL_ERROR \"strip failed on \${_file}\")
        endif()
      endforeach()
    endfunction()
    _kest_strip(--strip-all ${_strip_programs})
    _kest_strip(--strip-unneeded ${_strip_libraries})
  ")
endif()

# The Debian package: `cpack` in the build folder makes
# kestrom_<version>_<arch>.deb installing under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrom)
set(CPACK_PACKAGE_VENDOR "Kestrom")
set(CPACK_PACKAGE_CONTACT "Kestrom developers <kestrom@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DMX stage lighting control: manager, consoles, remote and services")
# The extended description (CPack puts the summary before it).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Kestrom drives stage lights over DMX: the manager kestrom holds the show
(devices, scenes, effects) and plays it, the consoles kestdesk and kesthue
give faders for direct control, and the remote kestpilot starts scenes on a
manager over the network. The services kestdiscoveryd (finds managers and
DMX servers) and kestdmxserver (a DMX server that keeps its universes in
memory) come as systemd user units.")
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
# Help and the channel map open in the desktop's browser through xdg-open;
# without it the programs say where the page lies.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The install rules strip (KEST_INSTALL_STRIP) as the package needs it.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
include(CPack)
