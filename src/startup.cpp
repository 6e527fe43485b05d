/*
 * Runs the loading stages one after another, their results left in shared state rather than
 * returned; Quiet drops the printed lines but no stage.
 */
#include "startup.h"

#include "mapdata/label_font.h"
#include "mapdata/map_files.h"
#include "mapdata/map_scene.h"
#include "mapdata/map_state.h"
#include "mapdata/region_list_loader.h"
#include "mapdata/texture_cache.h"
#include "startup_report.h"

void loadMap(StartupReport report) {
    const bool print = report == StartupReport::Print;
    loadRegionList();
    if (print) printRegionReport();
    loadLabelFont(labelFont, LABEL_FONT_FILE);
    // The region lines print again: 3 before the font, 3 + 3 here and 1 below make ten.
    if (print) {
        printRegionReport();
        printLine("List regions: ");
        printLine("caching tex ");
        printLine("Do not panic if you see a couple of errors, those are normal");
    }
    cacheRegionTextures();
    if (print) printLine("Building map...");
    buildMap();
}
