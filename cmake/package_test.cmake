# The library as its users get it. One step per run:
#   MODE=install     installs the build into WORK_DIR/prefix and checks what is there
#   MODE=package     builds examples/library with find_package(textio) on that prefix
#   MODE=pkg-config  compiles examples/library with the flags pkg-config gives for it
#   MODE=subproject  builds it inside another project that adds TEXTIO_PATH
#                    (the whole project, or its library folder alone)
#   MODE=packages    makes the packages with cpack and checks what each holds
# PROGRAMS names the project's programs, separated by commas.
# Each consumer program is run on examples/library/mean.in and must write
# exactly examples/library/mean.out.
cmake_minimum_required(VERSION 3.25)

set(prefix "${WORK_DIR}/prefix")
string(REPLACE "," ";" programs "${PROGRAMS}")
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
  execute_process(COMMAND ${EMULATOR} "${program}" INPUT_FILE "${example}/mean.in" TIMEOUT 60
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
    "${LIBDIR}/pkgconfig/textio.pc" "${MANDIR}/man3/textio.3" "${LIBDIR}/libtextio_programs.a")
  foreach(program IN LISTS programs)
    list(APPEND wanted "${BINDIR}/${program}" "${MANDIR}/man1/${program}.1")
  endforeach()
  foreach(file IN LISTS wanted)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  # The public headers and nothing else: the library's and, beside them,
  # those of the library of the programs.
  file(GLOB public RELATIVE "${SOURCE_DIR}/textio/include" "${SOURCE_DIR}/textio/include/textio/*.h")
  file(GLOB programs_public RELATIVE "${SOURCE_DIR}/programs/include" "${SOURCE_DIR}/programs/include/textio/*.h")
  list(APPEND public ${programs_public})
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
  # The compiler with the flags that make it the build's (-m32 for 32-bit x86),
  # and the standard from the pkg-config file alone.
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  run("${CXX}" ${cxx_flags} "${example}/mean.cpp" -o "${program}" ${flags})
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
  foreach(program IN LISTS programs)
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
elseif(MODE STREQUAL "packages")
  set(out "${WORK_DIR}/packages")
  file(REMOVE_RECURSE "${out}")
  set(generators TGZ)
  if(DPKG_DEB AND DPKG_SHLIBDEPS)
    set(generators "DEB;TGZ")
  endif()
  # One argument for all generators, so not through run(), which would split it.
  execute_process(COMMAND "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G "${generators}"
                          -C "${CONFIG}" -B "${out}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE made ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed (${status}):\n${made}${err}")
  endif()

  set(program_files "")
  foreach(program IN LISTS programs)
    list(APPEND program_files "${BINDIR}/${program}" "${MANDIR}/man1/${program}.1")
  endforeach()
  set(library_files "${LIBDIR}/libtextio.a" "${INCLUDEDIR}/textio/textio.h" "${INCLUDEDIR}/textio/reals.h"
      "${LIBDIR}/cmake/textio/textioConfig.cmake" "${LIBDIR}/cmake/textio/textioConfigVersion.cmake"
      "${LIBDIR}/pkgconfig/textio.pc" "${MANDIR}/man3/textio.3")

  # `listing` holds one path a line; `strip` is the prefix that every path has.
  function(package_files listing strip result)
    string(REPLACE "\n" ";" entries "${listing}")
    set(paths "")
    foreach(entry IN LISTS entries)
      string(FIND "${entry}" "${strip}" at)
      if(at EQUAL 0)
        string(LENGTH "${strip}" length)
        string(SUBSTRING "${entry}" ${length} -1 entry)
      endif()
      if(NOT entry STREQUAL "" AND NOT entry MATCHES "/$")
        list(APPEND paths "${entry}")
      endif()
    endforeach()
    set(${result} "${paths}" PARENT_SCOPE)
  endfunction()
  function(require_files package paths)
    foreach(file IN LISTS ARGN)
      if(NOT file IN_LIST paths)
        message(FATAL_ERROR "${package} does not hold ${file}; it holds: ${paths}")
      endif()
    endforeach()
  endfunction()

  file(GLOB archive "${out}/textio-${VERSION}-*.tar.gz")
  if(NOT archive)
    message(FATAL_ERROR "no textio-${VERSION}-*.tar.gz in ${out}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${archive}" OUTPUT_VARIABLE listing
                  COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(top "${archive}" NAME)
  string(REPLACE ".tar.gz" "/" top "${top}")
  package_files("${listing}" "${top}" paths)
  require_files("${archive}" "${paths}" ${program_files} ${library_files})

  if(NOT generators MATCHES "DEB")
    message("dpkg-deb or dpkg-shlibdeps not found (Debian: apt-get install dpkg-dev): "
            "the .deb packages are not checked")
    return()
  endif()
  foreach(package IN ITEMS "textio-programs;program_files" "libtextio-dev;library_files")
    list(GET package 0 name)
    list(GET package 1 wanted)
    file(GLOB deb "${out}/${name}_${VERSION}_*.deb")
    if(NOT deb)
      message(FATAL_ERROR "no ${name}_${VERSION}_*.deb in ${out}")
    endif()
    execute_process(COMMAND "${DPKG_DEB}" --contents "${deb}" COMMAND awk "{ print $6 }"
                    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    package_files("${listing}" "./usr/" ${name}_paths)
    require_files("${deb}" "${${name}_paths}" ${${wanted}})
    foreach(field Package Version Maintainer Section Description)
      execute_process(COMMAND "${DPKG_DEB}" --field "${deb}" ${field} OUTPUT_VARIABLE value
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(value STREQUAL "")
        message(FATAL_ERROR "${deb} has no ${field} field")
      endif()
    endforeach()
  endforeach()
  # Both packages install side by side: no file belongs to both.
  foreach(file IN LISTS textio-programs_paths)
    if(file IN_LIST libtextio-dev_paths)
      message(FATAL_ERROR "both packages hold ${file}")
    endif()
  endforeach()
  message("packages in ${out}: all hold what they should")
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
