#pragma once
// The start-up stage that reads the map's region list into the map state.

// Fills regionEntries, nregs, resolutionX and resolutionY from the region list
// in the working directory. A missing file leaves them empty and 0 without a
// word; one that exists but cannot be read, or falls short of its header, gets
// one line on stderr.
void loadRegionList();
