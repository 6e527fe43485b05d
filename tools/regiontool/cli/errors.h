#pragma once
// How regiontool reports what goes wrong: every error is one line on stderr.

#include <string>

// Every error regiontool reports goes out through this: one line on stderr.
void printError(const std::string& line);

// A failure: `line` on stderr. Returns the exit status for it, 1.
int fail(const std::string& line);

// Wrong usage: "regiontool: " and `what`, then the one-line `usage` and
// where the whole help is ("see 'regiontool CMD --help'", `helpCommand`
// being "regiontool CMD"), on stderr. Returns the exit status for it, 2.
int usageError(const std::string& what, const std::string& usage, const std::string& helpCommand);

// "regiontool <command>: cannot write to standard output: <the system's
// reason>", as the first failed write to it left errno.
std::string standardOutputLine(const std::string& command);
// Whether standardOutputLine() was asked for: the failure is said once.
bool standardOutputFailureSaid();
