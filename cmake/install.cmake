# What `cmake --install` puts where: the library with its public headers, its
# CMake package and pkg-config file and its man page (component development);
# the programs with their man pages (component programs), which only a
# top-level build has. Paths follow GNUInstallDirs, so a packager's prefix and
# library folder apply.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A placeholder address that reaches nobody; the packager gives the real one.
# The packages' Maintainer field and the change log's signatures carry it.
set(CPACK_PACKAGE_CONTACT "The textio authors <textio@example.org>" CACHE STRING
    "Maintainer of the packages, as the Debian Maintainer field wants it: Name <address>")

set(TEXTIO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/textio)
# The packages' names; each has a documentation folder of its own.
set(TEXTIO_PROGRAMS_PACKAGE textio-programs)
set(TEXTIO_DEV_PACKAGE libtextio-dev)

# The library of the six programs, where it is built, goes beside it.
set(textio_installed_libraries textio)
if(TARGET textio_programs)
  list(APPEND textio_installed_libraries textio_programs)
endif()
install(TARGETS ${textio_installed_libraries} EXPORT textio_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# What Debian strips: from programs the symbols and the .comment and .note
# sections, from a static library the debug information, those sections and
# the intermediate code of link-time optimisation, which only the same
# compiler could read (its machine code stays).
function(textio_strip_installed component file)
  if(TEXTIO_DEBIAN_LAYOUT)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" ${ARGN} --remove-section=.comment
                                          --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                                  COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT ${component})
  endif()
endfunction()
foreach(library IN LISTS textio_installed_libraries)
  textio_strip_installed(development ${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${library}> --strip-debug
    --enable-deterministic-archives "-R;.gnu.lto_*;-R;.gnu.debuglto_*;-N;__gnu_lto_v1;-N;__gnu_lto_slim")
endforeach()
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

include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
set(TEXTIO_DOCS_DIR ${PROJECT_BINARY_DIR}/package/docs)

# Every man page of docs/man/ goes to the section its suffix names: those of
# section 3 (the library) with the library, the others with the programs.
# The Debian layout installs them compressed, as Debian wants them.
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.[1-9])
foreach(page IN LISTS man_pages)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  if(section STREQUAL "3")
    set(component development)
  elseif(PROJECT_IS_TOP_LEVEL)
    set(component programs)
  else()
    continue()
  endif()
  if(TEXTIO_DEBIAN_LAYOUT)
    textio_gzip(${page} ${TEXTIO_DOCS_DIR}/man/${name}.gz)
    set(page ${TEXTIO_DOCS_DIR}/man/${name}.gz)
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()

# Each package carries its own licence and change log; two packages may not
# hold the same file. The licence is in the machine-readable copyright
# format; the Debian layout has the change log in Debian's format, as the
# changelog.gz of a package whose version is the project's own.
textio_write_copyright(${TEXTIO_DOCS_DIR}/copyright)
if(TEXTIO_DEBIAN_LAYOUT)
  if(NOT CPACK_PACKAGE_CONTACT MATCHES "^[^<>]+ <[^<> @]+@[^<> @]+>$")
    message(SEND_ERROR "CPACK_PACKAGE_CONTACT '${CPACK_PACKAGE_CONTACT}' is not 'Name <address>', "
                       "which the Maintainer field and the change log need")
  endif()
  textio_write_debian_changelog(${TEXTIO_DOCS_DIR}/changelog ${PROJECT_NAME} "${CPACK_PACKAGE_CONTACT}")
  textio_gzip(${TEXTIO_DOCS_DIR}/changelog ${TEXTIO_DOCS_DIR}/changelog.gz)
  set(textio_changelog ${TEXTIO_DOCS_DIR}/changelog.gz)
else()
  set(textio_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()
function(textio_install_package_docs component package)
  install(FILES ${textio_changelog} ${TEXTIO_DOCS_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()
textio_install_package_docs(development ${TEXTIO_DEV_PACKAGE})
install(FILES ${PROJECT_SOURCE_DIR}/docs/textio.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TEXTIO_DEV_PACKAGE}
  COMPONENT development)

if(PROJECT_IS_TOP_LEVEL)
  get_property(programs GLOBAL PROPERTY TEXTIO_PROGRAM_LIST)
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  foreach(program IN LISTS programs)
    textio_strip_installed(programs ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}> --strip-all)
  endforeach()
  textio_install_package_docs(programs ${TEXTIO_PROGRAMS_PACKAGE})
endif()
