# Read by cpack for each package it makes, with that package's settings.

if(CPACK_INSTALLED_DIRECTORIES)
  # The source package holds the files git tracks and nothing else: every
  # other file and folder of the tree (build folders, editor files, the git
  # folder or file) is left out, as git lists them when cpack runs. Without
  # git the fixed patterns of the configure stand.
  if(CPACK_TEXTIO_GIT)
    execute_process(COMMAND "${CPACK_TEXTIO_GIT}" -C "${CPACK_TEXTIO_SOURCE_DIR}" ls-files --others --directory
                    RESULT_VARIABLE status OUTPUT_VARIABLE untracked ERROR_QUIET)
    if(status EQUAL 0)
      string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" top "${CPACK_TEXTIO_SOURCE_DIR}")
      string(REGEX REPLACE "\n$" "" untracked "${untracked}")
      string(REPLACE "\n" ";" untracked "${untracked}")
      set(CPACK_IGNORE_FILES "/\\.git/" "/\\.git$")
      foreach(path IN LISTS untracked)
        string(REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" path "${path}")
        if(path MATCHES "/$")
          list(APPEND CPACK_IGNORE_FILES "^${top}/${path}")
        else()
          list(APPEND CPACK_IGNORE_FILES "^${top}/${path}$")
        endif()
      endforeach()
    endif()
  endif()
elseif(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's synopsis is the first line of its own description.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
