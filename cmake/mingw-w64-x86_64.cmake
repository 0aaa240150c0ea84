# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, its posix thread
# model (g++-mingw-w64-x86-64-posix): std::thread, std::mutex and
# std::condition_variable, which the win32 model's runtime lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STRDUMP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STRDUMP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STRDUMP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${STRDUMP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${STRDUMP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that runs on its own: libstdc++, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
