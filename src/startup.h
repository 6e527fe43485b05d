#pragma once
// The viewer's start-up sequence, shared with regiontool render so that both
// load a map directory the same way.

enum class StartupReport { Print, Quiet };

// Runs the start-up stages in the viewer's order on the working directory:
// the region list, the label font, the region images, the map. With Print,
// the ten-line report goes to stdout between them; problems go to stderr
// either way.
void loadMap(StartupReport report);
