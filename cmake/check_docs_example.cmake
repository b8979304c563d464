# The user's guide shows the example program in full; it must be the program
# that the consumer tests build.
#   cmake -DGUIDE=<docs/textio.md> -DEXAMPLE=<examples/library/mean.cpp> -P check_docs_example.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${GUIDE}" guide)
file(READ "${EXAMPLE}" example)
string(FIND "${guide}" "```cpp\n${example}```" at)
if(at LESS 0)
  message(FATAL_ERROR "${GUIDE} does not show ${EXAMPLE} as it stands")
endif()
