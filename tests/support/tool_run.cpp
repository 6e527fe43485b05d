/*
 * Sends both outputs to files in the working directory, reads them back and removes them; the
 * status is -1 unless the shell exited normally.
 */
#include "tool_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

ToolRun runTool(const std::string& program, const std::string& args) {
    const int raw = std::system((program + " " + args + " >tool.out 2>tool.err </dev/null").c_str());
    ToolRun result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile("tool.out"), readFile("tool.err")};
    std::filesystem::remove("tool.out");
    std::filesystem::remove("tool.err");
    return result;
}
