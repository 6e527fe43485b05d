#pragma once
// How much memory this computer has, and how much of it this process can
// reach, for limits that must scale with them.

#include <cstdint>
#include <optional>

// The physical memory in bytes; nothing where the system does not say.
std::optional<std::uint64_t> physicalMemoryBytes();

// The most this process can address, in bytes: 2 GiB for a 32-bit Windows
// program (4 GiB when it may use more), a few GiB for any 32-bit process, a
// limit set with `ulimit -v`. Nothing when no such bound is known.
std::optional<std::uint64_t> addressSpaceBytes();
