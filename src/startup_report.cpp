/*
 * Prints the map state's globals as they stand at the call, so the region list must be loaded
 * first.
 */
#include "startup_report.h"

#include <iostream>

#include "mapdata/map_state.h"

void printRegionReport() {
    std::cout << "open data " << std::endl;
    std::cout << "nregs: " << nregs << std::endl;
    std::cout << "Resolution(X,Y) : " << resolutionX << "," << resolutionY << std::endl;
}

void printLine(std::string_view text) { std::cout << text << std::endl; }
