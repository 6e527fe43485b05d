#pragma once
// How much memory this computer has, for limits that must scale with it.

#include <cstdint>
#include <optional>

// The physical memory in bytes; nothing where the system does not say.
std::optional<std::uint64_t> physicalMemoryBytes();
