# The libraries that only the tests need, each with one clear message when it
# is missing. MPFR is optional: without it the MPFR comparison is left out.
# A missing library fails the configure but lets it go on, so one run names
# every library that is missing.

if(CMAKE_CROSSCOMPILING)
  # The installed GoogleTest libraries are built for this machine; a target
  # gets its own, from the sources Debian ships, with the target's compiler.
  set(TEXTIO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
  if(NOT EXISTS "${TEXTIO_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(SEND_ERROR "GoogleTest sources not found in ${TEXTIO_GOOGLETEST_SOURCE}; a build for another "
                        "machine builds them for the tests (Debian: apt-get install googletest)")
  endif()
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  if(TEXTIO_PLATFORM STREQUAL "wasi")
    # No threads, and no exceptions in the target's C++ library.
    set(gtest_disable_pthreads ON)
  endif()
  add_subdirectory(${TEXTIO_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(TEXTIO_PLATFORM STREQUAL "wasi")
    # GoogleTest asks for exceptions itself; capturing the output streams
    # needs dup, which WASI has not.
    foreach(library gtest gtest_main)
      target_compile_options(${library} PRIVATE -fno-exceptions)
    endforeach()
    target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
  endif()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(SEND_ERROR "GoogleTest not found; the tests need it (Debian: apt-get install libgtest-dev), "
                        "or configure with -DBUILD_TESTING=OFF to build only the library and the programs")
  endif()
endif()
include(GoogleTest)

# MPFR is the correctly rounded reference that extended_mpfr_long_test holds
# the software extended arithmetic to on every host; nothing else uses it.
find_path(MPFR_INCLUDE_DIR mpfr.h)
find_path(GMP_INCLUDE_DIR gmp.h)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  # Linked in whole, so that the emulated test loads no target library.
  find_library(MPFR_LIBRARY NAMES libmpfr.a mpfr)
  find_library(GMP_LIBRARY NAMES libgmp.a gmp)
else()
  find_library(MPFR_LIBRARY mpfr)
  find_library(GMP_LIBRARY gmp)
endif()
if(MPFR_INCLUDE_DIR AND GMP_INCLUDE_DIR AND MPFR_LIBRARY AND GMP_LIBRARY)
  add_library(textio_mpfr INTERFACE)
  target_include_directories(textio_mpfr INTERFACE ${MPFR_INCLUDE_DIR} ${GMP_INCLUDE_DIR})
  target_link_libraries(textio_mpfr INTERFACE ${MPFR_LIBRARY} ${GMP_LIBRARY})
  set(TEXTIO_HAVE_MPFR ON)
else()
  if(TEXTIO_PLATFORM STREQUAL "wasi")
    set(mpfr_hint "Debian has no MPFR built for WASI")
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(mpfr_hint "Debian has no MPFR for Windows")
  elseif(CMAKE_CROSSCOMPILING)
    set(mpfr_hint "for ${CMAKE_LIBRARY_ARCHITECTURE}: bash cmake/toolchains/target_libraries.sh ${CMAKE_LIBRARY_ARCHITECTURE}")
  else()
    set(mpfr_hint "Debian: apt-get install libmpfr-dev")
  endif()
  message(NOTICE "MPFR not found: extended_mpfr_long_test is left out (${mpfr_hint})")
  set(TEXTIO_HAVE_MPFR OFF)
endif()
