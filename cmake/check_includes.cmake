# cmake -DROOT=DIR -P check_includes.cmake
#
# Fails, naming file and line, where a source under DIR includes a header by
# a path that climbs out of its folder ("../"): such an include reaches a
# stage that the layer views would hide.
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
set(climbs "")
foreach(source IN LISTS sources)
  if(source MATCHES "^(build|\\.git/)")
    continue()
  endif()
  if(source MATCHES "/fixtures/")
    continue()
  endif()
  # A line of C++ may hold semicolons, which would split it as a CMake list.
  file(READ ${ROOT}/${source} text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
      list(APPEND climbs "${source}:${number}: ${line}")
    endif()
  endforeach()
endforeach()
if(climbs)
  list(JOIN climbs "\n" listing)
  message(FATAL_ERROR "includes that climb out of their folder (use the stage's own path, e.g. \"core/x.h\"):\n${listing}")
endif()
