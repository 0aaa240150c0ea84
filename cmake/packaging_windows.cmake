# The Windows download: `cpack --preset windows` (or the windows workflow)
# makes strdump-VERSION-win64.zip holding strdump.exe and strkit.exe, and as
# text with CR LF line ends, which every Windows editor shows as lines:
# README.txt (packaging/README-windows.txt, written for Windows users),
# LICENSE.txt and the man pages, strdump.txt and strkit.txt.
# tools/check_zip.sh checks it. The .exe files and the pages come from
# strdump_install_tool.
include(${CMAKE_CURRENT_LIST_DIR}/install_tool.cmake)
configure_file(packaging/README-windows.txt "${CMAKE_CURRENT_BINARY_DIR}/README.txt" @ONLY NEWLINE_STYLE CRLF)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
strdump_crlf_copy("${PROJECT_SOURCE_DIR}/LICENSE" "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt")
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/README.txt" "${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt" DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME strdump)
set(CPACK_PACKAGE_VENDOR "the strdump authors")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
