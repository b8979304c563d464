# The page in the browser, laid out in <build>/site: the static files of
# web/, the six programs of this build and the examples. Served as it is by
# any static file server.
get_property(site_programs GLOBAL PROPERTY TEXTIO_PROGRAM_LIST)
set(site_program_files "")
foreach(program IN LISTS site_programs)
  list(APPEND site_program_files "$<TARGET_FILE:${program}>")
endforeach()
list(JOIN site_program_files "|" site_program_files)
add_custom_target(site ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSITE_DIR=${PROJECT_BINARY_DIR}/site
          "-DPROGRAMS=${site_program_files}" -P ${PROJECT_SOURCE_DIR}/cmake/copy_site.cmake
  COMMENT "Laying out the page in ${PROJECT_BINARY_DIR}/site"
  VERBATIM)
add_dependencies(site ${site_programs})
