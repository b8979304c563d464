# A target built with Debian's cross compiler for it and run under qemu-user.
# The caller sets CMAKE_SYSTEM_PROCESSOR and TEXTIO_TARGET_TRIPLET.
set(CMAKE_C_COMPILER ${TEXTIO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TEXTIO_TARGET_TRIPLET}-g++)
# The loader looks in the toolchain's own libraries first: a multiarch C
# library of the target in another version would otherwise be taken from the
# loader cache and mixed with the toolchain's (the programs then hang).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${TEXTIO_TARGET_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${TEXTIO_TARGET_TRIPLET}/lib)
# Its code runs some 10 to 80 times slower than natively: the build trims
# the costliest tests' drawn cases and keeps the tests' code optimised.
set(TEXTIO_EMULATED_CPU ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux_target.cmake)
