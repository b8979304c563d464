# Tests of what users get beyond the programs' answers: the example answers.

add_test(NAME examples
  COMMAND ${CMAKE_COMMAND} -DBIN_DIR=$<TARGET_FILE_DIR:train_step> -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/examples
          -P ${PROJECT_SOURCE_DIR}/cmake/run_examples.cmake)
set_tests_properties(examples PROPERTIES LABELS unit TIMEOUT 120)
