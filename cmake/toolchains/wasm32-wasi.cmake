# WebAssembly with the WebAssembly System Interface (32-bit, no x87 unit, a
# 128-bit long double): Debian's clang-19 and lld-19 with its WASI C library
# and libc++ (wasi-libc, libc++-19-dev-wasm32, libc++abi-19-dev-wasm32,
# libclang-rt-19-dev-wasm32), whose headers and libraries sit where clang
# looks for the target by itself. The programs and tests run under Node's
# WASI module through wasi_run.mjs.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# Platform/WASI.cmake beside this file: this CMake knows no such system.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The C++ library is built without exceptions for this target.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")

find_program(TEXTIO_NODE NAMES node nodejs REQUIRED)
# Node before 20 (Debian 12 has 18) offers WASI only behind a flag.
execute_process(COMMAND ${TEXTIO_NODE} --version OUTPUT_VARIABLE textio_node_version)
set(textio_node_flags --no-warnings)
if(textio_node_version MATCHES "^v1[0-9]\\.")
  list(APPEND textio_node_flags --experimental-wasi-unstable-preview1)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TEXTIO_NODE} ${textio_node_flags} ${CMAKE_CURRENT_LIST_DIR}/wasi_run.mjs)

# Libraries and headers only of the target, never the host's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
