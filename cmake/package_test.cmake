# The library as its users get it. One step per run:
#   MODE=install     installs the build into WORK_DIR/prefix and checks what is there
#   MODE=package     builds examples/library with find_package(textio) on that prefix
#   MODE=pkg-config  compiles examples/library with the flags pkg-config gives for it
#   MODE=subproject  builds it inside another project that adds TEXTIO_PATH
#                    (the whole project, or its library folder alone)
# Each consumer program is run on examples/library/mean.in and must write
# exactly examples/library/mean.out.
cmake_minimum_required(VERSION 3.25)

set(prefix "${WORK_DIR}/prefix")
set(example "${SOURCE_DIR}/examples/library")
set(cmake_args -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}")
if(TOOLCHAIN)
  list(APPEND cmake_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}${err}")
  endif()
endfunction()

function(check_mean program)
  execute_process(COMMAND ${EMULATOR} "${program}" INPUT_FILE "${example}/mean.in"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ "${example}/mean.out" expected)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${program} on mean.in: exit status ${status}, wrote '${out}${err}', "
                        "expected '${expected}'")
  endif()
  message("${program}: ${out}")
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE "${prefix}")
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")
  set(wanted
    "${LIBDIR}/libtextio.a" "${LIBDIR}/cmake/textio/textioConfig.cmake"
    "${LIBDIR}/cmake/textio/textioConfigVersion.cmake" "${LIBDIR}/cmake/textio/textioTargets.cmake"
    "${LIBDIR}/pkgconfig/textio.pc" "${MANDIR}/man3/textio.3")
  foreach(program train_step train_segments vorta_ring vorta_search kesmo_flood kesmo_front)
    list(APPEND wanted "${BINDIR}/${program}" "${MANDIR}/man1/${program}.1")
  endforeach()
  foreach(file IN LISTS wanted)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  # The public headers and nothing else.
  file(GLOB public RELATIVE "${SOURCE_DIR}/textio/include" "${SOURCE_DIR}/textio/include/textio/*.h")
  file(GLOB_RECURSE installed RELATIVE "${prefix}/${INCLUDEDIR}" "${prefix}/${INCLUDEDIR}/*")
  list(SORT public)
  list(SORT installed)
  if(NOT public STREQUAL installed)
    message(FATAL_ERROR "installed headers: ${installed}; the public ones are: ${public}")
  endif()
elseif(MODE STREQUAL "package")
  set(build "${WORK_DIR}/package")
  file(REMOVE_RECURSE "${build}")
  run("${CMAKE_COMMAND}" -S "${example}" -B "${build}" ${cmake_args} "-DCMAKE_BUILD_TYPE=${CONFIG}"
      "-DCMAKE_PREFIX_PATH=${prefix}")
  file(STRINGS "${build}/CMakeCache.txt" found REGEX "^textio_DIR:")
  if(NOT found MATCHES "^textio_DIR:PATH=${prefix}/")
    message(FATAL_ERROR "the example found another textio: ${found}")
  endif()
  run("${CMAKE_COMMAND}" --build "${build}" --config "${CONFIG}")
  file(GLOB_RECURSE program "${build}/mean")
  check_mean("${program}")
elseif(MODE STREQUAL "pkg-config")
  if(NOT PKG_CONFIG)
    message("pkg-config not found (Debian: apt-get install pkgconf): the pkg-config file is not checked")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND "${PKG_CONFIG}" --modversion textio OUTPUT_VARIABLE version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config reports textio version '${version}', not ${VERSION}")
  endif()
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs textio OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY "${WORK_DIR}/pkg-config")
  set(program "${WORK_DIR}/pkg-config/mean")
  run("${CXX}" -std=c++20 "${example}/mean.cpp" -o "${program}" ${flags})
  check_mean("${program}")
elseif(MODE STREQUAL "subproject")
  if(TEXTIO_PATH STREQUAL SOURCE_DIR)
    set(build "${WORK_DIR}/subproject-whole")
  else()
    set(build "${WORK_DIR}/subproject-library")
  endif()
  file(REMOVE_RECURSE "${build}")
  # Looking for a test library would fail here, and so would configuring.
  run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/consumer" -B "${build}" ${cmake_args}
      "-DTEXTIO_PATH=${TEXTIO_PATH}" "-DEXAMPLE_DIR=${example}"
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
  run("${CMAKE_COMMAND}" --build "${build}")
  foreach(program train_step train_segments vorta_ring vorta_search kesmo_flood kesmo_front)
    file(GLOB_RECURSE built "${build}/${program}")
    if(built)
      message(FATAL_ERROR "built though the consumer did not ask for it: ${built}")
    endif()
  endforeach()
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N WORKING_DIRECTORY "${build}" OUTPUT_VARIABLE listed)
  if(NOT listed MATCHES "Total Tests: 1\n")
    message(FATAL_ERROR "the consumer's tests should be its own one:\n${listed}")
  endif()
  file(GLOB_RECURSE program "${build}/mean")
  check_mean("${program}")
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
