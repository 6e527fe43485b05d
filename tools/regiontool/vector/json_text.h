#pragma once
// Text as JSON writes it: strings of any bytes, and coordinates.
#include <cstdint>
#include <string>

// `text` as a JSON string, quotes included: valid UTF-8 kept as it is,
// quotes, backslashes and control characters escaped, and each byte that is
// not part of valid UTF-8 written as U+FFFD, so that whatever a table holds
// the output parses.
void appendJsonString(std::string& out, const std::string& text);

// A number as the shortest text that reads back as the same double.
void appendJsonNumber(std::string& out, double value);
void appendJsonNumber(std::string& out, std::int64_t value);
