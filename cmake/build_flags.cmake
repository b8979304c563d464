# The compile and link settings of the project's own targets. They reach a
# target only through textio_apply_build_flags, never the including project.

set(TEXTIO_SANITIZER_FLAGS -fsanitize=address,undefined)

add_library(textio_build_flags INTERFACE)
target_compile_options(textio_build_flags INTERFACE -Wall -Wextra $<$<BOOL:${TEXTIO_WARNINGS_AS_ERRORS}>:-Werror>)
# The source and build folders never reach an output: the places of the
# error locations and the debug information name files from the top of the
# tree, so a build elsewhere gives the same bytes. The build folder comes
# last, as it may lie inside the source folder and the last match wins.
get_filename_component(TEXTIO_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
target_compile_options(textio_build_flags INTERFACE
  -ffile-prefix-map=${TEXTIO_SOURCE_ROOT}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
if(TEXTIO_SANITIZE)
  target_compile_options(textio_build_flags INTERFACE
    ${TEXTIO_SANITIZER_FLAGS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(textio_build_flags INTERFACE ${TEXTIO_SANITIZER_FLAGS})
  # The sanitizers let an index just past a table pass when the table lies
  # inside a larger object (a grid in a struct); the standard library's index checks do not.
  target_compile_definitions(textio_build_flags INTERFACE _GLIBCXX_ASSERTIONS)
endif()

# Interprocedural optimisation in optimised builds: the extended operations
# are small functions of their own files, called at every step of the clock
# loops, and inlined into them only at link time. Set on these targets alone,
# never through CMAKE_INTERPROCEDURAL_OPTIMIZATION.
set(textio_ipo OFF)
if(TEXTIO_IPO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT textio_ipo OUTPUT textio_ipo_refusal LANGUAGES CXX)
  if(NOT textio_ipo)
    message(STATUS "textio: no interprocedural optimisation with this toolchain: ${textio_ipo_refusal}")
  endif()
endif()

function(textio_apply_build_flags target)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:textio_build_flags>)
  # Also for targets that do not link textio (test shims), whose C++20 would
  # otherwise come from the compiler's default.
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
endfunction()

# Test code is built for a quick build, not a quick run: at full
# optimisation GoogleTest's templates take twice the compile time, while the
# tests spend their time in the library and the programs, which keep their
# flags. -O1 keeps what needs optimisation (_FORTIFY_SOURCE) working. On an
# emulated CPU the run costs more than the compile (a model in a test file
# ran half as fast again at -O1): there the tests keep the build's level.
function(textio_test_code target)
  textio_apply_build_flags(${target})
  if(NOT TEXTIO_EMULATED_CPU)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-O1>)
  endif()
endfunction()

# The library and the programs alone are optimised across files: their
# speed is the product. A test, a tool or a benchmark optimised at link time
# would optimise the library again in each of its links, which costs more than
# compiling it (half a build's time on two cores).
function(textio_optimise_whole target)
  # A static library must still link where the link does not optimise (once
  # installed, or in a project that includes this one): it takes part only
  # where its archive keeps machine code beside the compiler's intermediate
  # form, which GCC can do.
  get_target_property(type ${target} TYPE)
  if(textio_ipo AND (NOT type STREQUAL "STATIC_LIBRARY" OR CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION_RELEASE ON
                                               INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
    if(type STREQUAL "STATIC_LIBRARY")
      # The archive keeps the intermediate code, whose section names GCC
      # draws at random unless each file gives its own seed. (That code also
      # holds the source paths as given: only the machine code is the same
      # from any folder, and the packaged library keeps that alone.)
      target_compile_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-ffat-lto-objects>)
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        get_filename_component(source ${source} ABSOLUTE)
        file(RELATIVE_PATH seed ${TEXTIO_SOURCE_ROOT} ${source})
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -frandom-seed=${seed})
      endforeach()
    endif()
  endif()
endfunction()

# What every build of a program's source gets: textio and the project's
# flags. It sees textio's public headers and, by its quoted includes, its
# own folder alone.
function(textio_program_settings name)
  target_link_libraries(${name} PRIVATE textio)
  textio_apply_build_flags(${name})
endfunction()

# A program is one source linked with textio, started by the one main of
# every program, which calls the program() of the namespace of its name; the
# six land in bin/.
function(add_program name source)
  add_executable(${name} ${source} ${TEXTIO_SOURCE_ROOT}/textio/frame/program_main.cpp)
  target_compile_definitions(${name} PRIVATE TEXTIO_PROGRAM=${name} TEXTIO_VERSION="${PROJECT_VERSION}")
  textio_program_settings(${name})
  textio_optimise_whole(${name})
  # The main takes the program's files from the table of tasks.
  target_link_libraries(${name} PRIVATE textio_task_table)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # A short run spends much of its time loading shared libraries; the
  # sanitizers need their shared runtime. Off, the link is the ordinary
  # dynamic one that a distribution package wants: the system's C and C++
  # runtimes, updated with the system.
  if(TEXTIO_STATIC_PROGRAMS AND NOT TEXTIO_SANITIZE)
    target_link_options(${name} PRIVATE -static)
  endif()
  set_property(GLOBAL APPEND PROPERTY TEXTIO_PROGRAM_LIST ${name})
endfunction()
