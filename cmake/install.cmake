# Installation and the Debian package: the programs, their manual pages (made from --help by
# help2man), and the systemd user unit for the headless host.
include(GNUInstallDirs)

if(TARGET orvel-host)
  set(programs orvel-host orvel-client)
  if(TARGET orvel-viewer)
    list(APPEND programs orvel-viewer)
  endif()
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The unit names the program where this installation puts it, so it is made at install
  # time, for the prefix given then.
  install(CODE "set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/orvel-host.service.in
                   ${PROJECT_BINARY_DIR}/packaging/orvel-host.service @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/packaging/orvel-host.service
          DESTINATION lib/systemd/user)

  # The window's menu entry and icon (the logo, as SVG and as PNG in the usual sizes).
  if(TARGET orvel_window)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvel-host.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(logo ${PROJECT_SOURCE_DIR}/apps/window/resources/orvel.svg)
    install(FILES ${logo} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME orvel-host.svg)
    find_program(RSVG_CONVERT rsvg-convert)
    if(RSVG_CONVERT)
      set(icons)
      foreach(size 16 32 48 64 128 256)
        set(icon ${PROJECT_BINARY_DIR}/icons/${size}/orvel-host.png)
        add_custom_command(
          OUTPUT ${icon}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}
          COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon} ${logo}
          DEPENDS ${logo}
          COMMENT "Icon ${size}x${size}")
        list(APPEND icons ${icon})
        install(FILES ${icon}
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
      endforeach()
      add_custom_target(icons ALL DEPENDS ${icons})
    endif()
  endif()

  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    set(manuals)
    foreach(program ${programs})
      if(program STREQUAL "orvel-host")
        set(summary "share this X desktop with one paired client")
      elseif(program STREQUAL "orvel-viewer")
        set(summary "see and drive an ORVEL host in a window")
      else()
        set(summary "connect to an ORVEL host and report on its stream")
      endif()
      set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
      add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
                ${HELP2MAN} --no-info --no-discard-stderr --name=${summary} --output=${page}
                $<TARGET_FILE:${program}>
        DEPENDS ${program}
        COMMENT "Manual page of ${program}")
      list(APPEND manuals ${page})
    endforeach()
    add_custom_target(manuals ALL DEPENDS ${manuals})
    install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvel-host)
set(CPACK_PACKAGE_VENDOR "ORVEL")
set(CPACK_PACKAGE_CONTACT "ORVEL Host developers <orvel-host@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remote-desktop host for one paired client")
set(CPACK_PACKAGE_DESCRIPTION
    "ORVEL Host shares this X desktop with one paired client over TLS 1.2 with a pre-shared
 pairing secret: H.264 video, remote pointer and keyboard, clipboard text, cursor images,
 the window list, single-file transfer and temporary display changes that are put back.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
