#include "board/bubbleselector.h"

#include "platform/base/trace.h"

CBubble* CBubbleSelector::GetAt(int32_t nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount())
        return nullptr;
    return m_arrBubbles[static_cast<size_t>(nIndex)];
}

void CBubbleSelector::UnselectAll() {
    for (CBubble* pBubble : m_arrBubbles)
        if (pBubble)
            pBubble->m_nState = BUBBLE_NORMAL;
}

BOOL CBubbleSelector::PtInSelection(CPoint point) const {
    if (GetCount() < 2)
        return FALSE;
    BOOL bIn = FALSE;
    for (const CBubble* pBubble : m_arrBubbles) {
        if (!pBubble)
            continue;
        // A click that lands just beside the group still means the group.
        CRect rc = pBubble->GetRect();
        rc.InflateRect(1, 1);
        if (rc.PtInRect(point))
            bIn = TRUE;
    }
    return bIn;
}

void CBubbleSelector::GetBottomLeft(int32_t& nCol, int32_t& nRow) const {
    nCol = -1;
    nRow = -1;
    if (GetCount() < 2)
        return;
    for (const CBubble* pBubble : m_arrBubbles) {
        if (!pBubble)
            continue;
        if (nCol == -1)
            nCol = pBubble->m_nCol;
        if (nRow == -1)
            nRow = pBubble->m_nRow;
        if (pBubble->m_nCol <= nCol)
            nCol = pBubble->m_nCol;
        if (pBubble->m_nRow >= nRow)
            nRow = pBubble->m_nRow;
    }
}

void SelectGroup(CBubble* pCells, int32_t nWidth, int32_t nHeight, CBubbleSelector* pSelector,
                 CBubble* pBubble) {
    if (!pBubble)
        return;
    ASSERT(pCells && pSelector);
    if (!pCells || !pSelector)
        return;
    // The neighbours are found from the cell's own column and row.
    ASSERT(pBubble->m_nCol >= 0 && pBubble->m_nCol < nWidth && pBubble->m_nRow >= 0 &&
           pBubble->m_nRow < nHeight);
    if (pBubble->m_nCol < 0 || pBubble->m_nCol >= nWidth || pBubble->m_nRow < 0 ||
        pBubble->m_nRow >= nHeight)
        return;

    pBubble->m_nState = BUBBLE_SELECTED;
    pSelector->AddTail(pBubble);
    TRACE("m_pBubbleSelector->AddTail(pBubble):(%d,%d)\n", pBubble->m_nCol, pBubble->m_nRow);

    // All four neighbours are taken before any is visited; whether one joins is
    // decided when its turn comes, so a cell an earlier branch took is not taken twice.
    const int32_t c = pBubble->m_nCol;
    const int32_t r = pBubble->m_nRow;
    CBubble* pNeighbours[4] = {
        c - 1 >= 0 ? pCells + (c - 1 + r * nWidth) : nullptr,       // left
        c + 1 < nWidth ? pCells + (c + 1 + r * nWidth) : nullptr,   // right
        r - 1 >= 0 ? pCells + (c + (r - 1) * nWidth) : nullptr,     // up
        r + 1 < nHeight ? pCells + (c + (r + 1) * nWidth) : nullptr // down
    };
    for (CBubble* pNext : pNeighbours) {
        if (pNext && pNext->m_nColor == pBubble->m_nColor && pNext->m_nState == BUBBLE_NORMAL)
            SelectGroup(pCells, nWidth, nHeight, pSelector, pNext);
    }
}
