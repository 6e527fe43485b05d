#pragma once
// The region images, loaded once into textures that live as long as the map.

// Start-up stage: every entry's image, placed or not, in entry order, packed
// into regionAtlas's pages, or where that cannot be into a texture of its own
// in regionTextures. regionTextures gets one texture per entry either way,
// empty for a packed image. The images are decoded on every core; the
// textures are made here, in entry order. An image that fails to load leaves
// an empty texture at its index and one line on stderr, so no later index
// shifts. The list is reserved up front and never changes afterwards:
// sprites point into it.
void cacheRegionTextures();

// The largest page side the stage packs images into, the GL's own limit
// aside: RegionAtlas::MAX_PAGE_SIDE unless a test or benchmark sets less; 0
// packs nothing, every image getting a texture of its own, as on a GL too
// small for pages.
extern unsigned atlasPageLimit;
