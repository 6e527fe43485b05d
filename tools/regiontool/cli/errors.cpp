#include "cli/errors.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/standard_output.h"

// One write a line: std::cerr is not buffered, and a map can give a line
// for each of a million regions. A line break inside (a file's name may
// hold one) shows as '?', so that every message stays one line.
void printError(const std::string& line) {
    std::string shown = line;
    for (char& c : shown)
        if (c == '\n' || c == '\r') c = '?';
    std::cerr << (shown + '\n') << std::flush;
}

int fail(const std::string& line) {
    printError(line);
    return 1;
}

int usageError(const std::string& what, const std::string& usage, const std::string& helpCommand) {
    std::cerr << "regiontool: " << what << '\n' << usage << "\nsee '" << helpCommand << " --help'" << std::endl;
    return 2;
}

namespace {
bool standardOutputLineGiven = false;
}

bool standardOutputFailureSaid() { return standardOutputLineGiven; }

std::string standardOutputLine(const std::string& command) {
    standardOutputLineGiven = true;
    const int why = standardOutputError() ? standardOutputError() : errno ? errno : EIO;
    return "regiontool " + command + ": cannot write to standard output: " + std::strerror(why);
}
