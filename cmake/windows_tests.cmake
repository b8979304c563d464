# The tests of a Windows build run under Wine, through the emulator of the
# toolchain file. One Wine server serves the whole test run: the first test
# starts it (and readies the build's Wine prefix), the last stops it.
add_test(NAME wine_server_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
add_test(NAME wine_server_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server TIMEOUT 120)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server TIMEOUT 60)
set(TEXTIO_TEST_FIXTURES wine_server)
