# Tests of what users get beyond the programs' answers: the example answers,
# the man pages, the installed library with its consumers, and the packages.

set(TEXTIO_PACKAGE_TEST_TIMEOUT 900 CACHE STRING
    "Seconds a test that configures and builds another project may take")

add_test(NAME examples
  COMMAND ${CMAKE_COMMAND} -DBIN_DIR=$<TARGET_FILE_DIR:train_step> -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX} -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/examples
          -P ${PROJECT_SOURCE_DIR}/cmake/run_examples.cmake)
set_tests_properties(examples PROPERTIES LABELS unit TIMEOUT 120)

find_program(TEXTIO_GROFF groff)
file(GLOB man_pages ${PROJECT_SOURCE_DIR}/docs/man/*.[1-9])
add_test(NAME man_pages
  COMMAND ${CMAKE_COMMAND} "-DGROFF=${TEXTIO_GROFF}" "-DPAGES=${man_pages}"
          -P ${PROJECT_SOURCE_DIR}/cmake/check_man_pages.cmake)
set_tests_properties(man_pages PROPERTIES LABELS unit TIMEOUT 120 SKIP_REGULAR_EXPRESSION "groff not found")

add_test(NAME docs_example
  COMMAND ${CMAKE_COMMAND} -DGUIDE=${PROJECT_SOURCE_DIR}/docs/textio.md
          -DEXAMPLE=${PROJECT_SOURCE_DIR}/examples/library/mean.cpp -P ${PROJECT_SOURCE_DIR}/cmake/check_docs_example.cmake)
set_tests_properties(docs_example PROPERTIES LABELS unit TIMEOUT 60)
if(TEXTIO_TEST_FIXTURES)
  set_tests_properties(examples PROPERTIES FIXTURES_REQUIRED "${TEXTIO_TEST_FIXTURES}")
endif()

# The public names: each documented in textio(3), none also a name of std.
# std::real (the real part of a complex number, in <complex>) is let
# through: real is the variable type every program on textio declares, and a
# program that takes <complex> under both using lines writes textio::real.
file(GLOB public_headers ${PROJECT_SOURCE_DIR}/textio/include/textio/*.h)
if(TARGET textio_programs)
  list(APPEND public_headers ${PROJECT_SOURCE_DIR}/programs/include/textio/programs.h)
endif()
set(names_script ${PROJECT_SOURCE_DIR}/cmake/check_public_names.cmake)
add_test(NAME man_page_names
  COMMAND ${CMAKE_COMMAND} -DMODE=man "-DHEADERS=${public_headers}" -DPAGE=${PROJECT_SOURCE_DIR}/docs/man/textio.3
          -P ${names_script})
add_test(NAME std_names
  COMMAND ${CMAKE_COMMAND} -DMODE=std "-DHEADERS=${public_headers}" -DCXX=${CMAKE_CXX_COMPILER} -DCXX_ID=${CMAKE_CXX_COMPILER_ID}
          "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}" -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/std_names -DALLOWED=real
          -P ${names_script})
set_tests_properties(man_page_names std_names PROPERTIES LABELS unit TIMEOUT 120)

# The consumers, the .deb packages and the rebuilds are those of a Linux
# system; a Windows build is packaged as a ZIP (cmake/package_windows.cmake),
# which its test makes, unpacks and checks, running its programs on its
# examples.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  add_test(NAME windows_zip
    COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
            -DVERSION=${PROJECT_VERSION} -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/windows_zip
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            "-DGROFF=${TEXTIO_GROFF}" -P ${PROJECT_SOURCE_DIR}/cmake/check_windows_zip.cmake)
  set_tests_properties(windows_zip PROPERTIES LABELS package TIMEOUT ${TEXTIO_PACKAGE_TEST_TIMEOUT}
    FIXTURES_REQUIRED "${TEXTIO_TEST_FIXTURES}" SKIP_REGULAR_EXPRESSION "groff not found"
    RESOURCE_LOCK wine_temp) # batch_run.exe's scratch folders, which batch_run_windows counts
  foreach(name consumer_install consumer_package consumer_pkg_config consumer_subproject consumer_library_folder
               packages reproducible_build lintian)
    textio_left_out(${name} "the installed library's consumers, the .deb packages and their rebuilds are Linux's")
  endforeach()
  return()
endif()

# One installed prefix, shared by the consumers that use it.
get_property(program_names GLOBAL PROPERTY TEXTIO_PROGRAM_LIST)
list(JOIN program_names "," program_names)
include(GNUInstallDirs)
find_program(TEXTIO_PKG_CONFIG NAMES pkg-config pkgconf)
# The emulator is a command with arguments: escaped, it stays one argument
# when the list below is spread into a command line.
string(REPLACE ";" "\\;" emulator_argument "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(consumer_args -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DCONFIG=$<CONFIG>
    -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/consumer -DGENERATOR=${CMAKE_GENERATOR}
    -DCXX=${CMAKE_CXX_COMPILER} "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}"
    "-DEMULATOR=${emulator_argument}" -DVERSION=${PROJECT_VERSION} -DPROGRAMS=${program_names}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
    -DBINDIR=${CMAKE_INSTALL_BINDIR} -DMANDIR=${CMAKE_INSTALL_MANDIR} "-DPKG_CONFIG=${TEXTIO_PKG_CONFIG}")
set(package_script ${PROJECT_SOURCE_DIR}/cmake/package_test.cmake)
add_test(NAME consumer_install COMMAND ${CMAKE_COMMAND} ${consumer_args} -DMODE=install -P ${package_script})
add_test(NAME consumer_package COMMAND ${CMAKE_COMMAND} ${consumer_args} -DMODE=package -P ${package_script})
add_test(NAME consumer_pkg_config COMMAND ${CMAKE_COMMAND} ${consumer_args} -DMODE=pkg-config -P ${package_script})
set_tests_properties(consumer_install PROPERTIES FIXTURES_SETUP textio_installed)
set_tests_properties(consumer_package consumer_pkg_config PROPERTIES FIXTURES_REQUIRED textio_installed)
set_tests_properties(consumer_pkg_config PROPERTIES SKIP_REGULAR_EXPRESSION "pkg-config not found")
add_test(NAME consumer_subproject
  COMMAND ${CMAKE_COMMAND} ${consumer_args} -DMODE=subproject -DTEXTIO_PATH=${PROJECT_SOURCE_DIR}
          -P ${package_script})
add_test(NAME consumer_library_folder
  COMMAND ${CMAKE_COMMAND} ${consumer_args} -DMODE=subproject -DTEXTIO_PATH=${PROJECT_SOURCE_DIR}/textio
          -P ${package_script})
set_tests_properties(consumer_install consumer_package consumer_pkg_config consumer_subproject
  consumer_library_folder PROPERTIES LABELS package TIMEOUT ${TEXTIO_PACKAGE_TEST_TIMEOUT})

find_program(TEXTIO_DPKG_DEB dpkg-deb)
find_program(TEXTIO_DPKG_SHLIBDEPS dpkg-shlibdeps)
add_test(NAME packages
  COMMAND ${CMAKE_COMMAND} ${consumer_args} -DMODE=packages -DCPACK=${CMAKE_CPACK_COMMAND}
          "-DDPKG_DEB=${TEXTIO_DPKG_DEB}" "-DDPKG_SHLIBDEPS=${TEXTIO_DPKG_SHLIBDEPS}" -P ${package_script})
set_tests_properties(packages PROPERTIES LABELS package TIMEOUT ${TEXTIO_PACKAGE_TEST_TIMEOUT}
  SKIP_REGULAR_EXPRESSION "the .deb packages are not checked")

# The project built anew from its source package in two folders, compared
# byte for byte, and its .deb packages checked by lintian. The builds take
# about two minutes on 2 cores, so these carry the label rebuild, which the
# workflows other than the default one leave out: a compiler or sanitizer of
# theirs changes nothing here.
find_program(TEXTIO_DPKG_BUILDFLAGS dpkg-buildflags)
find_program(TEXTIO_LINTIAN lintian)
set(the_six "")
foreach(task IN LISTS TEXTIO_TASKS)
  list(APPEND the_six ${TEXTIO_TASK_${task}_PROGRAMS})
endforeach()
list(JOIN the_six "|" the_six)
set(rebuild_args -DBUILD_DIR=${PROJECT_BINARY_DIR} -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/rebuild "-DPROGRAMS=${the_six}"
    -DGENERATOR=${CMAKE_GENERATOR} -DCXX=${CMAKE_CXX_COMPILER} -DCPACK=${CMAKE_CPACK_COMMAND}
    "-DDPKG_BUILDFLAGS=${TEXTIO_DPKG_BUILDFLAGS}" "-DDPKG_DEB=${TEXTIO_DPKG_DEB}"
    "-DDPKG_SHLIBDEPS=${TEXTIO_DPKG_SHLIBDEPS}" "-DLINTIAN=${TEXTIO_LINTIAN}")
set(rebuild_script ${PROJECT_SOURCE_DIR}/cmake/rebuild_test.cmake)
add_test(NAME reproducible_build COMMAND ${CMAKE_COMMAND} ${rebuild_args} -DMODE=build -P ${rebuild_script})
add_test(NAME lintian COMMAND ${CMAKE_COMMAND} ${rebuild_args} -DMODE=lintian -P ${rebuild_script})
# Its builds run as many jobs as the build itself: it counts as four tests
# and starts first, so that CTest does not crowd other tests onto the cores
# its compilers need (on 2 cores, beside other tests, it took 280 s; alone, 115 s).
set_tests_properties(reproducible_build PROPERTIES FIXTURES_SETUP textio_rebuilt PROCESSORS 4 COST 10000)
set_tests_properties(lintian PROPERTIES FIXTURES_REQUIRED textio_rebuilt SKIP_REGULAR_EXPRESSION "lintian not found")
set_tests_properties(reproducible_build lintian PROPERTIES LABELS "package;rebuild"
  TIMEOUT ${TEXTIO_PACKAGE_TEST_TIMEOUT})
