# Fails unless the hooked library ends the process only through the harness's
# textio_fuzz_exit and writes only through textio_fuzz_write: a program that
# ended the process another way would end the fuzzer with it, unnoticed.
execute_process(COMMAND ${NM} -u ${ARCHIVE} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
foreach(pair _exit:textio_fuzz_exit write:textio_fuzz_write)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 original)
  list(GET pair 1 hook)
  if(NOT "${undefined}" MATCHES "(^|[ \n])${hook}\n")
    message(FATAL_ERROR "The library no longer calls ${original}, which the fuzz harness takes over; "
                        "lead the library's new call to the harness in fuzz/CMakeLists.txt")
  endif()
endforeach()
foreach(refused _exit _Exit exit quick_exit write)
  if("${undefined}" MATCHES "(^|[ \n])${refused}\n")
    message(FATAL_ERROR "The library calls ${refused}, which the fuzz harness does not take over; "
                        "lead it to the harness in fuzz/CMakeLists.txt")
  endif()
endforeach()
