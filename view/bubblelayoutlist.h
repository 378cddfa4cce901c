// A list of layouts, kept beside the layout for later use; nothing builds one yet.
#pragma once

class CBubbleLayoutList {
public:
    virtual ~CBubbleLayoutList() = default;
};
