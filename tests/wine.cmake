# The end-to-end tests once more, against strdump.exe under Wine: the .exe
# that users download, taken from the zip strdump-VERSION-win64.zip in
# STRDUMP_WINE_ZIP_DIR (the wine preset names the windows preset's build), or
# else STRDUMP_WINE_EXE as it is. All tests here carry the label "wine".

# The 64-bit loader itself where Debian keeps it: its "wine" wrapper asks for
# the 32-bit half on standard error, which the tests read.
find_program(STRDUMP_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
find_program(STRDUMP_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)

set(wine_dir "${CMAKE_CURRENT_BINARY_DIR}/wine")
if(STRDUMP_WINE_ZIP_DIR)
  set(wine_zip "${STRDUMP_WINE_ZIP_DIR}/strdump-${PROJECT_VERSION}-win64.zip")
  set(STRDUMP_WINE_EXE "${wine_dir}/zip/strdump-${PROJECT_VERSION}-win64/strdump.exe")
  file(MAKE_DIRECTORY "${wine_dir}/zip")
  # Unpacked afresh for every run, so the tests never see an older build.
  add_test(NAME wine.unzip
    COMMAND "${CMAKE_COMMAND}" -E tar xf "${wine_zip}"
    WORKING_DIRECTORY "${wine_dir}/zip")
  set_tests_properties(wine.unzip PROPERTIES
    FIXTURES_SETUP wine_exe
    LABELS wine)
endif()

set(wine_environment
  "STRDUMP_TOOL=${STRDUMP_WINE} ${STRDUMP_WINE_EXE}"
  "WINEPREFIX=${wine_dir}/prefix"
  "WINEDEBUG=-all"
  # No prompts to install .NET or HTML support when the prefix is made.
  "WINEDLLOVERRIDES=mscoree,mshtml="
  "STRDUMP_WINE_LOCPATH=${wine_dir}/locales"
)

# Makes the prefix before the first test, so its messages land in no test's
# standard error, and a zh_CN.UTF-8 locale for the code page 936 cases.
add_test(NAME wine.setup
  COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/wine_setup.sh"
    "${STRDUMP_WINE}" "${STRDUMP_WINESERVER}" "${STRDUMP_WINE_EXE}")
set_tests_properties(wine.setup PROPERTIES
  ENVIRONMENT "${wine_environment}"
  FIXTURES_SETUP wine
  FIXTURES_REQUIRED wine_exe
  LABELS wine
  TIMEOUT 300)
# Stops the server that wine.setup started.
add_test(NAME wine.cleanup
  COMMAND sh -c "'${STRDUMP_WINESERVER}' -k 2>/dev/null || true")
set_tests_properties(wine.cleanup PROPERTIES
  ENVIRONMENT "${wine_environment}"
  FIXTURES_CLEANUP wine
  LABELS wine)

# One run of the end-to-end suites; cases that rely on the POSIX build skip
# themselves when STRDUMP_TOOL is set.
add_test(NAME wine.end_to_end
  COMMAND strdump_tests "--gtest_filter=Cli.*:WindowsCli.*")
set_tests_properties(wine.end_to_end PROPERTIES
  ENVIRONMENT "${wine_environment}"
  FIXTURES_REQUIRED wine
  LABELS wine
  TIMEOUT 600)

# strkit.exe from the same folder: its end-to-end tests, its output on the
# sample compared with the native build's byte for byte, and strkit.exe on a
# console: Wine's own, on a pseudo-terminal, which needs no display.
if(TARGET strkit)
  get_filename_component(strkit_wine_dir "${STRDUMP_WINE_EXE}" DIRECTORY)
  set(strkit_wine_environment ${wine_environment}
    "STRKIT_TOOL=${STRDUMP_WINE} ${strkit_wine_dir}/strkit.exe")
  # A small Windows program that reads back what a console holds, for the
  # console tests; built here with MinGW-w64, which the Windows build needs
  # anyway. Without it those cases skip themselves.
  find_program(STRDUMP_MINGW_CXX x86_64-w64-mingw32-g++)
  if(STRDUMP_MINGW_CXX)
    set(console_screen "${CMAKE_CURRENT_BINARY_DIR}/console_screen.exe")
    add_custom_command(OUTPUT "${console_screen}"
      COMMAND "${STRDUMP_MINGW_CXX}" -std=c++20 -O1 -Wall -Wextra -Werror -municode -static
        -o "${console_screen}" "${CMAKE_CURRENT_SOURCE_DIR}/console_screen.cpp"
      DEPENDS console_screen.cpp
      VERBATIM)
    add_custom_target(console_screen ALL DEPENDS "${console_screen}")
    list(APPEND strkit_wine_environment "STRKIT_CONSOLE_SCREEN=${console_screen}")
    # The stand-in translation program that strkit.exe runs in pretranslate,
    # in a folder of its own: beside the native one of the same name, make
    # took it as built.
    set(mock_translator "${CMAKE_CURRENT_BINARY_DIR}/windows/mock_translator.exe")
    file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/windows")
    add_custom_command(OUTPUT "${mock_translator}"
      COMMAND "${STRDUMP_MINGW_CXX}" -std=c++20 -O1 -Wall -Wextra -Werror -static
        -o "${mock_translator}" "${CMAKE_CURRENT_SOURCE_DIR}/mock_translator.cpp"
      DEPENDS mock_translator.cpp
      VERBATIM)
    add_custom_target(mock_translator_exe ALL DEPENDS "${mock_translator}")
    list(APPEND strkit_wine_environment "STRKIT_MOCK_TRANSLATOR=${mock_translator}")
  endif()
  add_test(NAME wine.strkit
    COMMAND strdump_tests "--gtest_filter=Strkit.*:StrkitWine.*:StrkitFit.*:StrkitFolders.*:StrkitLint.*:StrkitLintFont.*:StrkitLintFolders.*:StrkitPseudo.*:StrkitXlsx.*:StrkitPretranslate.*")
  set_tests_properties(wine.strkit PROPERTIES
    ENVIRONMENT "${strkit_wine_environment}"
    FIXTURES_REQUIRED wine
    LABELS wine
    TIMEOUT 600)
endif()
