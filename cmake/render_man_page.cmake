# Renders a man page to plain text with Windows line ends, for readers
# without man:
#   cmake -DGROFF=<groff> -DPAGE=<page.1> -DTEXT=<page.txt> -P render_man_page.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE complaint)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}: ${complaint}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
