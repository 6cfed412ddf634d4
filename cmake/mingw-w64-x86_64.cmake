# Cross build for 64-bit Windows with MinGW-w64 (the "posix" thread model, as Debian's
# g++-mingw-w64-x86-64-posix ships it). The program is linked statically, so kestrane.exe needs
# nothing but Windows itself. Tests run under wine when it is installed.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRANE_MINGW_TRIPLE x86_64-w64-mingw32)

find_program(KESTRANE_MINGW_CXX
  NAMES ${KESTRANE_MINGW_TRIPLE}-g++-posix ${KESTRANE_MINGW_TRIPLE}-g++ REQUIRED)
find_program(KESTRANE_MINGW_CC
  NAMES ${KESTRANE_MINGW_TRIPLE}-gcc-posix ${KESTRANE_MINGW_TRIPLE}-gcc)
find_program(KESTRANE_MINGW_RC NAMES ${KESTRANE_MINGW_TRIPLE}-windres)

set(CMAKE_CXX_COMPILER ${KESTRANE_MINGW_CXX})
if(KESTRANE_MINGW_CC)
  set(CMAKE_C_COMPILER ${KESTRANE_MINGW_CC})
endif()
if(KESTRANE_MINGW_RC)
  set(CMAKE_RC_COMPILER ${KESTRANE_MINGW_RC})
endif()

# Headers and libraries come from the cross environment only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLL beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest, and the test discovery of GoogleTest, start the Windows programs through wine.
find_program(KESTRANE_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine)
if(KESTRANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRANE_WINE})
endif()

# Listing the tests of a program under wine is slow to start; list them when the tests run,
# not after every link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
