# Tests of what users get beyond the programs' answers: the example answers,
# the man pages and the user's guide.

add_test(NAME examples
  COMMAND ${CMAKE_COMMAND} -DBIN_DIR=$<TARGET_FILE_DIR:train_step> -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DWORK_DIR=${PROJECT_BINARY_DIR}/tests/examples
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
