# The instrumented command's runs whose counts the release build compiles
# with: the html5lib tree-construction inputs, the fuzzing seeds with the
# example selection, and the converter's case files (read as HTML), with the
# default options. The seeds and case files are conversions more than parser
# edge cases and count three times. Code no run reaches is compiled as
# without a profile (-fprofile-partial-training): training --google-doc as
# well left Google Docs exports no faster and the default path 1 % slower.
# (The host program leaves by _Exit, which writes no counts: its own file
# compiles without them.) Run as
#   cmake -DBUILD=<instrumented build> -DCOUNTS=<folder> -DSOURCE=<tree> -P ProfileTraining.cmake
file(REMOVE_RECURSE ${COUNTS} ${BUILD}/training)
file(GLOB html5lib ${SOURCE}/tests/html5lib/tree-construction/*.dat)
file(GLOB seeds ${SOURCE}/fuzz/seeds/*.html)
file(GLOB cases ${SOURCE}/tests/cases/*.txt)
list(APPEND seeds ${SOURCE}/examples/selection.html)
set(run 0)
foreach(inputs html5lib seeds seeds seeds cases cases cases)
  math(EXPR run "${run} + 1")
  execute_process(COMMAND ${BUILD}/cli/morvane -j 1 --output-dir ${BUILD}/training/${run} ${${inputs}}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the instrumented morvane failed (${status}): ${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BUILD}/training)
