# 32-bit x86: the host's g++ with -m32 (lib32stdc++-12-dev, libc6-dev-i386,
# lib32gcc-12-dev). The programs run natively, so there is no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# libc6-dev-i386 links the C library's header folders into /usr/include but
# not the kernel's asm/, whose x86 headers serve both widths.
set(CMAKE_C_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(TEXTIO_TARGET_TRIPLET i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux_target.cmake)
