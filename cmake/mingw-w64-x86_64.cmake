# Cross-compiles native 64-bit Windows programs with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64), linked statically so that they need no DLL beyond
# Windows' own. Tests run through wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ROLLSHEAR_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which GCC's win32
# model lacks before GCC 13. winpthreads is linked in statically.
set(CMAKE_C_COMPILER ${ROLLSHEAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ROLLSHEAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ROLLSHEAR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ROLLSHEAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest and test discovery run the .exe files through wine.
find_program(ROLLSHEAR_WINE NAMES wine wine64)
if(ROLLSHEAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ROLLSHEAR_WINE})
endif()
