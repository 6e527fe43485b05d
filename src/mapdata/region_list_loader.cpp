#include "mapdata/region_list_loader.h"

#include <iostream>

#include "mapdata/map_files.h"
#include "mapdata/map_state.h"
#include "mapdata/region_list.h"

void loadRegionList() {
    std::optional<RegionList> list = readRegionList(REGION_LIST_FILE);
    if (!list) {
        // A map without a list is an empty map; a list that is there but
        // unreadable is a mistake worth a line.
        const Unreadable why = whyUnreadable(REGION_LIST_FILE);
        if (why != Unreadable::Missing) std::cerr << unreadableLine(REGION_LIST_FILE, why) << std::endl;
        return;
    }
    if (const auto shortfall = shortfallLine(*list, REGION_LIST_FILE)) std::cerr << *shortfall << std::endl;

    nregs = list->nregs;
    resolutionX = list->resolutionX;
    resolutionY = list->resolutionY;
    regionEntries = std::move(list->entries);
}
