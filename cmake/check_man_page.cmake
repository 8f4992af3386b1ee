# Fails when mandoc reports anything about the man page, at any level, or
# when the page leaves out a long option that the program's --help names.
#   cmake -DMANDOC=<mandoc> -DPAGE=<page.1> [-DPROGRAM=<program>] -P check_man_page.cmake
execute_process(COMMAND ${MANDOC} -T lint -W all ${PAGE}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "mandoc -T lint (status ${rc}):\n${out}")
endif()
if(PROGRAM)
  execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help ERROR_QUIET)
  string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
  list(REMOVE_DUPLICATES options)
  list(LENGTH options count)
  if(count LESS 5)
    message(FATAL_ERROR "no options read from ${PROGRAM} --help:\n${help}")
  endif()
  file(READ ${PAGE} page)
  foreach(option IN LISTS options)
    # In the page's markup every minus sign is written \-.
    string(REPLACE "-" "\\-" marked "${option}")
    string(FIND "${page}" "${marked}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "--help names ${option}; the man page does not")
    endif()
  endforeach()
endif()
message(STATUS "mandoc -T lint: nothing to report on ${PAGE}")
