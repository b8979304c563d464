# Reads the table of tasks (tasks.txt at the top of the tree) into
#   TEXTIO_TASKS                  the tasks, in the table's order
#   TEXTIO_TASK_<task>_INPUT      the file its programs read
#   TEXTIO_TASK_<task>_OUTPUT     the file they write
#   TEXTIO_TASK_<task>_PROGRAMS   its programs
#   TEXTIO_TASK_PROGRAMS          every program, in the table's order
# and gives the functions that write the table for C++ and for the page.
# Included by the project, the fuzz project and the scripts run with -P.
get_filename_component(TEXTIO_TASK_TABLE ${CMAKE_CURRENT_LIST_DIR}/../tasks.txt ABSOLUTE)
if(CMAKE_PROJECT_NAME)
  # An edit of the table configures anew (not in script mode, which has no build).
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TEXTIO_TASK_TABLE})
endif()

set(TEXTIO_TASKS "")
set(TEXTIO_TASK_PROGRAMS "")
file(STRINGS ${TEXTIO_TASK_TABLE} textio_task_rows REGEX "^[ \t]*[^# \t]")
foreach(textio_task_row IN LISTS textio_task_rows)
  string(STRIP "${textio_task_row}" textio_task_row)
  string(REGEX REPLACE "[ \t]+" ";" textio_task_row "${textio_task_row}")
  list(LENGTH textio_task_row textio_task_length)
  if(textio_task_length LESS 4)
    message(FATAL_ERROR "${TEXTIO_TASK_TABLE}: a row needs a task, its input, its output and its programs: "
                        "${textio_task_row}")
  endif()
  list(POP_FRONT textio_task_row textio_task textio_task_input textio_task_output)
  list(APPEND TEXTIO_TASKS ${textio_task})
  set(TEXTIO_TASK_${textio_task}_INPUT ${textio_task_input})
  set(TEXTIO_TASK_${textio_task}_OUTPUT ${textio_task_output})
  set(TEXTIO_TASK_${textio_task}_PROGRAMS ${textio_task_row})
  list(APPEND TEXTIO_TASK_PROGRAMS ${textio_task_row})
endforeach()
unset(textio_task_rows)
unset(textio_task_row)
unset(textio_task_length)
unset(textio_task)
unset(textio_task_input)
unset(textio_task_output)

# The C++ headers, under FOLDER: task_table.h, the table for the tests and
# the fuzz targets, and batch/tasks.h, batch_run's view of it (from
# batch/tasks.h.in). Written only when they change, so that nothing rebuilds
# for nothing.
function(textio_write_task_headers folder)
  set(rows "")
  set(batch_rows "")
  set(names "")
  foreach(task IN LISTS TEXTIO_TASKS)
    set(input "\"${TEXTIO_TASK_${task}_INPUT}\"")
    set(output "\"${TEXTIO_TASK_${task}_OUTPUT}\"")
    list(APPEND names "\"${task}\"")
    foreach(program IN LISTS TEXTIO_TASK_${task}_PROGRAMS)
      string(APPEND rows "    {\"${task}\", \"${program}\", ${input}, ${output}},\n")
      string(APPEND batch_rows "    {\"${program}\", ${input}, ${output}},\n")
    endforeach()
  endforeach()
  list(JOIN names ", " names)
  file(CONFIGURE OUTPUT ${folder}/task_table.h @ONLY CONTENT [[
// Written by the build from tasks.txt (cmake/tasks.cmake): edit the table, not this file.
#pragma once

#include <string_view>

namespace task_table {

struct program_files {
    std::string_view task;
    std::string_view program;
    std::string_view input;  // the file the program reads in its folder
    std::string_view output; // the file it writes there
};

inline constexpr program_files programs[] = {
@rows@};

inline constexpr std::string_view tasks[] = {@names@};

// The row of a program; none for another name.
constexpr const program_files *find_program(std::string_view program) {
    for (const program_files &row : programs)
        if (row.program == program) return &row;
    return nullptr;
}

// The first row of a task (its files); none for another name.
constexpr const program_files *find_task(std::string_view task) {
    for (const program_files &row : programs)
        if (row.task == task) return &row;
    return nullptr;
}

} // namespace task_table
]])
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../batch/tasks.h.in ${folder}/batch/tasks.h @ONLY)
endfunction()

# The page's script tasks.js at PATH: for each task its files and programs.
# A classic script for the page, a module for the tests under Node.
function(textio_write_task_script path)
  set(rows "")
  foreach(task IN LISTS TEXTIO_TASKS)
    set(programs ${TEXTIO_TASK_${task}_PROGRAMS})
    list(TRANSFORM programs PREPEND "'")
    list(TRANSFORM programs APPEND "'")
    list(JOIN programs ", " programs)
    string(APPEND rows "  ${task}: { input: '${TEXTIO_TASK_${task}_INPUT}', "
                       "output: '${TEXTIO_TASK_${task}_OUTPUT}', programs: [${programs}] },\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} @ONLY CONTENT [[
// Written by the build from tasks.txt (cmake/tasks.cmake): for each task the
// file its programs read, the file they write, and the programs.
'use strict';
const tasks = {
@rows@};
if (typeof module === 'object') module.exports = tasks;
]])
endfunction()
