# What the checks of a consumer's build share (check_subproject.cmake and
# check_installed_package.cmake include it).

# Stops unless every named variable is set.
function(require_variables)
  foreach(var ${ARGN})
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "${var} is not set")
    endif()
  endforeach()
endfunction()

# Runs a command and stops, with its output, when it fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

# Runs a built list_records on the sample and stops unless it prints
# tests/data/sample.bin.records.txt, and nothing on standard error.
function(expect_lists_the_sample program how)
  file(READ "${SOURCE_DIR}/tests/data/sample.bin.records.txt" expected)
  execute_process(COMMAND "${program}" "${SOURCE_DIR}/examples/sample.bin"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL expected)
    message(FATAL_ERROR "list_records built ${how}, on the sample: status ${status}\nstderr: ${err}\nstdout:\n${out}\nexpected:\n${expected}")
  endif()
endfunction()
