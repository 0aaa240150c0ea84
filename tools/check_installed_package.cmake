# Installs a build into a fresh prefix, builds examples/consumer against it
# with find_package(strdump), runs it on the sample and compares its output
# with tests/data/sample.bin.records.txt.
#   cmake -DBUILD_DIR=build/test -DSOURCE_DIR=. -DWORK_DIR=/tmp/x
#         [-DCXX_COMPILER=g++] -P tools/check_installed_package.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR)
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
set(prefix "${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(installed include/strdump/strdump.h include/strdump/text.h)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

set(compiler)
if(CXX_COMPILER)
  set(compiler "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/consumer" -B "${WORK_DIR}/consumer"
    "-DCMAKE_PREFIX_PATH=${prefix}" ${compiler})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")

execute_process(COMMAND "${WORK_DIR}/consumer/list_records" "${SOURCE_DIR}/examples/sample.bin"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${SOURCE_DIR}/tests/data/sample.bin.records.txt" expected)
if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL expected)
  message(FATAL_ERROR "list_records on the sample: status ${status}\nstderr: ${err}\nstdout:\n${out}\nexpected:\n${expected}")
endif()
message(STATUS "the installed package builds and links examples/consumer, which lists the sample")
