// Placeholder until the bubble images land.
#pragma once
#include "platform/types.h"
class CBubbleImageList {
public:
    virtual ~CBubbleImageList() = default;
    BOOL IsValid() const { return FALSE; }
};
