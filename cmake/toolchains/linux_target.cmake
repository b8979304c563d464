# What the three target toolchains share. The caller sets
# TEXTIO_TARGET_TRIPLET (Debian's multiarch name) before including this file.
set(CMAKE_SYSTEM_NAME Linux)

# Libraries for the target (MPFR and GMP, for the tests only) come from
# Debian's multiarch folders or from packages unpacked under
# build/target-libraries/<triplet>; target_libraries.sh puts them there.
set(CMAKE_LIBRARY_ARCHITECTURE ${TEXTIO_TARGET_TRIPLET})
get_filename_component(textio_unpacked_libraries
  "${CMAKE_CURRENT_LIST_DIR}/../../build/target-libraries/${TEXTIO_TARGET_TRIPLET}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${TEXTIO_TARGET_TRIPLET} ${textio_unpacked_libraries} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
