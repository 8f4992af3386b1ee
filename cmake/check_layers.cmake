# Checks that every layer includes only the layers below it:
#   cmake -DSOURCE_DIR=<repository root> -P cmake/check_layers.cmake
# Fails (exit status 1) naming each #include "<folder>/..." that a folder may
# not use. Folders absent from the table below include what they like: the
# tests, benchmarks, fuzz target and demo sit above everything.
cmake_minimum_required(VERSION 3.21)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: SOURCE_DIR not set")
endif()

# Folder -> the folders its sources may include (besides its own).
set(allowed_base "")
set(allowed_pagestore base)
set(allowed_codec base)
set(allowed_console base)
set(allowed_explorer base pagestore codec)
set(allowed_shell base pagestore codec explorer console)
set(allowed_cmd base pagestore codec explorer console shell)
set(allowed_dbwriter base pagestore codec)
set(layers base pagestore codec console explorer shell cmd dbwriter)
# Every top-level folder that holds sources; an include of anything else is
# not a layer (a system or third-party header) and not checked.
set(known ${layers} tests bench fuzz demo)

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cc)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "\"([A-Za-z0-9_.-]+)/")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      if(target STREQUAL layer OR NOT target IN_LIST known)
        continue()
      endif()
      if(NOT target IN_LIST allowed_${layer})
        string(STRIP "${line}" line)
        string(JOIN ", " may ${allowed_${layer}})
        list(APPEND violations "${source}: ${line} (${layer}/ may include: ${may})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "A layer includes one above it:\n  ${text}")
endif()
message(STATUS "layers: every include goes downward")
