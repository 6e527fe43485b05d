/*
 * Turns command-line text into whole numbers, refusing the whole text for one wrong character
 * rather than reading part of it. The digit loop in parseDecimal serves parseCount and
 * parseUnsigned, which add their own limits, and the jobs, size and point parsers build on those
 * two. A pair reaches the caller's variables only once both halves have parsed.
 */
#include "cli/numbers.h"

#include <algorithm>
#include <cstdint>
#include <thread>

std::optional<std::uint64_t> parseDecimal(const std::string& text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<std::uint64_t> parseDigits(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The quotient is the largest value that can still take this digit: 1844674407370955161
        // takes a 5 to reach exactly UINT64_MAX, but a 6 saturates. Once saturated it stays so,
        // while a later non-digit still refuses the text.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> parseCount(const std::string& text) {
    const auto value = parseDecimal(text, 15);
    if (!value || *value == 0) return std::nullopt;
    return value;
}

std::optional<unsigned> parseJobs(const std::string& text) {
    if (text.empty()) return std::max(1u, std::thread::hardware_concurrency());
    const auto count = parseCount(text);
    if (!count) return std::nullopt;
    // Capped while still 64 bits wide, since the cast alone would cut the high bits off a 15-digit
    // count.
    return static_cast<unsigned>(std::min<std::uint64_t>(*count, 256));
}

std::optional<std::uint32_t> parseUnsigned(const std::string& text) {
    const auto value = parseDecimal(text, 10);
    if (!value || *value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

bool parseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
    const auto cross = text.find('x');
    if (cross == std::string::npos) return false;
    const auto w = parseUnsigned(text.substr(0, cross)), h = parseUnsigned(text.substr(cross + 1));
    if (!w || !h) return false;
    width = *w;
    height = *h;
    return true;
}

namespace {

std::optional<int> parseInt(const std::string& text) {
    const bool negative = !text.empty() && text[0] == '-';
    const auto magnitude = parseUnsigned(negative ? text.substr(1) : text);
    if (!magnitude) return std::nullopt;
    // Negated in 64 bits because the magnitude of -2147483648 does not fit an int; the range check
    // then admits it and refuses 2147483648.
    const std::int64_t value = negative ? -static_cast<std::int64_t>(*magnitude) : *magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

bool parsePoint(const std::string& text, int& x, int& y) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return false;
    const auto px = parseInt(text.substr(0, comma)), py = parseInt(text.substr(comma + 1));
    if (!px || !py) return false;
    x = *px;
    y = *py;
    return true;
}
