# What `cmake --install` puts where: the library with its public headers, its
# CMake package and pkg-config file and its man page (component development);
# the six programs and batch_run with their man pages (component programs), which only a
# top-level build has. Paths follow GNUInstallDirs, so a packager's prefix and
# library folder apply.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TEXTIO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/textio)
# The packages' names; each has a documentation folder of its own.
set(TEXTIO_PROGRAMS_PACKAGE textio-programs)
set(TEXTIO_DEV_PACKAGE libtextio-dev)

install(TARGETS textio EXPORT textio_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT textio_targets NAMESPACE textio:: FILE textioTargets.cmake
  DESTINATION ${TEXTIO_CMAKE_DIR} COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/textioConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/textioConfig.cmake INSTALL_DESTINATION ${TEXTIO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/textioConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/textioConfig.cmake
              ${PROJECT_BINARY_DIR}/package/textioConfigVersion.cmake
  DESTINATION ${TEXTIO_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so it stays right
# wherever the tree is installed or unpacked (--prefix, DESTDIR, a package).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TEXTIO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  set(TEXTIO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(TEXTIO_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  set(TEXTIO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TEXTIO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(TEXTIO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(TEXTIO_PC_LINK_FLAGS "")
if(TEXTIO_SANITIZE)
  list(JOIN TEXTIO_SANITIZER_FLAGS " " TEXTIO_PC_LINK_FLAGS)
  string(PREPEND TEXTIO_PC_LINK_FLAGS " ")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/textio.pc.in ${PROJECT_BINARY_DIR}/package/textio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/textio.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/docs/man/textio.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
  COMPONENT development)

# Each package carries its own licence and change log; two packages may not
# hold the same file.
function(textio_install_package_docs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    RENAME copyright COMPONENT ${component})
endfunction()
textio_install_package_docs(development ${TEXTIO_DEV_PACKAGE})
install(FILES ${PROJECT_SOURCE_DIR}/docs/textio.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TEXTIO_DEV_PACKAGE}
  COMPONENT development)

if(PROJECT_IS_TOP_LEVEL)
  get_property(programs GLOBAL PROPERTY TEXTIO_PROGRAM_LIST)
  # batch_run, the tool that runs them, goes with them.
  list(APPEND programs batch_run)
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  foreach(program IN LISTS programs)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT programs)
  endforeach()
  textio_install_package_docs(programs ${TEXTIO_PROGRAMS_PACKAGE})
endif()
