# Formats each man page with every groff warning turned on; any line groff
# prints is a fault in the page.
#   cmake -DGROFF=<groff> -DPAGES=<page;page...> -P check_man_pages.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT GROFF)
  message("groff not found (Debian: apt-get install groff-base): the man pages are not checked")
  return()
endif()
if(NOT PAGES)
  message(FATAL_ERROR "no man pages given")
endif()
set(faults "")
foreach(page IN LISTS PAGES)
  execute_process(COMMAND "${GROFF}" -man -ww -z "${page}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    string(APPEND faults "${page} (exit status ${status}):\n${out}${err}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "groff warns about the man pages:\n${faults}")
endif()
list(LENGTH PAGES count)
message("${count} man pages format without a warning")
