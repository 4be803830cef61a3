# velix_layer(TARGET FOLDER [BUILDS_ON FOLDER...])
#
# The one place a stage's dependencies are written. TARGET (the library of
# FOLDER) links the libraries of the folders it builds on and compiles with an
# include folder that holds links to FOLDER and to every folder beneath it,
# and nothing else: `#include "report/x.h"` in a file of input/ fails to
# compile instead of quietly joining two stages. The view is private to the
# target, so a link line added elsewhere brings no folder into sight.
function(velix_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "BUILDS_ON")
  velix_layer_view(${target} ${folder} ${layer_BUILDS_ON})
  set_property(GLOBAL PROPERTY velix_layer_sees_${folder} "${velix_view_folders}")
  set_property(GLOBAL APPEND PROPERTY velix_layers ${target})
  foreach(below IN LISTS layer_BUILDS_ON)
    target_link_libraries(${target} PUBLIC velix_${below})
  endforeach()
endfunction()

# velix_program(TARGET BUILDS_ON FOLDER...)
#
# A program or test binary beside the stages: it sees and links the folders
# named and every folder beneath them.
function(velix_program target)
  cmake_parse_arguments(PARSE_ARGV 1 program "" "" "BUILDS_ON")
  velix_layer_view(${target} "" ${program_BUILDS_ON})
  foreach(below IN LISTS program_BUILDS_ON)
    target_link_libraries(${target} PRIVATE velix_${below})
  endforeach()
endfunction()

# Makes TARGET's include view of FOLDER (may be empty) and of the folders it
# builds on, with theirs; sets velix_view_folders in the caller to that list.
function(velix_layer_view target folder)
  set(folders ${folder})
  foreach(below IN LISTS ARGN)
    get_property(declared GLOBAL PROPERTY velix_layer_sees_${below} SET)
    if(NOT declared)
      message(FATAL_ERROR "${target} builds on ${below}, which is not a stage declared before it")
    endif()
    get_property(sees GLOBAL PROPERTY velix_layer_sees_${below})
    list(APPEND folders ${sees})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${view})
  foreach(visible IN LISTS folders)
    if(NOT EXISTS ${view}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${visible} ${view}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
  set_property(TARGET ${target} PROPERTY velix_layer_folders "${folders}")
  set(velix_view_folders "${folders}" PARENT_SCOPE)
endfunction()

# Called once every stage is declared: a stage that links another stage's
# library beyond its BUILDS_ON fails the configure, naming both.
function(velix_check_layers)
  get_property(layers GLOBAL PROPERTY velix_layers)
  foreach(target IN LISTS layers)
    get_target_property(folders ${target} velix_layer_folders)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(link MATCHES "^velix_(.+)$" AND NOT CMAKE_MATCH_1 IN_LIST folders)
        message(FATAL_ERROR "${target} links ${link}, a stage it does not build on: "
                            "name the stage in its velix_layer line instead")
      endif()
    endforeach()
  endforeach()
endfunction()
