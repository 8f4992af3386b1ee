# Fails when mandoc reports anything about the man page, at any level.
#   cmake -DMANDOC=<mandoc> -DPAGE=<page.1> -P check_man_page.cmake
execute_process(COMMAND ${MANDOC} -T lint -W all ${PAGE}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "mandoc -T lint (status ${rc}):\n${out}")
endif()
message(STATUS "mandoc -T lint: nothing to report on ${PAGE}")
