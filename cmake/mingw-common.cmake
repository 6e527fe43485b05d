# Shared part of the mingw-w64 cross toolchains; the including file sets
# MINGW_TRIPLE (e.g. i686-w64-mingw32) and CMAKE_SYSTEM_PROCESSOR first.
# REGIONVIEW_WINDOWS_DEPS names the prefix holding SFML, FreeType and
# GoogleTest built for the same target (scripts/build-windows makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${REGIONVIEW_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the programs need nothing beyond the system's own DLLs.
# SFML's exported configuration links a bare "OpenGL32", which the prefix
# provides as a link to mingw's libopengl32.a.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -L${REGIONVIEW_WINDOWS_DEPS}/lib")
