#include "board/allocseam.h"

namespace zboard {

namespace {
// Set only by tests, on the one thread that runs the game.
AllocFailHook g_pAllocFailHook = nullptr;
} // namespace

void SetAllocFailHook(AllocFailHook pHook) {
    g_pAllocFailHook = pHook;
}

bool AllocShouldFail(std::size_t nBytes) {
    return g_pAllocFailHook && g_pAllocFailHook(nBytes);
}

} // namespace zboard
