#pragma once
// The memory a frame's drawing borrows, kept for the next frame.

// Mesa's software renderer allocates a frame's working memory (its binned
// triangles: megabytes on a map of thousands of regions) afresh every frame
// and frees it at the end. glibc's malloc hands the freed top of its heap
// back to the system each time, so every frame faulted in and zeroed those
// pages again: more than half of a whole frame's time at 8,000 regions.
// Keeps up to FRAME_HEAP_KEPT_BYTES of freed heap instead. Call once start-up
// has freed its decoding buffers; elsewhere than glibc it does nothing.
void keepFrameHeap();

// Freed heap kept for the next frame: more than a 50,000-region frame uses.
inline constexpr int FRAME_HEAP_KEPT_BYTES = 256 << 20;
