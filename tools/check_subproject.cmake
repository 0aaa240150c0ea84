# Builds tests/subproject, a parent that takes strdump in with
# add_subdirectory, runs its list_records on the sample, and installs the
# parent to see that strdump installs nothing of its own there.
#   cmake -DSOURCE_DIR=. -DWORK_DIR=/tmp/x [-DCXX_COMPILER=g++]
#         [-DGENERATOR=Ninja] -P tools/check_subproject.cmake
foreach(var SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(options)
if(CXX_COMPILER)
  list(APPEND options "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(GENERATOR)
  list(APPEND options -G "${GENERATOR}")
endif()
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/subproject" -B "${WORK_DIR}/build"
    "-DSTRDUMP_SOURCE=${SOURCE_DIR}" ${options})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build" --parallel 2)

execute_process(COMMAND "${WORK_DIR}/build/list_records" "${SOURCE_DIR}/examples/sample.bin"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${SOURCE_DIR}/tests/data/sample.bin.records.txt" expected)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL expected)
  message(FATAL_ERROR "list_records on the sample: status ${status}\nstderr: ${err}\nstdout:\n${out}\nexpected:\n${expected}")
endif()

run("${CMAKE_COMMAND}" --install "${WORK_DIR}/build" --prefix "${WORK_DIR}/prefix")
file(GLOB_RECURSE installed RELATIVE "${WORK_DIR}/prefix" "${WORK_DIR}/prefix/*")
if(NOT installed MATCHES "^bin/list_records(\\.exe)?$")
  message(FATAL_ERROR "the parent's install holds more than its own program: ${installed}")
endif()
message(STATUS "a parent builds the library alone with add_subdirectory, and installs nothing of it")
