#include "errors.h"

#include <iostream>

void printError(const std::string& line) { std::cerr << line << std::endl; }

int usageError(const std::string& line, const char* help) {
    if (!line.empty()) std::cerr << line << '\n';
    std::cerr << help;
    return 2;
}
