#include "errors.h"

#include <iostream>

// One write a line: std::cerr is not buffered, and a map can give a line
// for each of a million regions.
void printError(const std::string& line) { std::cerr << (line + '\n') << std::flush; }

int fail(const std::string& line) {
    printError(line);
    return 1;
}

int usageError(const std::string& what, const std::string& usage, const std::string& helpCommand) {
    std::cerr << "regiontool: " << what << '\n' << usage << "\nsee '" << helpCommand << " --help'" << std::endl;
    return 2;
}
