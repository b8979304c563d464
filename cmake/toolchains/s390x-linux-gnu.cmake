# 64-bit IBM Z, big-endian (g++-s390x-linux-gnu, qemu-s390x).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TEXTIO_TARGET_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/emulated_target.cmake)
