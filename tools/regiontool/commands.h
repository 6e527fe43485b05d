#pragma once
// The subcommands of regiontool. Each takes its own arguments (after the
// subcommand's name) and returns the process's exit status.

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

int dumpCommand(const Arguments& args);
int packCommand(const Arguments& args);
int checkCommand(const Arguments& args);
int splitCommand(const Arguments& args);

// Where the region list of FILE|DIR is: DIR/regionlist.dat for a directory.
std::string regionListPathOf(const std::string& fileOrDir);
