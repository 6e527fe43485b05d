#pragma once
// How much memory this computer has, and how much of it this process can
// reach, for limits that must scale with them.

#include <cstdint>
#include <optional>

// The physical memory in bytes; nothing where the system does not say.
std::optional<std::uint64_t> physicalMemoryBytes();

// The most this process can address, in bytes: 2 GiB for a 32-bit Windows
// program (4 GiB when it may use more), 3 GiB for any 32-bit process
// elsewhere. Nothing when that is no bound (a 64-bit process elsewhere).
std::optional<std::uint64_t> addressSpaceBytes();
