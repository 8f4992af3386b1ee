# Checks that every C++ source is laid out as .clang-format says: runs
# clang-format on each file and fails, naming the files, when any would
# change. Run as a test: cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P this.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_format: SOURCE_DIR not set")
endif()
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "check_format: clang-format not found (scripts/install-deps.sh installs it)")
endif()

set(folders base bench cmd codec console dbwriter demo explorer fuzz pagestore shell tests)
set(sources)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.h)
  list(APPEND sources ${found})
endforeach()

set(unformatted)
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${source}
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    list(APPEND unformatted ${name})
  endif()
endforeach()

if(unformatted)
  list(JOIN unformatted "\n  " names)
  message(FATAL_ERROR "not laid out as .clang-format says (run clang-format -i on them):\n  ${names}")
endif()
list(LENGTH sources n)
message(STATUS "check_format: ${n} files laid out as .clang-format says")
