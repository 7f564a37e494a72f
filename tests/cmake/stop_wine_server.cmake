# Stops the Wine server of the tests' own prefix and waits until it is gone,
# so that no Wine process outlives the suite. None running is fine.
#
#   cmake -DWINESERVER=... -DPREFIX=... -P stop_wine_server.cmake
cmake_minimum_required(VERSION 3.20)

set(ENV{WINEPREFIX} "${PREFIX}")
execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE killed ERROR_VARIABLE error)
# -k answers 1 when no server runs for the prefix.
if(NOT killed EQUAL 0 AND NOT killed EQUAL 1)
  message(FATAL_ERROR "wineserver -k failed (${killed}): ${error}")
endif()
execute_process(COMMAND "${WINESERVER}" -w RESULT_VARIABLE waited ERROR_VARIABLE error)
if(NOT waited EQUAL 0)
  message(FATAL_ERROR "wineserver -w failed (${waited}): ${error}")
endif()
