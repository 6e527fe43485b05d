#include "errors.h"

#include <iostream>

void printError(const std::string& line) { std::cerr << line << std::endl; }

int fail(const std::string& line) {
    printError(line);
    return 1;
}

int usageError(const std::string& what, const std::string& usage, const std::string& helpCommand) {
    std::cerr << "regiontool: " << what << '\n' << usage << "\nsee '" << helpCommand << " --help'" << std::endl;
    return 2;
}
