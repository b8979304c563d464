# Packages made by `cpack` in the build folder: two Debian packages, one per
# install component (the programs with their man pages; the library with its
# headers, CMake package, pkg-config file and man page), and one .tar.gz of
# the whole install tree. The version is the project's.

set(CPACK_PACKAGE_NAME textio)
set(CPACK_PACKAGE_VENDOR "The textio authors")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)

set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_COMPONENT_PROGRAMS_DISPLAY_NAME "Programs")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "Library and headers")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Both packages are made from the one source, whose change log they carry.
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
# Dependencies on shared libraries as dpkg-shlibdeps finds them: none for the
# fully static programs, the C and C++ runtimes otherwise.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${TEXTIO_PROGRAMS_PACKAGE})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION math)
# The programs are named from the build's own list, so a new one is named too.
get_property(programs GLOBAL PROPERTY TEXTIO_PROGRAM_LIST)
list(JOIN programs ", " program_names)
textio_wrap("The programs: ${program_names}." "" "" program_lines)
string(STRIP "${program_lines}" program_lines)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "small batch programs that read a text file and write one answer
Each program reads its task's input file in the current folder and writes
one answer beside it: train_step and train_segments answer train.in with a
clock or a sum of times; vorta_ring and vorta_search spread units over a
ring of nodes (vorta.in); kesmo_flood and kesmo_front choose a colour for a
41 x 45 grid (kesmo.in). Every failure ends with a run-time error report
and its exit status.
${program_lines}")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${TEXTIO_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "text input/output run-time library for batch programs (static, C++20)
textio gives a program text channels with 128-byte buffers, whole-number
and character reading by fixed rules, writing of numbers, text and reals,
six-byte reals over a software 80-bit extended arithmetic with traps, and
the run-time error report with its exit status. This package holds the
static library, its headers, its CMake package (find_package(textio)),
its pkg-config file and its man page.")

# The .tar.gz holds the whole tree, for unpacking under any prefix.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# The source package (cpack --config CPackSourceConfig.cmake): one .tar.gz of
# the tracked files, found by git when cpack runs (cpack_project_config.cmake).
# Without git, what a tree holds beside its sources is left out by name.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
function(textio_regex_of text result)
  string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()
textio_regex_of("${PROJECT_SOURCE_DIR}" source_dir_pattern)
textio_regex_of("${PROJECT_BINARY_DIR}" binary_dir_pattern)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "^${source_dir_pattern}/build/" "^${binary_dir_pattern}/"
    "\\.swp$" "~$")
find_package(Git QUIET)
set(CPACK_TEXTIO_GIT "${GIT_EXECUTABLE}")
set(CPACK_TEXTIO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_project_config.cmake)

include(CPack)
