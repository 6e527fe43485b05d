// Region map viewer: reads regionlist.dat, the region images and the label
// font from the working directory, reports on the console and shows the map.

#include <iostream>

#include "display_check.h"
#include "startup.h"
#include "viewer/viewer.h"

int main(int, char**) {
    // Without a display the graphics library would abort half-way through
    // start-up; say so plainly before anything else instead. The checked
    // connection stays open so that the library's own is not refused.
    HeldDisplay checked;
    if (const auto problem = displayProblem("regionview", &checked)) {
        std::cerr << *problem << std::endl;
        return 1;
    }
    loadMap(StartupReport::Print);
    runViewer();
    return 0;
}
