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

# Runs a built write_listing on the sample and stops unless the listing it
# writes is tests/data/sample.bin.txt, byte for byte.
function(expect_writes_the_listing program how)
  set(listing "${WORK_DIR}/write_listing_${how}.txt")
  string(REPLACE " " "_" listing "${listing}")
  execute_process(COMMAND "${program}" "${SOURCE_DIR}/examples/sample.bin" "${listing}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "write_listing built ${how}, on the sample: status ${status}\nstderr: ${err}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${listing}" "${SOURCE_DIR}/tests/data/sample.bin.txt"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "write_listing built ${how}: ${listing} is not tests/data/sample.bin.txt")
  endif()
endfunction()

# Compiles a file that includes each public header in `headers` with
# `compiler` at -std=c++17 (and `flags`), and stops unless it fails with
# exactly one diagnostic that is an error (a line with "error:"), the one
# that asks for C++20.
function(expect_one_error_below_cxx20 compiler flags)
  set(headers ${ARGN})
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER "${header}" name)
    set(source "${WORK_DIR}/cxx17_${name}.cpp")
    file(WRITE "${source}" "#include <${header}>\nint main() { return 0; }\n")
    execute_process(COMMAND "${compiler}" -std=c++17 -fsyntax-only ${flags} "${source}"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(output "${out}${err}")
    string(REGEX MATCHALL "[^\n]*error:[^\n]*" errors "${output}")
    list(LENGTH errors count)
    if(status EQUAL 0 OR NOT count EQUAL 1 OR NOT output MATCHES "C\\+\\+20")
      message(FATAL_ERROR "<${header}> at -std=c++17: status ${status}, ${count} error lines, not one about C++20:\n${output}")
    endif()
  endforeach()
endfunction()
