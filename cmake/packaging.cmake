# Installation and the Debian package: the tool in bin/, its man page in
# share/man/man1. `cpack --preset deb` (or the deb workflow) makes
# strdump_VERSION_ARCH.deb; tools/check_deb.sh checks it.
include(GNUInstallDirs)
install(FILES man/strdump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strdump)
set(CPACK_PACKAGE_VENDOR "strdump developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the strings of a string-table container")
set(CPACK_PACKAGE_DESCRIPTION
  "strdump reads a string-table container, decodes its code page 932 strings\nand writes a UTF-16LE listing of them beside it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "strdump developers <strdump@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends (libc6, libstdc++6, libgcc-s1) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
