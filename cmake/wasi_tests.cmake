# The tests of a WebAssembly build. A WASI program cannot start another
# process, so of the library's suite only the tests that run in their own
# process are built for the target (without death tests and threads); the
# programs themselves are held to the native build's bytes by a test of this
# machine that runs them under the emulator.
add_test_folder(textio/tests INTERNAL ONLY extended_test real48_test location_test reading_test write_real_test
                system_descriptors_test system_wasi_test)
add_test_folder(train/tests ONLY step_jump_test)
add_subdirectory(tests/agreement)

add_test(NAME examples
  COMMAND ${CMAKE_COMMAND} -DBIN_DIR=$<TARGET_FILE_DIR:train_step> -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
          -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/examples -P ${PROJECT_SOURCE_DIR}/cmake/run_examples.cmake)
set_tests_properties(examples PROPERTIES LABELS unit TIMEOUT 120)

# The programs' agreement with the native bytes: the test is built for this
# machine by a build of its own (with the host's compiler and GoogleTest) and
# runs the .wasm programs under Node, all the runs of a test at one start of
# the runner. Its tests are listed with this build's.
include(ExternalProject)
set(host_build ${PROJECT_BINARY_DIR}/host)
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR | host_emulator)
ExternalProject_Add(host_agreement
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_build}
  LIST_SEPARATOR |
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTEXTIO_WARNINGS_AS_ERRORS=${TEXTIO_WARNINGS_AS_ERRORS}
             -DTEXTIO_BUILD_BENCHMARKS=OFF -DTEXTIO_INSTALL=OFF -DTEXTIO_IPO=OFF
             -DTEXTIO_PROGRAMS_UNDER_TEST=${PROJECT_BINARY_DIR}/bin
             -DTEXTIO_PROGRAM_SUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
             "-DTEXTIO_PROGRAM_EMULATOR=${host_emulator}"
             -DTEXTIO_PROGRAM_EMULATOR_RUNS_EACH=ON
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)
file(WRITE ${PROJECT_BINARY_DIR}/host_tests.cmake "subdirs(\"${host_build}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/host_tests.cmake)

# The runner's --each with a fresh worker every few runs, and with a worker
# that crashes, against runs of one start each.
add_test(NAME wasi_run_each
  COMMAND ${TEXTIO_NODE} ${PROJECT_SOURCE_DIR}/tests/wasi_run/wasi_run_test.mjs
          --runner ${PROJECT_SOURCE_DIR}/cmake/toolchains/wasi_run.mjs --bin $<TARGET_FILE_DIR:train_step>
          --examples ${PROJECT_SOURCE_DIR}/examples)
set_tests_properties(wasi_run_each PROPERTIES LABELS unit TIMEOUT 120)
