# Each file NAME_test.cpp under a tests folder is a test program of its own;
# files ending in _long_test.cpp carry the label "long". Tests are listed when
# CTest runs, not at build time, so a build for another machine needs no
# target binary to run while it builds.

set(TEXTIO_TEST_TIMEOUT 600 CACHE STRING "Seconds a single test may take before CTest stops it")

# LIBRARY names the variant of the library the tests link (textio by default);
# ONLY, the tests of the folder to add when not all of them.
function(add_test_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY" "ONLY")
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
    target_link_libraries(${test_name} PRIVATE ${arg_LIBRARY} test_support GTest::gtest_main)
    target_include_directories(${test_name} PRIVATE ${PROJECT_SOURCE_DIR})
    textio_apply_build_flags(${test_name})
    set_target_properties(${test_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    set(labels unit)
    if(test_name MATCHES "_long_test$")
      set(labels long)
    endif()
    gtest_discover_tests(${test_name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS "${labels}" TIMEOUT ${TEXTIO_TEST_TIMEOUT})
  endforeach()
endfunction()
