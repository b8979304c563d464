# Renders a man page to plain text for readers without man, as Notepad shows
# it best: UTF-8 with a byte-order mark (without one, older Notepads and
# Windows PowerShell take the file for the ANSI code page) and CR LF line ends:
#   cmake -DGROFF=<groff> -DPAGE=<page.1> -DTEXT=<page.txt> -P render_man_page.cmake
# The UTF-8 device keeps the mathematical signs (×, ÷, ⌊ ⌋, ≥) and the
# bullets that the ASCII device drops or draws by overstriking with a
# backspace; -c -b -u make grotty write neither escape sequences nor
# overstrikes for bold and underline. Lines are left ragged and words
# unhyphenated (.ad l, HY=0), so that a phrase of the page is found in the
# text as it was written, with single blanks.
execute_process(COMMAND ${CMAKE_COMMAND} -E echo ".ad l"
                COMMAND ${GROFF} -man -Tutf8 -rHY=0 -P-c -P-b -P-u - ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE complaint)
# A warning here is a character that the device could not draw: a sign lost.
if(NOT status EQUAL 0 OR NOT complaint STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} whole: ${complaint}")
endif()
# Some versions of groff draw - and \- as the hyphen and minus signs (U+2010,
# U+2212): options and negative numbers are copied into a command or a file,
# where only the ASCII character works.
string(REPLACE "‐" "-" text "${text}")
string(REPLACE "−" "-" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${TEXT} "${byte_order_mark}${text}")
