# The Windows download: `cpack --preset windows` (or the windows workflow)
# makes strdump-VERSION-win64.zip holding strdump.exe, README.md, LICENSE and
# strdump.txt, the man page as plain text; tools/check_zip.sh checks it.
# strdump.exe and strdump.txt come from strdump_install_tool.
install(FILES README.md LICENSE DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME strdump)
set(CPACK_PACKAGE_VENDOR "the strdump authors")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
