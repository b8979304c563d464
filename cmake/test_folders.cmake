# Each file NAME_test.cpp under a tests folder is a test program of its own;
# files ending in _long_test.cpp carry the label "long". Tests are listed when
# CTest runs, not at build time, so a build for another machine needs no
# target binary to run while it builds.

set(TEXTIO_TEST_TIMEOUT 600 CACHE STRING "Seconds a single test may take before CTest stops it")

# The tests' main: GoogleTest's own, or, where a function runs in a fresh
# start of the test program, one that first looks whether it is such a start.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  add_library(test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(test_main PUBLIC test_support GTest::gtest)
  textio_test_code(test_main)
  # The functions' addresses must be the same in every start.
  target_link_options(test_main INTERFACE LINKER:--disable-dynamicbase)
else()
  add_library(test_main INTERFACE)
  target_link_libraries(test_main INTERFACE GTest::gtest_main)
endif()

# A test that this target cannot run is listed all the same, and reports
# itself skipped with the reason.
function(textio_left_out name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "left out on this target: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "left out on this target" LABELS unit)
endfunction()

# LIBRARY names the variant of the library the tests link (textio by default);
# INTERNAL lets white-box tests see the library's internal headers; ONLY
# names the tests of the folder to add when not all of them.
function(add_test_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "INTERNAL" "LIBRARY" "ONLY")
  if(NOT arg_LIBRARY)
    set(arg_LIBRARY textio)
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(source IN LISTS test_sources)
    get_filename_component(test_name ${source} NAME_WE)
    if(arg_ONLY AND NOT test_name IN_LIST arg_ONLY)
      continue()
    endif()
    if(test_name STREQUAL "extended_mpfr_long_test" AND NOT TEXTIO_HAVE_MPFR)
      continue()
    endif()
    # A test of a part of the platform layer runs only in a build with that part.
    if(test_name MATCHES "^system_(.+)_test$" AND NOT CMAKE_MATCH_1 IN_LIST TEXTIO_PLATFORM_PARTS)
      continue()
    endif()
    add_executable(${test_name} ${source})
    target_link_libraries(${test_name} PRIVATE ${arg_LIBRARY} test_support test_main)
    if(arg_INTERNAL)
      target_link_libraries(${test_name} PRIVATE textio_internal)
    endif()
    target_include_directories(${test_name} PRIVATE ${PROJECT_SOURCE_DIR})
    textio_test_code(${test_name})
    set_target_properties(${test_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    set(labels unit)
    if(test_name MATCHES "_long_test$")
      set(labels long)
    endif()
    # Fixtures that every test of this build needs (the Wine server of a
    # Windows build).
    set(fixtures "")
    if(TEXTIO_TEST_FIXTURES)
      set(fixtures FIXTURES_REQUIRED "${TEXTIO_TEST_FIXTURES}")
    endif()
    gtest_discover_tests(${test_name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${labels}" TIMEOUT ${TEXTIO_TEST_TIMEOUT} ${fixtures})
  endforeach()
endfunction()
