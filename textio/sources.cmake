# textio's sources, listed once for every build that compiles them: the
# library, its fuzzing variant, its place-recording variant and, without the
# platform's own files (textio_memory_sources), the library of the programs
# that run inside another process. The platform
# layer is one file per platform, chosen here by the system the build is for.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(TEXTIO_PLATFORM_DEFAULT windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  set(TEXTIO_PLATFORM_DEFAULT wasi)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(TEXTIO_PLATFORM_DEFAULT linux)
else()
  message(FATAL_ERROR "textio has a platform layer for Linux, Windows and WASI, not for ${CMAKE_SYSTEM_NAME}")
endif()
set(TEXTIO_PLATFORM ${TEXTIO_PLATFORM_DEFAULT} CACHE STRING "The platform layer textio is built with (system_<name>.cpp)")
# A build folder configured while the Linux layer was named posix.
if(TEXTIO_PLATFORM STREQUAL "posix")
  set_property(CACHE TEXTIO_PLATFORM PROPERTY VALUE linux)
  set(TEXTIO_PLATFORM linux)
endif()

file(GLOB textio_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER textio_sources EXCLUDE REGEX "/system_[a-z0-9_]+\\.cpp$")
set(textio_memory_sources ${textio_sources})
list(APPEND textio_sources ${CMAKE_CURRENT_LIST_DIR}/system_${TEXTIO_PLATFORM}.cpp)
# Beside its own file a platform layer may take shared parts: the file calls
# on C descriptors and errno serve both Linux and WASI, and so do their
# refusals' numbers and words, which a layer keeping its files in memory
# shares too (textio_memory_sources).
set(textio_platform_parts ${TEXTIO_PLATFORM})
if(TEXTIO_PLATFORM STREQUAL "linux" OR TEXTIO_PLATFORM STREQUAL "wasi")
  list(APPEND textio_platform_parts descriptors)
  list(APPEND textio_sources ${CMAKE_CURRENT_LIST_DIR}/system_descriptors.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/system_descriptors_refusals.cpp)
  list(APPEND textio_memory_sources ${CMAKE_CURRENT_LIST_DIR}/system_descriptors_refusals.cpp)
endif()
# For the tests of each part (system_<part>_test.cpp), wherever they are added.
set(TEXTIO_PLATFORM_PARTS ${textio_platform_parts} CACHE INTERNAL "The files of the platform layer")
# The platform layer may keep the end of the process and the standard streams
# in system_<part>_process.cpp, of its own file or of a shared part: a build
# that runs programs inside its own process (the fuzz targets) leaves
# textio_process_source out and links its own implementation of those calls.
set(textio_process_source "")
foreach(part IN LISTS textio_platform_parts)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/system_${part}_process.cpp)
    set(textio_process_source ${CMAKE_CURRENT_LIST_DIR}/system_${part}_process.cpp)
  endif()
endforeach()
if(textio_process_source)
  list(APPEND textio_sources ${textio_process_source})
endif()
