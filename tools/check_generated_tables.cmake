# Checks that the committed src/text/generated/code_page_tables.cpp is what
# tools/gen_code_page_tables.py makes from the Windows best-fit tables now.
#
# cmake -DPYTHON=python3 -DGENERATOR=tools/gen_code_page_tables.py
#       -DCODEPAGES_DIR=../shared/codepages -DCOMMITTED=src/text/generated/code_page_tables.cpp
#       -DOUTPUT=<build folder>/code_page_tables.cpp -P tools/check_generated_tables.cmake
#
# Without CODEPAGES_DIR there is nothing to compare with: the script prints a
# line starting "SKIPPED:", which the CTest registration (tests/CMakeLists.txt)
# turns into a skipped test through SKIP_REGULAR_EXPRESSION.
cmake_minimum_required(VERSION 3.25)

foreach(var PYTHON GENERATOR CODEPAGES_DIR COMMITTED OUTPUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_generated_tables.cmake: -D${var}=... is required")
  endif()
endforeach()

if(NOT IS_DIRECTORY "${CODEPAGES_DIR}")
  message("SKIPPED: ${CODEPAGES_DIR} is absent; the generated code page tables are not checked")
  return()
endif()

file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND "${PYTHON}" "${GENERATOR}" "${CODEPAGES_DIR}" "${OUTPUT}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "the generator failed (${result}):\n${output}")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E compare_files --ignore-eol "${OUTPUT}" "${COMMITTED}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR
    "${COMMITTED} is stale: it differs from the generator's output ${OUTPUT}.\n"
    "Regenerate it: ${GENERATOR} ${CODEPAGES_DIR} ${COMMITTED}")
endif()
message("${COMMITTED} matches the generator's output")
