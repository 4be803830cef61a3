# velix_layer(TARGET FOLDER [BUILDS_ON FOLDER...])
#
# Gives TARGET an include folder that holds links to FOLDER and to the folders
# it builds on, and nothing else: `#include "report/x.h"` in a file of input/
# then fails to compile instead of quietly joining two stages.
function(velix_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "BUILDS_ON")
  set(view ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${view})
  foreach(visible IN ITEMS ${folder} ${layer_BUILDS_ON})
    if(NOT EXISTS ${view}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${visible} ${view}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
endfunction()
