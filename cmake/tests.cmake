# The tests: the unit and whole-run tests in one GoogleTest binary, the
# kill tests and the package tests.

include(CTest)
if(BUILD_TESTING AND WIN32)
  # GoogleTest built for the target from the sources libgtest-dev ships.
  set(MAILSIFT_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
      "GoogleTest's sources, built for Windows")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${MAILSIFT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(MAILSIFT_GTEST_MAIN gtest_main)
  # A drive of the tests' own, whose root the root-relative test writes
  # (\UUPLUS\LIB\ALIASES, which no other test may see): under wine the
  # prefix maps one to a folder of its own; on a real machine, name one
  # made for the tests (subst T: %TEMP%\mailsift-drive), or the test is
  # skipped.
  set(MAILSIFT_TEST_DRIVE "" CACHE STRING "A drive letter of the tests' own, such as T:")
  if(CMAKE_CROSSCOMPILING)
    # Built on a POSIX host, the tests run under wine, in a wine prefix of
    # this build's own that wine_prefix.sh makes before the first test runs.
    # wine's drive Z: is the host's root, so host paths handed to the tests
    # get that drive in front.
    find_program(MAILSIFT_WINE NAMES wine64 wine HINTS /usr/lib/wine REQUIRED)
    set(MAILSIFT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEDEBUG=-all WINEPREFIX=${MAILSIFT_WINE_PREFIX} ${MAILSIFT_WINE})
    set(MAILSIFT_TARGET_ROOT "Z:")
    if(NOT MAILSIFT_TEST_DRIVE)
      set(MAILSIFT_TEST_DRIVE "T:")
    endif()
    add_custom_command(OUTPUT ${MAILSIFT_WINE_PREFIX}/.mailsift-ready
      COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/wine_prefix.sh ${MAILSIFT_WINE_PREFIX} ${MAILSIFT_WINE}
              ${MAILSIFT_TEST_DRIVE}
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/wine_prefix.sh
      COMMENT "Making the wine prefix")
    add_custom_target(mailsift_wine_prefix DEPENDS ${MAILSIFT_WINE_PREFIX}/.mailsift-ready)
  endif()
elseif(BUILD_TESTING)
  find_package(GTest REQUIRED)
  set(MAILSIFT_GTEST_MAIN GTest::gtest_main)
endif()

if(BUILD_TESTING)
  include(GoogleTest)
  # The real-mail corpus that the real-mail test and the kill test screen.
  set(MAILSIFT_CORPUS_DIR "${CMAKE_SOURCE_DIR}/tests/data/corpus/spool")
  file(GLOB_RECURSE MAILSIFT_TEST_SOURCES CONFIGURE_DEPENDS
       src/*_test.cc tests/*_test.cc)
  file(GLOB_RECURSE MAILSIFT_TEST_SUPPORT CONFIGURE_DEPENDS
       src/support/testing/*.cc tests/e2e/support/*.cc)
  if(WIN32)
    # Tests of POSIX means, each with its Windows counterpart:
    # - platform_posix: the POSIX platform is not built here
    #   (platform_win32_test.cc tests the Windows one);
    # - terminal: a pseudo-terminal, which Windows lacks
    #   (platform_win32_test.cc tests the console's screen buffer);
    # - signals: POSIX signals sent to a run blocked on a FIFO, and a
    #   pseudo-terminal (windows_test.cc: Ctrl-C ends a run blocked on a pipe);
    # - failures: descriptors closed or dup'ed before exec, /dev/full and /proc
    #   (windows_test.cc: a missing or broken standard output, a file held
    #   without sharing);
    # - spool_entries: FIFOs and symbolic links, which need a privilege on
    #   Windows and which wine does not make (windows_test.cc: entries named
    #   as devices);
    # - limits: the POSIX limits of handles and address space (Windows limits
    #   handles by memory alone and gives no thread where there is none);
    # - before_and_after: the held copy to another file system (/dev/shm),
    #   file modes and kills (runs/hold_run_test.cc holds and tests in
    #   memory on every system).
    list(FILTER MAILSIFT_TEST_SOURCES EXCLUDE REGEX
         "/(platform_posix|terminal|signals|failures|spool_entries|limits|before_and_after)_test\\.cc$")
  else()
    list(FILTER MAILSIFT_TEST_SOURCES EXCLUDE REGEX "/(platform_win32|windows)_test\\.cc$")
    list(FILTER MAILSIFT_TEST_SUPPORT EXCLUDE REGEX "/win32_process\\.cc$")
  endif()
  add_executable(mailsift_tests ${MAILSIFT_TEST_SOURCES} ${MAILSIFT_TEST_SUPPORT})
  target_include_directories(mailsift_tests PRIVATE src tests)
  target_link_libraries(mailsift_tests PRIVATE mailsift_core ${MAILSIFT_GTEST_MAIN})
  if(NOT WIN32)
    target_link_libraries(mailsift_tests PRIVATE util)  # forkpty
  endif()
  target_compile_definitions(mailsift_tests PRIVATE
    MAILSIFT_BINARY="${MAILSIFT_TARGET_ROOT}$<TARGET_FILE:mailsift>"
    MAILSIFT_SOURCE_DIR="${MAILSIFT_TARGET_ROOT}${CMAKE_SOURCE_DIR}"
    MAILSIFT_CORPUS_DIR="${MAILSIFT_TARGET_ROOT}${MAILSIFT_CORPUS_DIR}")
  if(WIN32)
    target_compile_definitions(mailsift_tests PRIVATE MAILSIFT_TEST_DRIVE="${MAILSIFT_TEST_DRIVE}")
  endif()
  add_dependencies(mailsift_tests mailsift)
  if(TARGET mailsift_wine_prefix)
    add_dependencies(mailsift_tests mailsift_wine_prefix)
  endif()
  mailsift_warnings(mailsift_tests)
  # GCC 12 at -O2 and up takes a std::optional member of an aggregate in a
  # table of test cases for uninitialized (GCC bug 80635).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(mailsift_tests PRIVATE -Wno-maybe-uninitialized)
  endif()
  gtest_discover_tests(mailsift_tests DISCOVERY_TIMEOUT 60)

  # The real binary killed at many points of a run. The Windows build is started
  # under wine and killed as the POSIX process wine runs it in; every run
  # pays wine's start-up, so it is killed fewer times.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  if(WIN32 AND CMAKE_CROSSCOMPILING)
    string(JOIN " " MAILSIFT_KILL_LAUNCHER ${CMAKE_CROSSCOMPILING_EMULATOR})
    # A Windows file system has no anonymous files: a notice is written
    # under a temporary name first, which a kill may leave behind.
    set(MAILSIFT_KILL_OPTIONS --launcher "${MAILSIFT_KILL_LAUNCHER}" --kills 40 --allow-temporary)
  endif()
  if(NOT WIN32 OR CMAKE_CROSSCOMPILING)
    add_test(NAME kill_test
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/kill/kill_test.sh $<TARGET_FILE:mailsift>
                     ${MAILSIFT_KILL_OPTIONS})
    set_tests_properties(kill_test PROPERTIES
      ENVIRONMENT "PYTHON=${Python3_EXECUTABLE};MAILSIFT_CORPUS_DIR=${MAILSIFT_CORPUS_DIR}"
      TIMEOUT 600)
  endif()
  if(NOT WIN32)
    # The same with SIGTERM and SIGHUP, which the program catches: each spool
    # file is then answered whole or not at all, and after the rerun every
    # notice is there exactly once. Four files of 256 KiB or more have the
    # files after them read ahead, and 8 of the kills are made on a site with
    # a file of 32 MiB or more besides, read in parts.
    foreach(stop_signal TERM HUP)
      string(TOLOWER ${stop_signal} signal_name)
      add_test(NAME kill_test_sig${signal_name}
               COMMAND bash ${CMAKE_SOURCE_DIR}/tests/kill/kill_test.sh $<TARGET_FILE:mailsift>
                       --signal ${stop_signal} --kills 100 --read-ahead 4 --in-parts 8)
      set_tests_properties(kill_test_sig${signal_name} PROPERTIES
        ENVIRONMENT "PYTHON=${Python3_EXECUTABLE};MAILSIFT_CORPUS_DIR=${MAILSIFT_CORPUS_DIR}"
        TIMEOUT 600)
    endforeach()
    # The same kill test of the placement from a temporary name, renamed into
    # place, which a file system without anonymous files and links forces.
    add_executable(mailsift_without_links tests/kill/without_links_main.cc)
    target_include_directories(mailsift_without_links PRIVATE src)
    target_link_libraries(mailsift_without_links PRIVATE mailsift_core)
    mailsift_warnings(mailsift_without_links)
    add_test(NAME kill_test_without_links
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/kill/kill_test.sh
                     $<TARGET_FILE:mailsift_without_links> --allow-temporary)
    set_tests_properties(kill_test_without_links PROPERTIES
      ENVIRONMENT "PYTHON=${Python3_EXECUTABLE};MAILSIFT_CORPUS_DIR=${MAILSIFT_CORPUS_DIR}"
      TIMEOUT 600)
  endif()

  if(WIN32)
    # Packs the ZIP file, checks its texts, unpacks it and runs the program
    # from it on the sample site; given a POSIX build, compares the two
    # builds' runs.
    set(MAILSIFT_POSIX_REFERENCE "" CACHE FILEPATH
        "A POSIX build of mailsift that the ZIP test compares this build with")
    add_test(NAME zip_package_test
             COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/zip_test.sh
                     ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION}
                     ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(zip_package_test PROPERTIES TIMEOUT 300
      ENVIRONMENT "MAILSIFT_POSIX_REFERENCE=${MAILSIFT_POSIX_REFERENCE}")
  else()
    # Installs the build (and packages it when dpkg-deb is there), then runs
    # the installed binary on the sample site.
    add_test(NAME package_test
             COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/package_test.sh
                     ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
    set_tests_properties(package_test PROPERTIES TIMEOUT 300)
  endif()
endif()
