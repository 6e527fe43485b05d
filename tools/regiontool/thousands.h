/*
 * Puts commas in from the right end of the digits, so that positions still to come stay valid:
 * 1234567, 1234,567, 1,234,567.
 */
#pragma once
// Whole numbers as people read them: 1,234,567.

#include <cstdint>
#include <string>

inline std::string withThousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}
