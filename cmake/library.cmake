# The library strdump::strdump: the core the tool is built on, installed with
# its public header, its static archive, a CMake package and a pkg-config
# file, so that
#   find_package(strdump) + target_link_libraries(app strdump::strdump)
# works from the install prefix, and from the build tree with strdump_DIR.
include(CMakePackageConfigHelpers)

# Position-independent for the Python module; a static archive is never
# interposed, so let the compiler inline across its functions as it would
# without -fPIC.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(strdump_core PRIVATE -fno-semantic-interposition)
endif()

# Consumers compile the header as C++20 too.
target_compile_features(strdump_core PUBLIC cxx_std_20)

set(STRDUMP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/strdump)

configure_package_config_file(cmake/strdumpConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/strdumpConfig.cmake
  INSTALL_DESTINATION ${STRDUMP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/strdumpConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

# The build tree as a package too: a parent that sets strdump_DIR to this
# build directory uses the library without installing it.
export(TARGETS strdump_core NAMESPACE strdump:: FILE ${CMAKE_CURRENT_BINARY_DIR}/strdumpTargets.cmake)

if(STRDUMP_INSTALL)
  # The component `development`: `cmake --install` installs it with the tool;
  # the Debian package, which holds the tool alone, leaves it out.
  install(TARGETS strdump_core EXPORT strdumpTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY include/strdump ${PROJECT_BINARY_DIR}/include/strdump
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")
  install(EXPORT strdumpTargets NAMESPACE strdump:: DESTINATION ${STRDUMP_CMAKE_DIR}
    COMPONENT development)
  install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/strdumpConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/strdumpConfigVersion.cmake
    DESTINATION ${STRDUMP_CMAKE_DIR}
    COMPONENT development)

  # strdump.pc for pkg-config, its paths relative to where it is installed,
  # so that `cmake --install --prefix` anywhere gives a working file.
  set(STRDUMP_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH STRDUMP_PC_TO_PREFIX "/${STRDUMP_PC_DIR}" "/")
  string(REGEX REPLACE "/$" "" STRDUMP_PC_TO_PREFIX "${STRDUMP_PC_TO_PREFIX}")
  set(STRDUMP_PC_THREADS "")
  if(NOT WIN32)
    set(STRDUMP_PC_THREADS "-pthread")
  endif()
  configure_file(cmake/strdump.pc.in ${CMAKE_CURRENT_BINARY_DIR}/strdump.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/strdump.pc DESTINATION ${STRDUMP_PC_DIR}
    COMPONENT development)
endif()

# The package's install: this build, the tool's component alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
