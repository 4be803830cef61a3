# cmake -DGIT=PATH -DSOURCE_DIR=DIR -DOUTPUT=FILE -P commit.cmake
#
# Writes FILE, a header that defines VELIX_COMMIT as `git describe` names the
# commit of the checkout DIR ("-dirty" after it when files differ from it),
# or "unknown" when DIR is not the top of a git checkout or git is missing.
# FILE is rewritten only when that changes, so a second build of the same
# commit compiles nothing again.
cmake_minimum_required(VERSION 3.20)
set(commit unknown)
if(GIT)
  execute_process(COMMAND ${GIT} rev-parse --show-toplevel
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  # A copy of the sources unpacked inside some other checkout is not that checkout's commit.
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT failed AND top STREQUAL source)
    execute_process(COMMAND ${GIT} describe --always --dirty --abbrev=12
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND NOT described STREQUAL "")
      set(commit ${described})
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "#define VELIX_COMMIT \"@commit@\"\n" @ONLY)
