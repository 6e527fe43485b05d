#include "system_memory.h"

#ifdef _WIN32
#include <windows.h>

std::optional<std::uint64_t> physicalMemoryBytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return status.ullTotalPhys;
}

std::optional<std::uint64_t> addressSpaceBytes() {
    // The user part of the process's own address space: what a 32-bit
    // program can hold whatever the computer has.
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status) || status.ullTotalVirtual == 0) return std::nullopt;
    return status.ullTotalVirtual;
}

#else
#include <unistd.h>

std::optional<std::uint64_t> physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::optional<std::uint64_t> addressSpaceBytes() {
    // A 32-bit process gets 3 GiB under a 32-bit kernel, 4 under a 64-bit one.
    if (sizeof(void*) < 8) return std::uint64_t{3} << 30;
    return std::nullopt;
}

#endif
