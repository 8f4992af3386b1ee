# Makes the man page from its source: the commands section (written by
# vorn-man-commands from the command table), the version, and the date of
# the newest changelog entry, so that the page dates from its release.
#   cmake -DINPUT=<page.1.in> -DCOMMANDS=<commands.roff> -DCHANGELOG=<changelog>
#         -DVERSION=<version> -DOUTPUT=<page.1> -P make_man_page.cmake
file(READ ${INPUT} page)
file(READ ${COMMANDS} commands)
file(STRINGS ${CHANGELOG} signature REGEX "^ -- " LIMIT_COUNT 1)
if(NOT signature MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "no date in the first entry of ${CHANGELOG}")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
if(month LESS 10)
  set(month 0${month})
endif()
string(REPLACE "@VORN_MAN_COMMANDS@\n" "${commands}" page "${page}")
string(REPLACE "@VORN_MAN_VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@VORN_MAN_DATE@" "${year}-${month}-${day}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
