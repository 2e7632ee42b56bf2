#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Heap {

// Small blocks are merged into the heap's free memory as they are freed. glibc otherwise keeps
// them aside and merges them all at the next large allocation or free: after a listed page's
// tens of thousands of small parsed pieces, that one merge held the window for 40 ms and more.
inline void mergeSmallFreesAtOnce()
{
#if defined(__GLIBC__)
    mallopt(M_MXFAST, 0);
#endif
}

} // namespace Heap
