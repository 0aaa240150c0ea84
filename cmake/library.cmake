# The library strdump::strdump: the core the tool is built on, installed with
# its public header, its static archive and a CMake package, so that
#   find_package(strdump) + target_link_libraries(app strdump::strdump)
# works from the install prefix.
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

# The component `development`: `cmake --install` installs it with the tool;
# the Debian package, which holds the tool alone, leaves it out.
install(TARGETS strdump_core EXPORT strdumpTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/strdump/strdump.h include/strdump/text.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/strdump
  COMPONENT development)
install(EXPORT strdumpTargets NAMESPACE strdump:: DESTINATION ${STRDUMP_CMAKE_DIR}
  COMPONENT development)

configure_package_config_file(cmake/strdumpConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/strdumpConfig.cmake
  INSTALL_DESTINATION ${STRDUMP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/strdumpConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/strdumpConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/strdumpConfigVersion.cmake
  DESTINATION ${STRDUMP_CMAKE_DIR}
  COMPONENT development)
# The package's install: this build, the tool's component alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
