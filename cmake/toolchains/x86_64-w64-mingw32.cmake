# 64-bit Windows, built with Debian's MinGW-w64 cross compiler in its POSIX
# thread model (g++-mingw-w64-x86-64-posix) and run under Wine (wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TEXTIO_TARGET_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TEXTIO_TARGET_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TEXTIO_TARGET_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TEXTIO_TARGET_TRIPLET}-windres)

# Every executable carries its C and C++ runtimes and the thread library, so
# it runs with no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${TEXTIO_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests start through Wine with a prefix of the build's own, so no run
# touches the user's Wine setup; the wine_server fixture keeps one server
# alive for the whole test run.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
