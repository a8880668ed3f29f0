# Installing the program and its documents, and packing them: a Debian
# package, or for Windows a ZIP file.

include(GNUInstallDirs)

if(WIN32)
  # One folder for Windows: the program, its manual (a text of its own, on
  # the Windows build), the README and the licences of MAILSIFT and of the
  # libraries linked into the program. Every text file ends its lines in
  # CR LF, the convention of Windows text, so that any editor shows it.
  install(TARGETS mailsift RUNTIME DESTINATION .)
  configure_file(packaging/windows/mailsift.txt windows/mailsift.lf.txt @ONLY)
  set(MAILSIFT_WINDOWS_TEXTS
    "${CMAKE_BINARY_DIR}/windows/mailsift.lf.txt|mailsift.txt"
    "${CMAKE_SOURCE_DIR}/README.md|README.md"
    "${CMAKE_SOURCE_DIR}/LICENSE|LICENSE.txt"
    "${CMAKE_SOURCE_DIR}/packaging/windows/LICENSE-mingw-w64.txt|LICENSE-mingw-w64.txt")
  set(MAILSIFT_WINDOWS_OUTPUTS)
  foreach(text IN LISTS MAILSIFT_WINDOWS_TEXTS)
    string(REPLACE "|" ";" text "${text}")
    list(GET text 0 source)
    list(GET text 1 name)
    set(output ${CMAKE_BINARY_DIR}/windows/${name})
    add_custom_command(OUTPUT ${output}
      COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/crlf.sh ${source} ${output}
      DEPENDS ${source} ${CMAKE_SOURCE_DIR}/packaging/crlf.sh VERBATIM)
    list(APPEND MAILSIFT_WINDOWS_OUTPUTS ${output})
  endforeach()
  add_custom_target(mailsift_windows_texts ALL DEPENDS ${MAILSIFT_WINDOWS_OUTPUTS})
  install(FILES ${MAILSIFT_WINDOWS_OUTPUTS} DESTINATION .)
else()
  # The man page's title line carries the version, and its examples the
  # place they are installed at.
  configure_file(packaging/mailsift.1 mailsift.1 @ONLY)
  install(TARGETS mailsift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The copyright file carries the licence's text, so LICENSE itself is not
  # installed a second time.
  install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The examples where the README names them, below the documents. The
  # service is made as it is installed, so that its ExecStart names the
  # program where that install puts it: `cmake --install --prefix` and
  # cpack (/usr) choose the prefix only then.
  install(FILES examples/cron/mailsift DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/cron)
  install(FILES examples/logrotate/mailsift
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/logrotate)
  install(FILES examples/systemd/mailsift.timer
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/systemd)
  configure_file(packaging/install_service.cmake.in install_service.cmake @ONLY)
  install(SCRIPT ${CMAKE_BINARY_DIR}/install_service.cmake)

  # The man page and the changelog are installed compressed, as Debian wants
  # them; -n keeps the name and time out of the file, so a rebuild makes the
  # same bytes.
  find_program(MAILSIFT_GZIP gzip REQUIRED)
  function(mailsift_gzip source output)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${MAILSIFT_GZIP} -n -9 -c ${source} > ${output}
                       DEPENDS ${source} VERBATIM)
  endfunction()
  set(MAILSIFT_MAN_PAGE ${CMAKE_BINARY_DIR}/mailsift.1.gz)
  set(MAILSIFT_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
  mailsift_gzip(${CMAKE_BINARY_DIR}/mailsift.1 ${MAILSIFT_MAN_PAGE})
  mailsift_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog ${MAILSIFT_CHANGELOG})
  add_custom_target(mailsift_docs ALL DEPENDS ${MAILSIFT_MAN_PAGE} ${MAILSIFT_CHANGELOG})
  install(FILES ${MAILSIFT_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # A package with no upstream of its own keeps one changelog, changelog.gz.
  install(FILES ${MAILSIFT_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# `cpack` makes a Debian package of what `cmake --install` puts in place, or
# for Windows a ZIP file of it.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME mailsift-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
endif()
# The package and cpack's own work folder (_CPack_Packages) stay in the
# build folder, wherever cpack is started from.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_NAME mailsift)
set(CPACK_PACKAGE_VENDOR "MAILSIFT")
set(CPACK_PACKAGE_CONTACT "MAILSIFT maintainers <maintainers@mailsift.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "screens gateway mail spools and returns non-delivery notices")
# One line of the package's long description per item, each under 80
# characters once the package puts a blank before it; "" starts a paragraph.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "mailsift screens the incoming Internet mail that UUPLUS leaves in the"
  "spool directory of an MBBS host's MG/I gateway, before the gateway takes"
  "it in. For every username on the exclusion list, and with /ALL every"
  "username the gateway does not know, it writes one Non-Delivery Notice per"
  "distinct return address into the gateway's outbound directory, records it"
  "in an activity log and deletes the spool file."
  ""
  "It is run from the gateway's directory before the gateway's mail import,"
  "by hand or from a scheduled job; examples for cron and for a systemd timer"
  "are in /usr/share/doc/mailsift/examples.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
find_program(MAILSIFT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MAILSIFT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
