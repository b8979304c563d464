# The Windows package made by `cpack` in the build folder: one ZIP,
# textio-VERSION-win64.zip, holding a folder of the same name with the
# programs, README.txt for their users, the examples, the man pages as
# plain text, the licence and the change log. Every text file there has
# CR LF line ends, so that Notepad of any version shows its lines; the
# example files are the project's own bytes. The programs are fully static:
# nothing else is needed beside them.

get_property(programs GLOBAL PROPERTY TEXTIO_PROGRAM_LIST)
install(TARGETS ${programs} RUNTIME DESTINATION . COMPONENT windows)

# README.txt takes the place of the developers' README.md, which stays in
# the source package.
set(TEXTIO_WINDOWS_TEXTS ${PROJECT_BINARY_DIR}/windows-texts)
# The licence and the change log go as they are, under names that Windows
# opens; all three with CR LF.
foreach(document IN ITEMS docs/windows/README.txt.in LICENSE CHANGELOG.md)
  set(source ${PROJECT_SOURCE_DIR}/${document})
  get_filename_component(name ${document} NAME_WE)
  file(READ ${source} text)
  if(name STREQUAL "README")
    string(CONFIGURE "${text}" text @ONLY)
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${TEXTIO_WINDOWS_TEXTS}/${name}.txt "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endforeach()
install(FILES ${TEXTIO_WINDOWS_TEXTS}/README.txt ${TEXTIO_WINDOWS_TEXTS}/LICENSE.txt
              ${TEXTIO_WINDOWS_TEXTS}/CHANGELOG.txt
  DESTINATION . COMPONENT windows)

# The examples as a set that batch_run checks in one command: a folder for
# each program holding its task's input and, under the task's output name,
# the answer that program gives (examples/<task>/<program>.out in the
# source). The two programs of a task answer the same input differently, so
# they cannot share a folder.
foreach(program IN LISTS programs)
  file(GLOB answer ${PROJECT_SOURCE_DIR}/examples/*/${program}.out)
  if(NOT answer)
    continue() # batch_run, which has no example of its own
  endif()
  get_filename_component(task_dir ${answer} DIRECTORY)
  get_filename_component(task ${task_dir} NAME)
  install(FILES ${task_dir}/${task}.in DESTINATION examples/${program} COMPONENT windows)
  install(FILES ${answer} DESTINATION examples/${program} RENAME ${task}.out COMPONENT windows)
endforeach()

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
set(CPACK_RESOURCE_FILE_LICENSE ${TEXTIO_WINDOWS_TEXTS}/LICENSE.txt)
set(CPACK_RESOURCE_FILE_README ${TEXTIO_WINDOWS_TEXTS}/README.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
# The library's own install rules (cmake --install) stay out of the ZIP.
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_WINDOWS_FILE_NAME textio-${PROJECT_VERSION}-win64)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
