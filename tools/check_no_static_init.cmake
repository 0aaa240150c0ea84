# Fails when one of the given object files or static libraries has code that
# runs before main: a dynamic initializer puts a function pointer into
# .init_array (or .ctors), and GCC and clang name the function
# _GLOBAL__sub_I_<first symbol or file>. Only our own objects are given, so the
# C++ runtime's initializers, linked in statically or not, do not count.
#
# cmake -DNM=nm -DOBJDUMP=objdump -P tools/check_no_static_init.cmake FILE...
cmake_minimum_required(VERSION 3.25)

foreach(var NM OBJDUMP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_no_static_init.cmake: -D${var}=... is required")
  endif()
endforeach()

# The arguments after the script's name.
set(files "")
set(first -1)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(k RANGE 1 ${last})
  if(first EQUAL -1 AND CMAKE_ARGV${k} STREQUAL "-P")
    math(EXPR first "${k} + 2")
  elseif(NOT first EQUAL -1 AND k GREATER_EQUAL first)
    list(APPEND files "${CMAKE_ARGV${k}}")
  endif()
endforeach()
if(NOT files)
  message(FATAL_ERROR "check_no_static_init.cmake: no object files given")
endif()

set(found "")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} does not exist")
  endif()
  execute_process(COMMAND "${OBJDUMP}" -h "${file}"
    RESULT_VARIABLE result OUTPUT_VARIABLE sections ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${file} failed: ${error}")
  endif()
  # An archive lists each member as "NAME:     file format ...", then its sections.
  set(member "${file}")
  string(REPLACE "\n" ";" lines "${sections}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.+):[ \t]+file format")
      set(member "${CMAKE_MATCH_1}")
    elseif(line MATCHES "[ \t](\\.init_array|\\.ctors)[ \t.]")
      list(APPEND found "${member}: section ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  execute_process(COMMAND "${NM}" -A "${file}"
    RESULT_VARIABLE result OUTPUT_VARIABLE symbols ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} -A ${file} failed: ${error}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(.*):[0-9a-fA-F ]+ [tT] (_GLOBAL__sub_I_.*)$")
      list(APPEND found "${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}")
    endif()
  endforeach()
endforeach()

if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "code runs before main, from a dynamic initializer:\n  ${found}")
endif()
list(LENGTH files count)
message("no dynamic initializer in the ${count} files checked")
