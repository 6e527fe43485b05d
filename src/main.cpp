// Region map viewer: reads regionlist.dat, the region images and the label
// font from the working directory, reports on the console and shows the map.

#include <iostream>

#include "display_check.h"
#include "mapdata/map_files.h"
#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "mapdata/region_list_loader.h"
#include "mapdata/texture_cache.h"
#include "startup_report.h"
#include "viewer/viewer.h"

int main(int, char**) {
    // Without a display the graphics library would abort half-way through
    // start-up; say so plainly before anything else instead.
    if (const auto problem = displayProblem("regionview")) {
        std::cerr << *problem << std::endl;
        return 1;
    }
    loadRegionList();
    printRegionReport();
    labelFont.loadFromFile(LABEL_FONT_FILE);
    printRegionReport();
    printLine("List regions: ");
    printLine("caching tex ");
    printLine("Do not panic if you see a couple of errors, those are normal");
    cacheRegionTextures();
    printLine("Building map...");
    buildMap();
    runViewer();
    return 0;
}
