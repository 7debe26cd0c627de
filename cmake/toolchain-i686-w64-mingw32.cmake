# Cross-building the 32-bit Windows DLL, host and tests with Debian's mingw-w64 (posix thread
# model, so the C++ runtime's threads work), running the tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(RDFTICKER_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RDFTICKER_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RDFTICKER_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RDFTICKER_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RDFTICKER_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links its runtimes in, so nothing but system DLLs has to travel with it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
