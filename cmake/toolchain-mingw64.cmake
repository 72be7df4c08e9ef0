# Cross build for 64-bit Windows with the MinGW-w64 toolchain.
#
# The module is one self-contained DLL: the C and C++ runtimes are linked in
# statically, so a host needs nothing next to it.  The POSIX-threads flavour
# of the compilers is the one whose C++ library has std::thread and friends;
# with -static its thread library is linked in too.  Test programs run under
# Wine, which CTest and test discovery reach through the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(AUTOCOLOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${AUTOCOLOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AUTOCOLOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AUTOCOLOR_MINGW_TRIPLE}-windres)
set(CMAKE_OBJCOPY ${AUTOCOLOR_MINGW_TRIPLE}-objcopy CACHE FILEPATH "objcopy for the target")

set(CMAKE_FIND_ROOT_PATH /usr/${AUTOCOLOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLL (libgcc_s, libstdc++, libwinpthread) may be needed at
# run time, by the module or by the test programs.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# googletest is built for the target from the sources Debian ships.
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-googletest CACHE PATH "googletest for the target")
