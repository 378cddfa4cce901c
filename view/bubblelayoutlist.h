// A list of layouts, beside the single layout the panel uses.
#pragma once

// No caller in the program: kept on purpose, see "Kept without a caller" in docs/architecture.md.
class CBubbleLayoutList {
public:
    virtual ~CBubbleLayoutList() = default;
};
