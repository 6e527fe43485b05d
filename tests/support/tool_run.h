#pragma once
// Runs a command-line tool as a user does: a separate process, its output
// and exit status.

#include <string>

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs `program args` through the shell in the working directory (a
// ScratchDir), stdin empty, stdout and stderr apart.
ToolRun runTool(const std::string& program, const std::string& args);
