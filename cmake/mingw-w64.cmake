# Cross-compiles the tool for 64-bit Windows with the MinGW-w64 compilers that use POSIX threads
# (std::thread and std::mutex need them), on a Linux build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESTO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTO_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KESTO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C runtime's own printf family knows neither %zu nor %lld everywhere and formats numbers its
# own way: MinGW's C99 one gives the bytes the tool prints elsewhere.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
