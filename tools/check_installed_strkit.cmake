# Installs a build's library into a fresh prefix, builds strkit/ as a project
# of its own against it (find_package(strdump)), and runs that strkit on the
# sample: its dump must be the committed listing, and its list, export and
# check the same bytes as the build's own strkit gives. strkit stands on the
# library's public API alone.
#   cmake -DBUILD_DIR=build/test -DSOURCE_DIR=. -DWORK_DIR=/tmp/x -DSTRKIT=build/test/strkit/strkit
#         [-DCXX_COMPILER=g++] -P tools/check_installed_strkit.cmake
include("${CMAKE_CURRENT_LIST_DIR}/consumer_checks.cmake")
require_variables(BUILD_DIR SOURCE_DIR WORK_DIR STRKIT)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(compiler)
if(CXX_COMPILER)
  set(compiler "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/strkit" -B "${WORK_DIR}/build"
    "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release ${compiler})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/build" --parallel 2)
set(standalone "${WORK_DIR}/build/strkit")
if(NOT EXISTS "${standalone}")
  message(FATAL_ERROR "strkit built on its own is not at ${standalone}")
endif()

# Runs `strkit ARGS...` in `dir` and sets `out` to what it printed, its
# status and standard error included.
function(strkit_run program dir out)
  execute_process(COMMAND "${program}" ${ARGN} WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(${out} "status ${status}\nstdout:\n${stdout}\nstderr:\n${stderr}" PARENT_SCOPE)
endfunction()

# Each strkit in a folder of its own, on a copy of the sample.
foreach(which standalone own)
  set(dir "${WORK_DIR}/run_${which}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY "${SOURCE_DIR}/examples/sample.bin" DESTINATION "${dir}")
endforeach()

set(ENV{SOURCE_DATE_EPOCH} 1700000000)
strkit_run("${standalone}" "${WORK_DIR}/run_standalone" dumped dump sample.bin)
file(SHA256 "${WORK_DIR}/run_standalone/sample.bin.txt" got)
file(SHA256 "${SOURCE_DIR}/tests/data/sample.bin.txt" expected)
if(NOT dumped STREQUAL "status 0\nstdout:\n\nstderr:\n" OR NOT got STREQUAL expected)
  message(FATAL_ERROR "strkit built on its own: its dump of the sample is not tests/data/sample.bin.txt\n${dumped}")
endif()

foreach(command "list;sample.bin" "list;--format;jsonl;sample.bin" "export;--format;po;-o;po;sample.bin"
                "export;--format;csv;-o;csv;sample.bin" "check;sample.bin")
  strkit_run("${standalone}" "${WORK_DIR}/run_standalone" got ${command})
  strkit_run("${STRKIT}" "${WORK_DIR}/run_own" expected ${command})
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "strkit ${command}: built on its own it gives\n${got}\nwhere the build's strkit gives\n${expected}")
  endif()
endforeach()
foreach(written po/sample.bin.po csv/sample.bin.csv)
  file(SHA256 "${WORK_DIR}/run_standalone/${written}" got)
  file(SHA256 "${WORK_DIR}/run_own/${written}" expected)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${written}: strkit built on its own writes other bytes than the build's strkit")
  endif()
endforeach()
message(STATUS "strkit builds on its own against the installed library and does what the build's strkit does on the sample")
