# The tests of a WebAssembly build. A WASI program cannot start another
# process, so of the library's suite only the tests that run in their own
# process are built for the target (without death tests and threads); the
# programs themselves are held to the native build's bytes by a test of this
# machine that runs them under the emulator.
add_test_folder(textio/tests ONLY extended_test real48_test location_test system_descriptors_test system_wasi_test)
add_test_folder(train/tests ONLY step_jump_test)
add_subdirectory(tests/agreement)

add_test(NAME examples
  COMMAND ${CMAKE_COMMAND} -DBIN_DIR=$<TARGET_FILE_DIR:train_step> -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DSUFFIX=${CMAKE_EXECUTABLE_SUFFIX}
          -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/examples -P ${PROJECT_SOURCE_DIR}/cmake/run_examples.cmake)
set_tests_properties(examples PROPERTIES LABELS unit TIMEOUT 120)
