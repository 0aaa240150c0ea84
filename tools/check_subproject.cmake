# Builds tests/subproject, a parent that takes strdump in with
# add_subdirectory, runs its list_records on the sample, and installs the
# parent to see that strdump installs nothing of its own there.
#   cmake -DSOURCE_DIR=. -DWORK_DIR=/tmp/x [-DCXX_COMPILER=g++]
#         [-DGENERATOR=Ninja] -P tools/check_subproject.cmake
include("${CMAKE_CURRENT_LIST_DIR}/consumer_checks.cmake")
require_variables(SOURCE_DIR WORK_DIR)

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

expect_lists_the_sample("${WORK_DIR}/build/list_records" "as a subproject")

run("${CMAKE_COMMAND}" --install "${WORK_DIR}/build" --prefix "${WORK_DIR}/prefix")
file(GLOB_RECURSE installed RELATIVE "${WORK_DIR}/prefix" "${WORK_DIR}/prefix/*")
if(NOT installed MATCHES "^bin/list_records(\\.exe)?$")
  message(FATAL_ERROR "the parent's install holds more than its own program: ${installed}")
endif()
message(STATUS "a parent builds the library alone with add_subdirectory, and installs nothing of it")
