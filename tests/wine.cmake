# The end-to-end tests once more, against strdump.exe under Wine: set
# STRDUMP_WINE_EXE to the Windows build's strdump.exe (the wine preset does).
# Both tests carry the label "wine".

# The 64-bit loader itself where Debian keeps it: its "wine" wrapper asks for
# the 32-bit half on standard error, which the tests read.
find_program(STRDUMP_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
find_program(STRDUMP_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)

set(wine_dir "${CMAKE_CURRENT_BINARY_DIR}/wine")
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
  LABELS wine
  TIMEOUT 300)

# One run of the end-to-end suites; cases that rely on the POSIX build skip
# themselves when STRDUMP_TOOL is set.
add_test(NAME wine.end_to_end
  COMMAND strdump_tests "--gtest_filter=Cli.*:WindowsCli.*")
set_tests_properties(wine.end_to_end PROPERTIES
  ENVIRONMENT "${wine_environment}"
  FIXTURES_REQUIRED wine
  LABELS wine
  TIMEOUT 600)
