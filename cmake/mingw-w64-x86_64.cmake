# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers.
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELKARO_PORTABLE_ONLY=ON
# The posix thread model is taken because std::thread and std::mutex need it with this
# compiler version. Everything the programs need from the compiler (libgcc, libstdc++,
# winpthread) is linked in statically, so a test program runs under Wine or on Windows
# as a single .exe, without looking for the compiler's DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKARO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKARO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELKARO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELKARO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELKARO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes the linker take the static archive wherever both kinds exist; the
# Windows system libraries have only import libraries and stay DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries cross-built for Windows outside the compiler's folder (scripts/build-windows.sh
# gives those of scripts/windows-libraries.sh as CMAKE_PREFIX_PATH) are roots of their own;
# otherwise the searches above would look for them below /usr/x86_64-w64-mingw32 only.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
