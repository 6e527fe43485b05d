#pragma once
// The start-up report the viewer writes on stdout, each line flushed at once.

#include <string_view>

// The three-line report of what the region list holds, on stdout.
void printRegionReport();

// One line on stdout, flushed at once.
void printLine(std::string_view text);
