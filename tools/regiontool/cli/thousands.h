#pragma once
// Whole numbers as people read them: 1,234,567, and "1 region", "2 regions".

#include <cstdint>
#include <string>

inline std::string withThousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The count with thousands separators and the word that agrees with it.
inline std::string counted(std::uint64_t value, const char* one, const char* many) {
    return withThousands(value) + " " + (value == 1 ? one : many);
}
