# The README's C++ examples, compiled against the library's public headers
# and run, so that they cannot go out of date: each ```cpp block at the
# start of a line becomes a function, its leading #include lines go to the
# top of the file, and readme_snippets runs each in turn on the sample,
# copied to msg.bin, failing when one returns non-zero. Made at configure
# time; a change to README.md configures again.
#
# Read with FIND and SUBSTRING alone: as a CMake list, every ';' of the C++
# would split a line.
function(strdump_readme_snippets readme out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${readme}")
  file(READ "${readme}" all)
  set(open "\n```cpp\n")
  set(close "\n```\n")
  string(LENGTH "${open}" open_size)
  set(includes "")
  set(functions "")
  set(calls "")
  set(count 0)
  set(pos 0)
  while(TRUE)
    string(SUBSTRING "${all}" ${pos} -1 rest)
    string(FIND "${rest}" "${open}" found)
    if(found EQUAL -1)
      break()
    endif()
    math(EXPR body_start "${pos} + ${found} + ${open_size}")
    # The line of the block's first statement in the README: the lines
    # before its opening fence, the fence's, then its own.
    string(SUBSTRING "${all}" 0 ${body_start} before)
    string(REGEX REPLACE "[^\n]" "" newlines "${before}")
    string(LENGTH "${newlines}" line)
    math(EXPR line "${line} + 1")
    string(SUBSTRING "${all}" ${body_start} -1 rest)
    string(FIND "${rest}" "${close}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${readme}: the ```cpp block of line ${line} does not end")
    endif()
    math(EXPR end_with_newline "${end} + 1")
    string(SUBSTRING "${rest}" 0 ${end_with_newline} block)
    # The next search starts at the closing fence's last line feed.
    math(EXPR pos "${body_start} + ${end} + 4")
    # Its leading #include lines, then its statements.
    set(head "")
    while(block MATCHES "^#include [^\n]*\n")
      string(FIND "${block}" "\n" eol)
      math(EXPR eol "${eol} + 1")
      string(SUBSTRING "${block}" 0 ${eol} include_line)
      string(SUBSTRING "${block}" ${eol} -1 block)
      string(APPEND head "${include_line}")
      math(EXPR line "${line} + 1")
    endwhile()
    string(APPEND includes "${head}")
    math(EXPR count "${count} + 1")
    string(APPEND functions "// README.md, line ${line}\nint snippet_${count}() {\n#line ${line} \"README.md\"\n${block}  return 0;\n}\n\n")
    string(APPEND calls "  if (const int status = snippet_${count}(); status != 0) {\n"
      "    std::fprintf(stderr, \"README.md:${line}: the example returned %d\\n\", status);\n"
      "    failures = 1;\n  }\n")
  endwhile()
  if(count EQUAL 0)
    message(FATAL_ERROR "${readme}: no ```cpp block found")
  endif()
  file(WRITE "${out}.new"
    "// Made from README.md by tests/readme_snippets.cmake; do not edit.\n"
    "${includes}\n${functions}"
    "#include <cstdio>\n\nint main() {\n  int failures = 0;\n${calls}"
    "  if (failures == 0) std::printf(\"${count} README examples ran\\n\");\n  return failures;\n}\n")
  # Rewritten only when it changes, so that configuring again rebuilds nothing.
  file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.new")
endfunction()

# The test's run: cmake -DEXE=... -DSAMPLE=... -DDIR=... -P readme_snippets.cmake
# runs EXE in DIR, a fresh folder holding SAMPLE as msg.bin.
if(CMAKE_SCRIPT_MODE_FILE AND EXE)
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  file(COPY_FILE "${SAMPLE}" "${DIR}/msg.bin")
  execute_process(COMMAND "${EXE}" WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the README's C++ examples: ${status}")
  endif()
endif()
