// The two looks of a bubble: a shaded-sphere icon per colour (the 3D look) and
// a plain filled circle per colour (the flat look).
#pragma once

#include "platform/gdi/gdi.h"

class CBubble;

constexpr int kBubbleIconCount = 8;
constexpr int kBubbleColorCount = 7;

// The icons of the 3D look, in the order they enter the image list: the
// image index is the bubble's colour index.
extern const int g_nBubbleIcons[kBubbleIconCount];
// The colours of the flat look, by colour index.
extern const COLORREF g_crBubbleColors[kBubbleColorCount];

class CBubbleImageList {
public:
    // Loads the icons in table order; one that fails to load is skipped, so
    // the later ones move down an index.
    CBubbleImageList();
    virtual ~CBubbleImageList();
    CBubbleImageList(const CBubbleImageList&) = delete;
    CBubbleImageList& operator=(const CBubbleImageList&) = delete;

    BOOL IsValid() const;
    // Both draw nothing for a null or empty cell and leave the pen and brush
    // of pDC as they found them. A selected bubble looks like a normal one.
    void Draw3D(CDC* pDC, const CBubble* pBubble) const;
    void DrawFlat(CDC* pDC, const CBubble* pBubble) const;

private:
    CImageList m_imageList;
};
