# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GLINTWORK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GLINTWORK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLINTWORK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${GLINTWORK_MINGW_PREFIX}-windres)

# Headers and libraries come from the MinGW tree only, never from the build machine's /usr;
# programs (the compiler's helpers) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GLINTWORK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
