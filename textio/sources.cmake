# textio's sources, listed once for every build that compiles them: the
# library, its fuzzing variant and its place-recording variant. The platform
# layer is one file per platform, chosen here by the system the build is for.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TEXTIO_PLATFORM_DEFAULT windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  set(TEXTIO_PLATFORM_DEFAULT wasi)
else()
  set(TEXTIO_PLATFORM_DEFAULT posix)
endif()
set(TEXTIO_PLATFORM ${TEXTIO_PLATFORM_DEFAULT} CACHE STRING "The platform layer textio is built with (system_<name>.cpp)")

file(GLOB textio_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER textio_sources EXCLUDE REGEX "/system_[a-z0-9_]+\\.cpp$")
list(APPEND textio_sources ${CMAKE_CURRENT_LIST_DIR}/system_${TEXTIO_PLATFORM}.cpp)
# A platform may keep the end of the process and the standard streams in
# system_<name>_process.cpp: a build that runs programs inside its own
# process (the fuzz targets) leaves textio_process_source out and links its
# own implementation of those calls.
set(textio_process_source ${CMAKE_CURRENT_LIST_DIR}/system_${TEXTIO_PLATFORM}_process.cpp)
if(EXISTS ${textio_process_source})
  list(APPEND textio_sources ${textio_process_source})
else()
  set(textio_process_source "")
endif()
