# Installing the program and its documents, and packing them: a Debian
# package, or for Windows a ZIP file.

# The man page's title line carries the version.
configure_file(packaging/mailsift.1 mailsift.1 @ONLY)
if(WIN32)
  # One folder for Windows: the program, the README and the manual page
  # as plain text with CR LF line ends.
  install(TARGETS mailsift RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
    install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  endif()
  set(MAILSIFT_MANUAL_TEXT ${CMAKE_BINARY_DIR}/mailsift.txt)
  add_custom_command(OUTPUT ${MAILSIFT_MANUAL_TEXT}
    COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/man_to_text.sh
            ${CMAKE_BINARY_DIR}/mailsift.1 ${MAILSIFT_MANUAL_TEXT}
    DEPENDS ${CMAKE_BINARY_DIR}/mailsift.1 packaging/man_to_text.sh
    COMMENT "Rendering the manual page as text")
  add_custom_target(mailsift_manual_text ALL DEPENDS ${MAILSIFT_MANUAL_TEXT})
  install(FILES ${MAILSIFT_MANUAL_TEXT} DESTINATION .)
else()
  include(GNUInstallDirs)
  install(TARGETS mailsift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The copyright file carries the licence's text, so LICENSE itself is not
  # installed a second time.
  install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES examples/cron/mailsift examples/systemd/mailsift.service
                examples/systemd/mailsift.timer
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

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
