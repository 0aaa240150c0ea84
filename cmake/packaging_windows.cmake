# The Windows download: `cpack --preset windows` (or the windows workflow)
# makes strdump-VERSION-win64.zip holding strdump.exe, README.md, LICENSE and
# strdump.txt, the man page as plain text; tools/check_zip.sh checks it.
install(TARGETS strdump RUNTIME DESTINATION .)

# Rendered here, as Windows has no man: plain ASCII, one page, no
# hyphenation, no overstriking.
find_program(STRDUMP_GROFF groff REQUIRED)
execute_process(
  COMMAND "${STRDUMP_GROFF}" -man -rcR=1 -rHY=0 -Tascii -P-c -P-b -P-u -ww "${CMAKE_CURRENT_BINARY_DIR}/strdump.1"
  OUTPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/strdump.txt"
  ERROR_VARIABLE groff_messages
  COMMAND_ERROR_IS_FATAL ANY)
if(groff_messages)
  message(FATAL_ERROR "groff on the man page: ${groff_messages}")
endif()
install(FILES README.md LICENSE "${CMAKE_CURRENT_BINARY_DIR}/strdump.txt" DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME strdump)
set(CPACK_PACKAGE_VENDOR "the strdump authors")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
