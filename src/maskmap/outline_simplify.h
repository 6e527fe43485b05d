#pragma once
// Simplifying the arcs of a map's outlines: fewer points, each border moved
// by at most a distance, each shared arc simplified once so that neighbours
// keep neither gap nor overlap.
#include "maskmap/mask_outlines.h"

// Keeps of each arc only the points needed for it to stay within `tolerance`
// of where it was, distances measured in map units (a pixel is `unitX` wide
// and `unitY` high). Arc ends stay. A point stays where leaving it out would
// make an arc cross itself or another, or put another arc's point on the
// other side; and every ring keeps enough points to be a valid ring.
void simplifyOutlines(Outlines& outlines, double tolerance, double unitX, double unitY);
