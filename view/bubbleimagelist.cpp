#include "view/bubbleimagelist.h"

#include "board/bubble.h"
#include "res/resource.h"

const int g_nBubbleIcons[kBubbleIconCount] = {
    IDI_BUBBLE_RED,  IDI_BUBBLE_PURPLE, IDI_BUBBLE_YELLOW, IDI_BUBBLE_GREEN,
    IDI_BUBBLE_PINK, IDI_BUBBLE_BLUE,   IDI_BUBBLE_ORANGE, IDI_BUBBLE_MARKED,
};

const COLORREF g_crBubbleColors[kBubbleColorCount] = {
    RGB(255, 0, 0),   // red
    RGB(255, 102, 0), // orange
    RGB(255, 255, 0), // yellow
    RGB(0, 255, 0),   // green
    RGB(0, 0, 255),   // blue
    RGB(51, 51, 153), // indigo
    RGB(128, 0, 128), // purple
};

namespace {
constexpr int kIconSize = 16;
}

CBubbleImageList::CBubbleImageList() {
    if (!m_imageList.Create(kIconSize, kIconSize, ILC_COLOR32 | ILC_MASK, 0, 1))
        return;
    for (int nId : g_nBubbleIcons) {
        if (HICON hIcon = LoadIconResource(nId))
            m_imageList.Add(hIcon);
    }
    // Drawing always goes through the mask, so this never shows.
    m_imageList.SetBkColor(RGB(255, 255, 255));
}

CBubbleImageList::~CBubbleImageList() {
    if (m_imageList.GetSafeHandle())
        m_imageList.DeleteImageList();
}

BOOL CBubbleImageList::IsValid() const {
    return m_imageList.GetSafeHandle() ? TRUE : FALSE;
}

void CBubbleImageList::Draw3D(CDC* pDC, const CBubble* pBubble) const {
    if (!pDC || !pBubble || !m_imageList.GetSafeHandle() || !pBubble->HasBubble())
        return;
    const CPoint pt(pBubble->m_nOffsetX + pBubble->m_nCenterX - pBubble->m_nRadius,
                    pBubble->m_nOffsetY + pBubble->m_nCenterY - pBubble->m_nRadius);
    const CSize sz(2 * pBubble->m_nRadius, 2 * pBubble->m_nRadius);
    // An index the list does not hold draws nothing.
    m_imageList.DrawIndirect(pDC, pBubble->m_nColor, pt, sz, CPoint(0, 0), ILD_TRANSPARENT);
}

void CBubbleImageList::DrawFlat(CDC* pDC, const CBubble* pBubble) const {
    if (!pDC || !pBubble || !pBubble->HasBubble())
        return;
    // A colour index outside the table has no colour: nothing to draw.
    if (pBubble->m_nColor < 0 || pBubble->m_nColor >= kBubbleColorCount)
        return;
    const COLORREF cr = g_crBubbleColors[pBubble->m_nColor];
    const int x = pBubble->m_nOffsetX + pBubble->m_nCenterX;
    const int y = pBubble->m_nOffsetY + pBubble->m_nCenterY;

    pDC->BeginPath();
    CBrush brush;
    brush.CreateSolidBrush(cr);
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, cr);
    CBrush* pOldBrush = pDC->SelectObject(&brush);
    CPen* pOldPen = pDC->SelectObject(&pen);
    // From the centre out to the rim and once round: the spoke lies inside the
    // disc, in its colour.
    pDC->MoveTo(x, y);
    pDC->AngleArc(x, y, pBubble->m_nRadius, 0.0f, 360.0f);
    pDC->EndPath();
    pDC->StrokeAndFillPath();
    pDC->SelectObject(pOldPen);
    pDC->SelectObject(pOldBrush);
    pen.DeleteObject();
    brush.DeleteObject();
}
