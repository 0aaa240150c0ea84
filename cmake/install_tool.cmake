# strdump_install_tool(TARGET MAN_PAGE): how each command of the project is
# installed with its man page (MAN_PAGE, its source; @PROJECT_VERSION@ and
# the like filled in).
#   Windows (the zip): TARGET's .exe and the page as plain text with CR LF
#     line ends, TARGET.txt, in the zip's folder, as Windows has no man.
#   Elsewhere (the Debian package): TARGET in bin/, stripped as Debian strips
#     it, and the page gzipped in share/man/man1.
include_guard(GLOBAL)
include(GNUInstallDirs)

# strdump_crlf_copy(FROM TO): the text file FROM written to TO with CR LF
# line ends (a line that already ends in CR LF keeps one CR), as Windows
# editors show lines. Written at configure time: a FROM of the source tree
# is a configure dependency of its caller's.
function(strdump_crlf_copy from to)
  file(READ "${from}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

function(strdump_install_tool target man_page)
  get_filename_component(page "${man_page}" NAME)
  set(built "${CMAKE_CURRENT_BINARY_DIR}/${page}")
  configure_file("${man_page}" "${built}" @ONLY)
  if(WIN32)
    install(TARGETS ${target} RUNTIME DESTINATION .)
    # Plain ASCII, one page, no hyphenation, no overstriking.
    find_program(STRDUMP_GROFF groff REQUIRED)
    execute_process(
      COMMAND "${STRDUMP_GROFF}" -man -rcR=1 -rHY=0 -Tascii -P-c -P-b -P-u -ww "${built}"
      OUTPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/${target}.lf.txt"
      ERROR_VARIABLE groff_messages
      COMMAND_ERROR_IS_FATAL ANY)
    if(groff_messages)
      message(FATAL_ERROR "groff on ${page}: ${groff_messages}")
    endif()
    strdump_crlf_copy("${CMAKE_CURRENT_BINARY_DIR}/${target}.lf.txt" "${CMAKE_CURRENT_BINARY_DIR}/${target}.txt")
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}.txt" DESTINATION .)
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Debian's strip leaves .comment and .note out too; plain `strip`, which
    # CPACK_STRIP_FILES runs, keeps them.
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
    # Compressed with no name or time stamp in the gzip header, so that a
    # rebuild gives the same bytes.
    find_program(STRDUMP_GZIP gzip REQUIRED)
    execute_process(COMMAND "${STRDUMP_GZIP}" -9 -n -f -k "${built}" COMMAND_ERROR_IS_FATAL ANY)
    install(FILES "${built}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
