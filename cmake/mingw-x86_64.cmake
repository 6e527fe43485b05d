# Cross-building the Windows 64-bit x86-64 programs with Debian's mingw-w64.
# x86-64 does its float arithmetic in SSE already.
set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
