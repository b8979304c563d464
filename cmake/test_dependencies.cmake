# The libraries that only the tests need, each with one clear message when it
# is missing. MPFR is optional: without it the MPFR comparison is left out.
# A missing library fails the configure but lets it go on, so one run names
# every library that is missing.

find_package(GTest QUIET)
if(NOT GTest_FOUND)
  message(SEND_ERROR "GoogleTest not found; the tests need it (Debian: apt-get install libgtest-dev), "
                      "or configure with -DBUILD_TESTING=OFF to build only the library and the programs")
endif()
include(GoogleTest)

# MPFR is the correctly rounded reference that extended_mpfr_long_test holds
# the software extended arithmetic to on every host; nothing else uses it.
find_path(MPFR_INCLUDE_DIR mpfr.h)
find_path(GMP_INCLUDE_DIR gmp.h)
find_library(MPFR_LIBRARY mpfr)
find_library(GMP_LIBRARY gmp)
if(MPFR_INCLUDE_DIR AND GMP_INCLUDE_DIR AND MPFR_LIBRARY AND GMP_LIBRARY)
  add_library(textio_mpfr INTERFACE)
  target_include_directories(textio_mpfr INTERFACE ${MPFR_INCLUDE_DIR} ${GMP_INCLUDE_DIR})
  target_link_libraries(textio_mpfr INTERFACE ${MPFR_LIBRARY} ${GMP_LIBRARY})
  set(TEXTIO_HAVE_MPFR ON)
else()
  message(NOTICE "MPFR not found: extended_mpfr_long_test is left out "
                 "(Debian: apt-get install libmpfr-dev)")
  set(TEXTIO_HAVE_MPFR OFF)
endif()
