// Makes one of the board library's working allocations fail, for as long as the
// object lives: the nth allocation from its construction on (1 is the first).
#pragma once

#include <cstddef>

#include "board/allocseam.h"

namespace boardtest {

class FailAllocation {
public:
    explicit FailAllocation(int nFailAt) {
        s_nCalls = 0;
        s_nFailAt = nFailAt;
        zboard::SetAllocFailHook(&Hook);
    }
    ~FailAllocation() { zboard::SetAllocFailHook(nullptr); }
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;

    static int Calls() { return s_nCalls; }

private:
    static bool Hook(std::size_t) { return ++s_nCalls == s_nFailAt; }
    static inline int s_nCalls = 0;
    static inline int s_nFailAt = 0;
};

} // namespace boardtest
