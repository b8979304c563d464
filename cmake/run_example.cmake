# run_example(PROGRAM INPUT EXPECTED FOLDER) runs PROGRAM (through EMULATOR,
# when set) in FOLDER, made afresh to hold a copy of INPUT alone, and
# compares the output file that the run leaves there, named as INPUT with
# .out for its extension, byte for byte with the file EXPECTED. It sets, for
# the caller to report:
#   example_verdict  matches, DIFFERS, FAILED (an exit status other than 0,
#                    or no output file) or no expected answer
#   example_status   the exit status
#   example_report   what the run wrote on standard output and error
#   example_answer   the output file's text, with LF line ends, for printing
function(run_example program input expected folder)
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  file(COPY "${input}" DESTINATION "${folder}")
  # A program that hangs fails its example instead of holding the run.
  execute_process(COMMAND ${EMULATOR} "${program}" WORKING_DIRECTORY "${folder}" TIMEOUT 60
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE complaint)
  get_filename_component(name "${input}" NAME_WE)
  set(answer_file "${folder}/${name}.out")
  if(EXISTS "${answer_file}")
    file(READ "${answer_file}" answer)
    string(REPLACE "\r\n" "\n" answer "${answer}")
  else()
    set(answer "(no ${name}.out)\n")
  endif()

  if(NOT EXISTS "${expected}")
    set(verdict "no expected answer")
  elseif(NOT status EQUAL 0 OR NOT EXISTS "${answer_file}")
    set(verdict "FAILED")
  else()
    file(READ "${answer_file}" got HEX)
    file(READ "${expected}" want HEX)
    if(got STREQUAL want)
      set(verdict "matches")
    else()
      set(verdict "DIFFERS")
    endif()
  endif()
  set(example_verdict "${verdict}" PARENT_SCOPE)
  set(example_status "${status}" PARENT_SCOPE)
  set(example_report "${report}${complaint}" PARENT_SCOPE)
  set(example_answer "${answer}" PARENT_SCOPE)
endfunction()
