# Cross-builds for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(mingw_triple i686-w64-mingw32)
# The win32 thread model: the program makes its one thread with CreateThread and needs no
# winpthreads.
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-win32)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-win32)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 for float and double: the x87 unit would compute with other precision and the player
# would not give the same samples as the 64-bit build. The GL headers pull in windows.h;
# without NOMINMAX its min and max macros break std::min and std::max.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -DNOMINMAX -DWIN32_LEAN_AND_MEAN")
# One file that needs only the system's DLLs: the C++ and GCC runtimes linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
