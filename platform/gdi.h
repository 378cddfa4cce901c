// Drawing: device contexts, pens, brushes, fonts, bitmaps and image lists.
// (Being filled in; for now only what the panel's declaration needs.)
#pragma once

#include "platform/types.h"

class CDC;

class CFont {
public:
    CFont() = default;
    virtual ~CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;
};
