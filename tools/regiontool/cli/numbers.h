#pragma once
// Whole numbers and sizes as regiontool's commands take them on the command line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Digits only, at most `maxDigits` of them (at most 19, so it always fits).
std::optional<std::uint64_t> parseDecimal(const std::string& text, std::size_t maxDigits);

// A count from 1, as options such as --min-pixels take it: up to 15 digits.
std::optional<std::uint64_t> parseCount(const std::string& text);

// --jobs as split and web take it: a count, at most 256 threads; one per
// core when not given (empty). Nothing when it is not a count.
std::optional<unsigned> parseJobs(const std::string& text);

// Digits only, as many as there are, leading zeros and all; a value beyond
// 64 bits is UINT64_MAX, so that every number too large for a limit is
// refused the same way.
std::optional<std::uint64_t> parseDigits(const std::string& text);

// A whole decimal number that fits 32 bits unsigned, and nothing else.
std::optional<std::uint32_t> parseUnsigned(const std::string& text);

// "WxH" in such numbers.
bool parseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height);

// "X,Y" in whole decimal numbers that fit an int, a minus sign allowed.
bool parsePoint(const std::string& text, int& x, int& y);
