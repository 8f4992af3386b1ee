# Writes the build-info header from the source checkout.
#
#   cmake -DSOURCE_DIR=<repo> -DOUTPUT=<header> -DRELEASE=<x.y.z> -P build_info.cmake
#
# Runs at every build, but rewrites the header only when the revision or the
# branch changed, so an unchanged checkout recompiles and relinks nothing.
# The build date is the time of the build that first saw this revision
# (SOURCE_DATE_EPOCH, when set, fixes it for reproducible builds).

set(commit "0000000")
set(branch "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${out}" 0 7 commit)
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --abbrev-ref HEAD
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND NOT out STREQUAL "")
    set(branch "${out}")
  endif()
endif()
string(REPLACE "\\" "\\\\" branch "${branch}")
string(REPLACE "\"" "\\\"" branch "${branch}")

set(identity "// revision ${commit} on ${branch} (release ${RELEASE})")
if(EXISTS "${OUTPUT}")
  file(STRINGS "${OUTPUT}" first LIMIT_COUNT 1)
  if(first STREQUAL identity)
    return()
  endif()
endif()

string(TIMESTAMP date "%Y-%m-%d %H:%M:%S +00:00" UTC)
file(WRITE "${OUTPUT}.tmp" "${identity}
// Written by the build (build_info.cmake); do not edit.
#pragma once
#define VORN_BUILD_VERSION \"v${RELEASE}-${commit}\"
#define VORN_BUILD_DATE \"${date}\"
#define VORN_BUILD_COMMIT \"${commit}\"
#define VORN_BUILD_BRANCH \"${branch}\"
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
