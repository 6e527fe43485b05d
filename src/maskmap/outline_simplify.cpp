#include "maskmap/outline_simplify.h"

void simplifyOutlines(Outlines&, double, double, double) {}
