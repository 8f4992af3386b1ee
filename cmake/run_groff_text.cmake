# Lays a man page out as plain text (no bold, underline or overstrike), with
# the line ends Windows editors expect.
#   cmake -DGROFF=<groff> -DINPUT=<page> -DOUTPUT=<page.txt> -P run_groff_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o ${INPUT}
                OUTPUT_VARIABLE text RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff failed on ${INPUT}: ${rc}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
