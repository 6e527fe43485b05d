#pragma once
// How regiontool reports what goes wrong: every error is one line on stderr.

#include <string>

// Every error regiontool reports goes out through this: one line on stderr.
void printError(const std::string& line);
// A usage error: `line` (when not empty), then the command's help, on
// stderr. Returns the exit status for it, 2.
int usageError(const std::string& line, const char* help);
