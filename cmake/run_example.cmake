# cmake -DVELIX=PATH -DLOG=FILE -P run_example.cmake, in the example folder
#
# Runs the classic program on params.txt and velix run on matrix/, their
# screen output and warnings into LOG, and says in one line how it went. On a
# failure the end of LOG follows and the build stops.
cmake_minimum_required(VERSION 3.20)

function(run_velix)
  string(REPLACE ";" " " shown "velix ${ARGN}")
  file(APPEND ${LOG} "$ ${shown}\n")
  execute_process(COMMAND ${VELIX} ${ARGN}
    INPUT_FILE /dev/null OUTPUT_VARIABLE screen ERROR_VARIABLE screen RESULT_VARIABLE status)
  file(APPEND ${LOG} "${screen}")
  if(NOT status EQUAL 0)
    string(LENGTH "${screen}" length)
    set(from 0)
    if(length GREATER 2000)
      math(EXPR from "${length} - 2000")
    endif()
    string(SUBSTRING "${screen}" ${from} -1 tail)
    message(FATAL_ERROR "${shown} failed (${status}); the end of its output, all of it in ${LOG}:\n${tail}")
  endif()
endfunction()

file(WRITE ${LOG} "")
string(TIMESTAMP start %s)
run_velix(params.txt)
run_velix(run --expr matrix/expression.tsv --samples matrix/samples.tsv
          --effect treatment=drugA,drugB,control --effect batch --force)
string(TIMESTAMP end %s)
math(EXPR seconds "${end} - ${start}")
file(STRINGS ${LOG} warnings REGEX "^velix: warning: ")
list(LENGTH warnings warning_count)
message("The examples ran in ${seconds} s with ${warning_count} warnings: "
        "their screen output is in ${LOG}, their results beside it")
