#include "viewer/frame_heap.h"

#include <cstdlib>  // defines __GLIBC__ where it is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepFrameHeap() {
#if defined(__GLIBC__)
    // Also fixes the size above which a block gets pages of its own, at
    // whatever glibc has grown it to by now: it stops growing with this.
    mallopt(M_TRIM_THRESHOLD, FRAME_HEAP_KEPT_BYTES);
#endif
}
