# The Debian package: the tools in bin/ and their man pages in share/man/man1
# (strdump_install_tool), the copyright and changelog in share/doc/strdump.
# `cpack --preset deb` (or the deb workflow) makes strdump_VERSION_ARCH.deb;
# tools/check_deb.sh checks it, with lintian when that is installed.
include(GNUInstallDirs)

# Debian wants the changelog compressed as the man pages are
# (strdump_install_tool): no name or time stamp in the gzip header, so that
# a rebuild gives the same bytes.
find_program(STRDUMP_GZIP gzip REQUIRED)
configure_file(packaging/changelog changelog COPYONLY)
execute_process(COMMAND "${STRDUMP_GZIP}" -9 -n -f -k "${CMAKE_CURRENT_BINARY_DIR}/changelog"
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/strdump)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strdump)
set(CPACK_PACKAGE_VENDOR "the strdump authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the strings of a string-table container")
set(CPACK_PACKAGE_DESCRIPTION
  "strdump reads a string-table container, decodes its code page 932 strings\nand writes a UTF-16LE listing of them beside it. strkit lists, exports\n(PO, JSON Lines, CSV, .xlsx) and checks the strings of many containers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "strdump developers <maintainers@strdump.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://strdump.org/")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends (libc6 and zlib1g when libstdc++ is linked in) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
