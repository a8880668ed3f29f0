# The libFuzzer targets of fuzz/, built with MAILSIFT_FUZZ.

if(MAILSIFT_FUZZ)
  # The plain scanner compares every byte several times; traced, those
  # compares took two thirds of the text-file target's time. Its bytes are
  # CR, LF and a few letters that random input meets anyway, and the edge
  # coverage stays.
  set_source_files_properties(src/support/byte_scan.cc PROPERTIES
    COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  add_library(mailsift_fuzz_support STATIC src/support/testing/fake_platform.cc)
  target_link_libraries(mailsift_fuzz_support PUBLIC mailsift_core)
  foreach(fuzzer line_reader next_word extract_address replace_placeholder header_reader
                 byte_scan)
    add_executable(${fuzzer}_fuzzer fuzz/${fuzzer}_fuzzer.cc)
    target_include_directories(${fuzzer}_fuzzer PRIVATE src tests)
    target_link_libraries(${fuzzer}_fuzzer PRIVATE mailsift_fuzz_support)
    target_link_options(${fuzzer}_fuzzer PRIVATE -fsanitize=fuzzer)
    mailsift_warnings(${fuzzer}_fuzzer)
  endforeach()
endif()
