# The project built anew from its source package, as a packager builds it.
#   MODE=build    unpacks the source package into two folders of different
#                 names and builds each twice: with the package preset (and
#                 its .deb packages) and plainly (the six static programs,
#                 PROGRAMS, with the project's own flags alone), all with
#                 one SOURCE_DATE_EPOCH, the second build seconds after the
#                 first; then requires byte-identical programs and packages
#                 (the library as packaged). The plain build leaves out
#                 batch_run and the programs' library, which the package
#                 build already holds to the same bytes: a third of the
#                 test's time on two cores.
#   MODE=lintian  runs lintian --pedantic on the packages of the first
#                 folder; any error or warning fails
# Only the programs and the library are built: no tests, no benchmarks.
cmake_minimum_required(VERSION 3.25)

set(folders "${WORK_DIR}/first" "${WORK_DIR}/second-folder")
set(packages textio-programs libtextio-dev)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  ${run_options})
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}${err}")
  endif()
endfunction()

# The build flags a Debian package build gets, found in `folder` as a package
# build there would find them (they name the folder).
function(debian_build_flags folder result)
  set(flags "")
  if(DPKG_BUILDFLAGS)
    foreach(name CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              "${DPKG_BUILDFLAGS}" --get ${name}
                      WORKING_DIRECTORY "${folder}" OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                      COMMAND_ERROR_IS_FATAL ANY)
      list(APPEND flags "${name}=${value}")
    endforeach()
  endif()
  set(${result} "${flags}" PARENT_SCOPE)
endfunction()

function(require_same first second)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first}" "${second}" RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "not the same bytes: ${first} and ${second}")
  endif()
endfunction()

if(MODE STREQUAL "build")
  file(REMOVE_RECURSE "${WORK_DIR}")
  run("${CPACK}" --config "${BUILD_DIR}/CPackSourceConfig.cmake" -B "${WORK_DIR}/source")
  file(GLOB archive "${WORK_DIR}/source/*.tar.gz")
  get_filename_component(top "${archive}" NAME)
  string(REPLACE ".tar.gz" "" top "${top}")
  # One fixed time for both, as a package build takes one from its change log.
  set(epoch 1798243200)
  foreach(folder IN LISTS folders)
    file(MAKE_DIRECTORY "${folder}")
    run("${CMAKE_COMMAND}" -E chdir "${folder}" "${CMAKE_COMMAND}" -E tar xzf "${archive}")
    set(source "${folder}/${top}")
    debian_build_flags("${source}" flags)
    set(environment "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${epoch} ${flags})
    set(run_options WORKING_DIRECTORY "${source}")
    run(${environment} "${CMAKE_COMMAND}" --preset package "-DCMAKE_CXX_COMPILER=${CXX}")
    run(${environment} "${CMAKE_COMMAND}" --build build/package)
    if(DPKG_DEB AND DPKG_SHLIBDEPS)
      set(run_options WORKING_DIRECTORY "${source}/build/package")
      run(${environment} "${CPACK}" -G DEB)
    endif()
    set(run_options WORKING_DIRECTORY "${source}")
    run(${environment} "${CMAKE_COMMAND}" -S . -B build/plain -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
        -DBUILD_TESTING=OFF)
    string(REPLACE "|" ";" programs "${PROGRAMS}")
    run(${environment} "${CMAKE_COMMAND}" --build build/plain --target ${programs})
  endforeach()

  list(GET folders 0 first)
  list(GET folders 1 second)
  # The library in the build folder keeps GCC's intermediate code, which
  # holds the source paths; the packaged one, without it, is compared.
  file(GLOB_RECURSE outputs RELATIVE "${first}/${top}/build"
       "${first}/${top}/build/*/bin/*" "${first}/${top}/build/package/*.deb")
  list(LENGTH outputs count)
  if(count LESS 12)
    message(FATAL_ERROR "too few outputs to compare: ${outputs}")
  endif()
  foreach(output IN LISTS outputs)
    require_same("${first}/${top}/build/${output}" "${second}/${top}/build/${output}")
  endforeach()
  message("the same bytes in both folders: ${outputs}")
elseif(MODE STREQUAL "lintian")
  if(NOT LINTIAN)
    message("lintian not found (Debian: apt-get install lintian): the packages are not checked")
    return()
  endif()
  list(GET folders 0 first)
  file(GLOB debs "${first}/*/build/package/*.deb")
  list(LENGTH debs count)
  list(LENGTH packages wanted)
  if(NOT count EQUAL wanted)
    message(FATAL_ERROR "not ${wanted} packages to check: ${debs}")
  endif()
  execute_process(COMMAND "${LINTIAN}" --pedantic ${debs} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  message("${out}")
  if(out MATCHES "(^|\n)[EW]: " OR NOT status EQUAL 0)
    message(FATAL_ERROR "lintian (exit status ${status}) finds errors or warnings:\n${out}${err}")
  endif()
  message("lintian --pedantic: no error, no warning in ${debs}")
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
