# batch_run.exe as a Windows user runs it: every task's set of inputs run
# and held to the Linux results of the same set (the files byte for byte,
# the report apart from wall times and the input path's separator, and
# --check on the Linux folder) and resumed, then a stand-in program that
# crashes, runs past its time limit and ends with a code above 255 or with
# -1, and a batch interrupted as Ctrl-C does.
#   cmake -DEMULATOR=<command;args> -DBIN=<bin> -DSTAND_IN=<train_step.exe>
#         -DSET=<set> -DWORK_DIR=<folder> -P check_batch_run.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
# Wine gives a program the temporary folder of its prefix whatever TMP says;
# no other test uses it meanwhile (a resource lock), so what is left there is ours.
list(GET EMULATOR 1 prefix)
file(GLOB temp LIST_DIRECTORIES true "${prefix}/drive_c/users/*/Temp" "${prefix}/drive_c/users/*/AppData/Local/Temp")
list(FILTER temp INCLUDE REGEX ".")
list(GET temp 0 temp)
file(GLOB left LIST_DIRECTORIES true "${temp}/batch_run-*")
if(left)
  file(REMOVE_RECURSE ${left})
endif()
set(faults "")
function(fault)
  list(JOIN ARGV "" text)
  set(faults "${faults}  ${text}\n" PARENT_SCOPE)
endfunction()

# Runs batch_run.exe in FOLDER; sets batch_status, batch_out and batch_err.
function(batch folder)
  execute_process(COMMAND ${EMULATOR} "${BIN}/batch_run.exe" ${ARGN}
                  WORKING_DIRECTORY "${folder}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(batch_status "${status}" PARENT_SCOPE)
  set(batch_out "${out}" PARENT_SCOPE)
  set(batch_err "${err}" PARENT_SCOPE)
endfunction()

# The report without its wall times and the verdicts of --check (the Linux
# batch ran without it), the input paths with / between names.
function(comparable_report file result)
  file(STRINGS "${file}" rows)
  set(kept "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^([^,]*)(,.*)$")
      string(REPLACE "\\" "/" path "${CMAKE_MATCH_1}")
      set(row "${path}${CMAKE_MATCH_2}")
    endif()
    string(REGEX REPLACE ",[0-9]+\\.[0-9][0-9][0-9],(ok|run-time error|time-out|crashed)" ",,\\1" row "${row}")
    string(REGEX REPLACE ",match$" "," row "${row}")
    string(APPEND kept "${row}\n")
  endforeach()
  set(${result} "${kept}" PARENT_SCOPE)
endfunction()

set(few_train inputs/train/000.in inputs/train/001.in inputs/train/002.in inputs/train/003.in)
# train_step by the name of its file, the others as a user types them.
foreach(program IN ITEMS train_step.exe train_segments vorta_ring vorta_search kesmo_flood kesmo_front)
  string(REPLACE ".exe" "" name "${program}")
  if(name STREQUAL "train_step")
    set(inputs inputs/train)
  elseif(name MATCHES "^train_")
    set(inputs ${few_train})
  elseif(name MATCHES "^vorta_")
    set(inputs inputs/vorta)
  else()
    set(inputs inputs/kesmo)
  endif()
  set(linux "${SET}/linux/${name}")
  set(got "${WORK_DIR}/${name}")
  batch("${SET}" ${program} ${inputs} -o "${got}" --check "${linux}")
  if(NOT batch_status EQUAL 0)
    fault("${program} ${inputs}: --check against the Linux results exits ${batch_status}:\n${batch_out}${batch_err}")
    continue()
  endif()
  file(GLOB want_files RELATIVE "${linux}" "${linux}/*")
  file(GLOB got_files RELATIVE "${got}" "${got}/*")
  list(REMOVE_ITEM got_files .batch_run)
  if(NOT want_files STREQUAL got_files)
    fault("${name}: the results are ${got_files}, where Linux's are ${want_files}")
    continue()
  endif()
  foreach(file IN LISTS want_files)
    if(file STREQUAL "report.csv")
      comparable_report("${linux}/${file}" want)
      comparable_report("${got}/${file}" have)
    else()
      file(READ "${linux}/${file}" want HEX)
      file(READ "${got}/${file}" have HEX)
    endif()
    if(NOT want STREQUAL have)
      fault("${name}: ${file} is not Linux's:\n${have}\nwhere Linux's is\n${want}")
    endif()
  endforeach()
endforeach()

# The finished batch resumed: every run is kept, and the report and the
# JUnit file say so.
set(got "${WORK_DIR}/train_step")
file(READ "${got}/report.csv" before)
batch("${SET}" train_step inputs/train -o "${got}" --check "${SET}/linux/train_step" --resume
      --junit "${WORK_DIR}/junit.xml")
file(READ "${got}/report.csv" after)
file(STRINGS "${WORK_DIR}/junit.xml" cases REGEX "<testcase ")
list(LENGTH cases case_count)
if(NOT batch_status EQUAL 0 OR NOT after STREQUAL before OR NOT case_count EQUAL 150)
  fault("train_step resumed: exit status ${batch_status}, ${case_count} JUnit cases of 150, the report "
        "${after}\nwhere it was\n${before}\n${batch_err}")
endif()

# The stand-in, named by its path without .exe.
set(stand_in_set "${WORK_DIR}/stand_in_set")
file(WRITE "${stand_in_set}/crash.in" "crash\n")
file(WRITE "${stand_in_set}/large.in" "exit 1000\n")
file(WRITE "${stand_in_set}/minus.in" "exit 4294967295\n") # exit(-1), no exception
file(WRITE "${stand_in_set}/slow.in" "sleep 30\n")
file(WRITE "${stand_in_set}/well.in" "well\n")
string(REGEX REPLACE "\\.exe$" "" stand_in "${STAND_IN}")
batch("${WORK_DIR}" "${stand_in}" stand_in_set -o stand_in_results --timeout 1 -j 4)
file(STRINGS "${WORK_DIR}/stand_in_results/report.csv" rows)
list(TRANSFORM rows REPLACE ",[0-9]+\\.[0-9][0-9][0-9]," ",," OUTPUT_VARIABLE rows)
list(TRANSFORM rows REPLACE ",[0-9a-f]+," ",," OUTPUT_VARIABLE rows) # the inputs' digests
list(JOIN rows "\n" report)
set(expected "input,sha256,status,report,stderr,output,wall_ms,outcome,name,stdout_cut,check
stand_in_set\\crash.in,,,,,,,crashed by exception 0xC0000005 (access violation),crash.in,false,
stand_in_set\\large.in,,1000,,,,,run-time error 1000,large.in,false,
stand_in_set\\minus.in,,-1,,,,,run-time error -1,minus.in,false,
stand_in_set\\slow.in,,,,,,,time-out,slow.in,false,
stand_in_set\\well.in,,0,,,well.out,,ok,well.in,false,")
if(NOT batch_status EQUAL 3 OR NOT report STREQUAL expected)
  fault("the stand-in's batch exits ${batch_status} (3 wanted) with the report\n${report}\n"
        "where it should be\n${expected}\n${batch_err}")
endif()

# Interrupted with one answer placed and two runs in progress: those are
# ended and their scratch folders removed, and the report holds the answer.
set(interrupted_set "${WORK_DIR}/interrupted_set")
file(WRITE "${interrupted_set}/slow1.in" "sleep 30\n")
file(WRITE "${interrupted_set}/slow2.in" "sleep 30\n")
file(WRITE "${interrupted_set}/well.in" "well\n")
execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/interrupt.sh" "${WORK_DIR}/interrupted" "${temp}" ${EMULATOR}
                        "${BIN}/batch_run.exe" "${stand_in}" interrupted_set -o interrupted -j 3
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status ERROR_VARIABLE err)
file(STRINGS "${WORK_DIR}/interrupted/report.csv" rows)
list(LENGTH rows row_count)
if(NOT status EQUAL 130 OR NOT row_count EQUAL 2 OR NOT err MATCHES "interrupted: 1 of 3 runs finished: 1 answer")
  fault("the interrupted batch exits ${status} (130 wanted), its report ${rows}:\n${err}")
endif()

file(GLOB left LIST_DIRECTORIES true "${temp}/batch_run-*")
if(left)
  fault("the runs left their scratch folders: ${left}")
endif()

if(faults)
  message(FATAL_ERROR "batch_run.exe is not as on Linux:\n${faults}")
endif()
message("batch_run.exe: every task's set as on Linux, a crash, a time-out and an exit code above 255 as they "
        "ended, and an interrupt")
