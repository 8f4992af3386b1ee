# Makes a man page from its scdoc source: scdoc reads standard input only.
#   cmake -DSCDOC=<scdoc> -DINPUT=<page.scd> -DOUTPUT=<page> -P run_scdoc.cmake
execute_process(COMMAND ${SCDOC} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${INPUT}: ${rc}")
endif()
