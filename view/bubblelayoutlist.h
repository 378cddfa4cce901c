// A list of layouts, beside the single layout the panel uses.
#pragma once

// Part of the game's design with no caller in the program: it stays, and its test keeps it so.
class CBubbleLayoutList {
public:
    virtual ~CBubbleLayoutList() = default;
};
