# The names the public headers declare in namespace textio (types, constants,
# variables and functions, each at the start of its line), held to two rules:
#   MODE=man    every one is in the man page PAGE, as a word
#   MODE=std    none is also a name of namespace std, so a program that has
#               both `using namespace std;` and `using namespace textio;`
#               (with any standard header) finds every one unambiguously;
#               checked by compiling `using std::NAME;` for each with CXX;
#               the names in ALLOWED are let through
#   cmake -DMODE=... -DHEADERS=<h;h...> [-DPAGE=...] [-DCXX=... -DCXX_ID=... -DCXX_FLAGS=... -DWORK_DIR=...]
#         -P check_public_names.cmake
cmake_minimum_required(VERSION 3.25)

set(identifier "[A-Za-z_][A-Za-z0-9_]*")
set(names "")
foreach(header IN LISTS HEADERS)
  file(STRINGS "${header}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(struct|class|enum class|enum) (${identifier})")
      set(name "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^using (${identifier}) =")
      set(name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^extern [^(]* (${identifier});")
      set(name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^constexpr [^(=]* (${identifier}) =")
      set(name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[a-z[][^(=]*[ *&](${identifier})[(]")
      set(name "${CMAKE_MATCH_1}")
      if(name MATCHES "^operator")
        continue()
      endif()
    else()
      continue()
    endif()
    list(APPEND names "${name}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} public names found in ${HEADERS}: ${names}")
endif()

if(MODE STREQUAL "man")
  file(READ "${PAGE}" page)
  # The page escapes a minus and a hyphen, never an underscore.
  set(missing "")
  foreach(name IN LISTS names)
    if(NOT page MATCHES "(^|[^A-Za-z0-9_])${name}([^A-Za-z0-9_]|$)")
      list(APPEND missing "${name}")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR "${PAGE} does not document: ${missing}")
  endif()
  message("${PAGE} documents all ${count} public names")
elseif(MODE STREQUAL "std")
  set(standard_headers
      algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
      climits clocale cmath compare complex concepts condition_variable coroutine csetjmp csignal cstddef
      cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution filesystem format
      forward_list fstream functional future initializer_list iomanip ios iostream istream iterator latch
      limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
      ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
      stdexcept stop_token streambuf string string_view syncstream system_error thread tuple type_traits
      typeindex typeinfo unordered_map unordered_set utility valarray variant vector version)
  set(source "")
  foreach(header IN LISTS standard_headers)
    string(APPEND source "#if __has_include(<${header}>)\n#include <${header}>\n#endif\n")
  endforeach()
  string(REGEX MATCHALL "\n" before "${source}")
  list(LENGTH before first_line)
  math(EXPR first_line "${first_line} + 1")
  foreach(name IN LISTS names)
    string(APPEND source "using std::${name};\n")
  endforeach()
  file(MAKE_DIRECTORY "${WORK_DIR}")
  file(WRITE "${WORK_DIR}/std_names.cpp" "${source}")
  separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
  # Every refusal must be reported, however many.
  if(CXX_ID MATCHES "Clang")
    set(no_error_limit -ferror-limit=0)
  else()
    set(no_error_limit -fmax-errors=0)
  endif()
  execute_process(COMMAND "${CXX}" ${flags} -std=c++20 -fsyntax-only ${no_error_limit} std_names.cpp
                  WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # A line that names no member of std is refused; one that is accepted is a collision.
  set(line ${first_line})
  set(colliding "")
  foreach(name IN LISTS names)
    if(NOT err MATCHES "std_names.cpp:${line}:" AND NOT name IN_LIST ALLOWED)
      list(APPEND colliding "${name}")
    endif()
    math(EXPR line "${line} + 1")
  endforeach()
  if(colliding)
    message(FATAL_ERROR "namespace std also has: ${colliding}")
  endif()
  message("none of the ${count} public names is a name of namespace std")
else()
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
