// The board's and the history's small working allocations, with a seam through
// which a test can make them fail. Every such allocation is allowed to fail: the
// caller then leaves its part of the board as it was.
#pragma once

#include <cstddef>
#include <new>

namespace zboard {

// Asked before each allocation with its size in bytes; a true answer makes the
// allocation fail. Null (the default) lets every allocation through.
using AllocFailHook = bool (*)(std::size_t nBytes);
void SetAllocFailHook(AllocFailHook pHook);
bool AllocShouldFail(std::size_t nBytes);

// new[] that answers null instead of throwing, and when the hook says so.
template <class T> T* NewArray(std::size_t nCount) {
    if (AllocShouldFail(nCount * sizeof(T)))
        return nullptr;
    return new (std::nothrow) T[nCount];
}

} // namespace zboard
