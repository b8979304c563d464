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

# One installed prefix, shared by the consumers that use it.
include(GNUInstallDirs)
find_program(TEXTIO_PKG_CONFIG NAMES pkg-config pkgconf)
# The emulator is a command with arguments: escaped, it stays one argument
# when the list below is spread into a command line.
string(REPLACE ";" "\\;" emulator_argument "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(consumer_args -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DCONFIG=$<CONFIG>
    -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/consumer -DGENERATOR=${CMAKE_GENERATOR}
    -DCXX=${CMAKE_CXX_COMPILER} "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}"
    "-DEMULATOR=${emulator_argument}" -DVERSION=${PROJECT_VERSION}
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
