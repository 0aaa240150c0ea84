# Installs a build into a fresh prefix, checks that every public header is
# there, builds examples/consumer against it with find_package(strdump)
# (found twice, as two parts of one build may), with pkg-config, and against
# the build tree's own package, runs each on the sample and compares its
# output with tests/data/sample.bin.records.txt and tests/data/sample.bin.txt.
# Then each public header, compiled as C++17, must fail with one clear error.
#   cmake -DBUILD_DIR=build/test -DSOURCE_DIR=. -DWORK_DIR=/tmp/x
#         [-DCXX_COMPILER=g++] -P tools/check_installed_package.cmake
include("${CMAKE_CURRENT_LIST_DIR}/consumer_checks.cmake")
require_variables(BUILD_DIR SOURCE_DIR WORK_DIR)

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
set(public_headers strdump/strdump.h strdump/version.h strdump/records.h strdump/buffer.h strdump/listing.h
  strdump/check.h strdump/text.h strdump/export.h strdump/translate.h strdump/pseudo.h strdump/fit.h strdump/lint.h
  strdump/detail/container_view.h)
foreach(header ${public_headers})
  set(installed include/${header})
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

set(compiler)
if(CXX_COMPILER)
  set(compiler "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()

# A parent that finds the package, then takes in the consumer, which finds it again.
file(WRITE "${WORK_DIR}/twice/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(twice LANGUAGES CXX)
find_package(strdump 1 REQUIRED)
find_package(strdump 1 REQUIRED)
add_subdirectory(\"${SOURCE_DIR}/examples/consumer\" consumer)
")
run("${CMAKE_COMMAND}" -S "${WORK_DIR}/twice" -B "${WORK_DIR}/twice/build"
    "-DCMAKE_PREFIX_PATH=${prefix}" ${compiler})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/twice/build")
expect_lists_the_sample("${WORK_DIR}/twice/build/consumer/list_records" "with find_package")
expect_writes_the_listing("${WORK_DIR}/twice/build/consumer/write_listing" "with find_package")

# The build tree's package, nothing installed.
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/consumer" -B "${WORK_DIR}/from_build_tree"
    "-Dstrdump_DIR=${BUILD_DIR}" ${compiler})
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/from_build_tree")
expect_lists_the_sample("${WORK_DIR}/from_build_tree/list_records" "against the build tree")
expect_writes_the_listing("${WORK_DIR}/from_build_tree/write_listing" "against the build tree")

# pkg-config, where it is installed.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  file(GLOB_RECURSE pc_files "${prefix}/*/strdump.pc")
  list(LENGTH pc_files found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "strdump.pc installed ${found} times: ${pc_files}")
  endif()
  get_filename_component(pc_dir "${pc_files}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs strdump
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs strdump: ${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(cxx "${CXX_COMPILER}")
  if(NOT cxx)
    set(cxx c++)
  endif()
  run("${cxx}" -std=c++20 "${SOURCE_DIR}/examples/consumer/list_records.cpp" ${flags}
      -o "${WORK_DIR}/list_records_pc")
  expect_lists_the_sample("${WORK_DIR}/list_records_pc" "with pkg-config")
  run("${cxx}" -std=c++20 "${SOURCE_DIR}/examples/consumer/write_listing.cpp" ${flags}
      -o "${WORK_DIR}/write_listing_pc")
  expect_writes_the_listing("${WORK_DIR}/write_listing_pc" "with pkg-config")
  set(cxx17_flags ${flags})
else()
  message(STATUS "pkg-config is not installed: strdump.pc is not checked")
  set(cxx17_flags "-I${prefix}/include")
endif()

# Below C++20, each public header stops at one clear error (a compiler that
# takes GCC's options).
set(cxx "${CXX_COMPILER}")
if(NOT cxx)
  set(cxx c++)
endif()
if(NOT cxx MATCHES "cl(\\.exe)?$")
  expect_one_error_below_cxx20("${cxx}" "${cxx17_flags}" ${public_headers})
endif()
message(STATUS "the installed package and the build tree's build and link examples/consumer, which lists the sample")
