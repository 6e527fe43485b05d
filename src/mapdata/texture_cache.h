#pragma once
// The region images, loaded once into textures that live as long as the map.

// Start-up stage: one texture per entry of regionEntries, placed or not, in
// entry order. An image that fails to load leaves an empty texture at its
// index (the graphics library says why on stderr), so no later index shifts.
// The list is reserved up front and never changes afterwards: sprites point
// into it.
void cacheRegionTextures();
