# Runs every program on the example input of its task, each in a fresh
# folder, prints the answer it wrote (or its run-time error report) and
# compares the output file byte for byte with the expected answer beside the
# input, examples/<task>/<program>.out. Ends with an error when any program
# is missing, fails or differs, so the demo and the examples test fail too.
#
# Then the same answers go through batch_run --check: each program's expected
# answer is copied under the result name batch_run writes for the input,
# <task>.out, into a folder of expected answers of its own. A build for
# another machine leaves that out: batch_run would start the programs without
# their emulator; so does a build without batch_run.
#
#   cmake -DBIN_DIR=<build>/bin -DEXAMPLES=<source>/examples -DWORK_DIR=<folder>
#         [-DEMULATOR=<command;args>] [-DSUFFIX=.exe or .wasm] -P run_examples.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run_example.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tasks.cmake)

set(failures "")
set(count 0)
foreach(task IN LISTS TEXTIO_TASKS)
  foreach(program IN LISTS TEXTIO_TASK_${task}_PROGRAMS)
    math(EXPR count "${count} + 1")
    # The example input is kept under the task's input name.
    set(input "${EXAMPLES}/${task}/${TEXTIO_TASK_${task}_INPUT}")
    set(expected "${EXAMPLES}/${task}/${program}.out")
    if(NOT EXISTS "${BIN_DIR}/${program}${SUFFIX}")
      message("== ${program}: not built (${BIN_DIR}/${program}${SUFFIX})\n")
      list(APPEND failures ${program})
      continue()
    endif()
    run_example("${BIN_DIR}/${program}${SUFFIX}" "${input}" "${expected}" "${WORK_DIR}/${program}")
    message("== ${program} (examples/${task}/${TEXTIO_TASK_${task}_INPUT}), exit status ${example_status}: "
            "${example_verdict} (examples/${task}/${program}.out)")
    if(NOT example_status EQUAL 0)
      message("${example_report}")
    endif()
    message("${example_answer}")
    if(NOT example_verdict STREQUAL "matches")
      list(APPEND failures ${program})
    endif()
  endforeach()
endforeach()

if(NOT EMULATOR AND EXISTS "${BIN_DIR}/batch_run")
  foreach(task IN LISTS TEXTIO_TASKS)
    foreach(program IN LISTS TEXTIO_TASK_${task}_PROGRAMS)
      math(EXPR count "${count} + 1")
      set(folder "${WORK_DIR}/batch/${program}")
      file(REMOVE_RECURSE "${folder}")
      file(MAKE_DIRECTORY "${folder}/expected")
      # batch_run names a result after its input: <input without .in>.out.
      set(example "${TEXTIO_TASK_${task}_INPUT}")
      string(REGEX REPLACE "\\.in$" ".out" result "${example}")
      if(EXISTS "${EXAMPLES}/${task}/${program}.out")
        file(COPY_FILE "${EXAMPLES}/${task}/${program}.out" "${folder}/expected/${result}")
      endif()
      execute_process(COMMAND "${BIN_DIR}/batch_run" ${program} "${EXAMPLES}/${task}/${example}" -q
                              -o "${folder}/results" --check "${folder}/expected" TIMEOUT 60
                      RESULT_VARIABLE status OUTPUT_VARIABLE differences ERROR_VARIABLE summary)
      message("== batch_run ${program} examples/${task}/${example} --check, exit status ${status}:\n"
              "${differences}${summary}")
      if(NOT status EQUAL 0)
        list(APPEND failures "batch_run ${program}")
      endif()
    endforeach()
  endforeach()
endif()

if(failures)
  list(LENGTH failures failed)
  list(JOIN failures ", " failed_names)
  message(FATAL_ERROR "${failed} of ${count} example answers are wrong or missing: ${failed_names}")
endif()
message("All ${count} example answers match.")
