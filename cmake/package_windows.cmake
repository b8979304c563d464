# The Windows package made by `cpack` in the build folder: one ZIP,
# textio-VERSION-win64.zip, holding a folder of the same name with the six
# programs, the README, their man pages as plain text, the licence and the
# change log. The programs are fully static: nothing else is needed beside them.

get_property(programs GLOBAL PROPERTY TEXTIO_PROGRAM_LIST)
install(TARGETS ${programs} RUNTIME DESTINATION . COMPONENT windows)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION . COMPONENT windows)

# The man pages, rendered at build time.
find_program(TEXTIO_GROFF groff)
if(TEXTIO_GROFF)
  set(man_texts "")
  foreach(program IN LISTS programs)
    set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
    set(text ${PROJECT_BINARY_DIR}/man-text/${program}.txt)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${TEXTIO_GROFF} -DPAGE=${page} -DTEXT=${text}
              -P ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake
      DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/render_man_page.cmake VERBATIM)
    list(APPEND man_texts ${text})
  endforeach()
  add_custom_target(man_texts ALL DEPENDS ${man_texts})
  install(FILES ${man_texts} DESTINATION . COMPONENT windows)
else()
  message(NOTICE "groff not found: the Windows package holds no man pages (Debian: apt-get install groff-base)")
endif()

set(CPACK_PACKAGE_NAME textio)
set(CPACK_PACKAGE_VENDOR "The textio authors")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
# The library's own install rules (cmake --install) stay out of the ZIP.
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_WINDOWS_FILE_NAME textio-${PROJECT_VERSION}-win64)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
