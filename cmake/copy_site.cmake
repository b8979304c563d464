# Lays out the page in the browser: the static files of web/, the table of
# tasks as tasks.js, the six programs as wasm/<program>.wasm, examples/<task>/
# with a list of the example inputs (examples/index.json) that the page
# offers, the README's section on run-time errors (errors.md), and the ZIP
# library that the page writes and reads results with (fflate.js, from the
# package pinned in tests/browser/package-lock.json: npm ci there installs it).
#
#   cmake -DSOURCE_DIR=<source> -DSITE_DIR=<site> "-DPROGRAMS=<path|...>" -P copy_site.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/tasks.cmake)
file(REMOVE_RECURSE "${SITE_DIR}")
file(MAKE_DIRECTORY "${SITE_DIR}/wasm" "${SITE_DIR}/examples")
file(GLOB page_files "${SOURCE_DIR}/web/*.html" "${SOURCE_DIR}/web/*.js" "${SOURCE_DIR}/web/*.css")
file(COPY ${page_files} DESTINATION "${SITE_DIR}")
# The page explains a failed run's error number by the README's table of
# run-time errors, so that there is one table: its section, as it stands.
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "\n## Run-time errors\n" errors_start)
if(errors_start EQUAL -1)
  message(FATAL_ERROR "README.md has no section \"Run-time errors\" for the page")
endif()
math(EXPR errors_start "${errors_start} + 1")
string(SUBSTRING "${readme}" ${errors_start} -1 errors)
string(FIND "${errors}" "\n## " errors_end)
string(SUBSTRING "${errors}" 0 ${errors_end} errors)
file(WRITE "${SITE_DIR}/errors.md" "${errors}\n")

# Without the package the site still works; the page says that it cannot
# offer or read ZIP files.
set(zip_library "${SOURCE_DIR}/tests/browser/node_modules/fflate")
if(EXISTS "${zip_library}/umd/index.js")
  file(COPY_FILE "${zip_library}/umd/index.js" "${SITE_DIR}/fflate.js")
  file(COPY_FILE "${zip_library}/LICENSE" "${SITE_DIR}/fflate.LICENSE")
else()
  message(WARNING "The site has no ZIP library: run npm ci in ${SOURCE_DIR}/tests/browser, then build the site again")
endif()

textio_write_task_script("${SITE_DIR}/tasks.js")
string(REPLACE "|" ";" PROGRAMS "${PROGRAMS}")
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name "${program}" NAME_WE)
  file(COPY_FILE "${program}" "${SITE_DIR}/wasm/${name}.wasm" ONLY_IF_DIFFERENT)
endforeach()
set(index "")
set(answers "")
foreach(task IN LISTS TEXTIO_TASKS)
  file(COPY "${SOURCE_DIR}/examples/${task}" DESTINATION "${SITE_DIR}/examples")
  file(GLOB_RECURSE inputs RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/${task}/*.in")
  list(SORT inputs)
  list(TRANSFORM inputs PREPEND "\"")
  list(TRANSFORM inputs APPEND "\"")
  list(JOIN inputs ", " listed)
  list(APPEND index "  \"${task}\": [${listed}]")
  # The expected answers beside the inputs, which the page checks a run of an example against.
  file(GLOB_RECURSE outputs RELATIVE "${SOURCE_DIR}/examples" "${SOURCE_DIR}/examples/${task}/*.out")
  list(SORT outputs)
  list(TRANSFORM outputs PREPEND "\"")
  list(TRANSFORM outputs APPEND "\"")
  list(JOIN outputs ", " listed)
  list(APPEND answers "  \"${task}\": [${listed}]")
endforeach()
list(JOIN index ",\n" index)
file(WRITE "${SITE_DIR}/examples/index.json" "{\n${index}\n}\n")
list(JOIN answers ",\n" answers)
file(WRITE "${SITE_DIR}/examples/answers.json" "{\n${answers}\n}\n")
