#include "board/bubblemovingtool.h"

#include "board/allocseam.h"

namespace {

struct Entry {
    int32_t nState;
    int32_t nColor;
};

// The column pass shared by the vertical and the combined tool. Empty cells are
// carried along like bubbles (they all sit on top of the column anyway); only the
// selected cells drop out.
void DropColumn(const CBubble2DArray& view, int32_t nCol) {
    const int32_t nWidth = view.GetWidth();
    const int32_t nHeight = view.GetHeight();
    // A column off the board has no cells to pass over.
    CBubble* pTop = view.GetAt(nCol, 0);
    if (!pTop)
        return;
    Entry* pList = zboard::NewArray<Entry>(static_cast<size_t>(nHeight));
    if (!pList)
        return; // the column stays as it was; the rest of the move goes on
    int32_t nCount = 0;
    for (int32_t r = nHeight - 1; r >= 0; --r) {
        const CBubble& bubble = pTop[r * nWidth];
        if (bubble.m_nState == BUBBLE_NORMAL || bubble.m_nState == BUBBLE_EMPTY)
            pList[nCount++] = {bubble.m_nState, bubble.m_nColor};
    }
    for (int32_t r = 0; r < nHeight; ++r)
        pTop[r * nWidth].m_nState = BUBBLE_EMPTY;
    for (int32_t i = 0; i < nCount; ++i) {
        CBubble& bubble = pTop[(nHeight - 1 - i) * nWidth];
        bubble.m_nColor = pList[i].nColor;
        bubble.m_nState = pList[i].nState;
    }
    delete[] pList;
}

// The row pass shared by the horizontal and the combined tool. It keeps only the
// normal bubbles, which is what closes the gaps inside a row.
void SlideRow(const CBubble2DArray& view, int32_t nRow) {
    const int32_t nWidth = view.GetWidth();
    // A row off the board has no cells to pass over.
    CBubble* pLeft = view.GetAt(0, nRow);
    if (!pLeft)
        return;
    Entry* pList = zboard::NewArray<Entry>(static_cast<size_t>(nWidth));
    if (!pList)
        return; // the row stays as it was; the rest of the move goes on
    int32_t nCount = 0;
    for (int32_t c = nWidth - 1; c >= 0; --c) {
        const CBubble& bubble = pLeft[c];
        if (bubble.m_nState == BUBBLE_NORMAL)
            pList[nCount++] = {bubble.m_nState, bubble.m_nColor};
    }
    for (int32_t c = 0; c < nWidth; ++c)
        pLeft[c].m_nState = BUBBLE_EMPTY;
    for (int32_t i = 0; i < nCount; ++i) {
        CBubble& bubble = pLeft[nWidth - 1 - i];
        bubble.m_nColor = pList[i].nColor;
        bubble.m_nState = pList[i].nState;
    }
    delete[] pList;
}

} // namespace

// --- CBubbleMovingToolV ---

void CBubbleMovingToolV::Move(CZumplingPanel*) {
    // From the right edge leftwards. A closed column is examined again, since it
    // now holds the column from its left; every column is thus collapsed once.
    if (!View().GetAt(0, 0))
        return;
    int32_t k = 0;
    int32_t n = m_nWidth - 1;
    while (n >= k) {
        MoveColumnDown(n);
        if (IsColumnEmpty(n)) {
            ShiftColumnsRight(n);
            ++k;
        } else {
            --n;
        }
    }
}

void CBubbleMovingToolV::MoveColumnDown(int32_t nCol) {
    DropColumn(View(), nCol);
}

BOOL CBubbleMovingToolV::IsColumnEmpty(int32_t nCol) const {
    const CBubble2DArray view = View();
    for (int32_t r = m_nHeight - 1; r >= 0; --r) {
        const CBubble* pBubble = view.GetAt(nCol, r);
        if (pBubble && pBubble->HasBubble())
            return FALSE;
    }
    return TRUE;
}

void CBubbleMovingToolV::CopyColumn(int32_t nFrom, int32_t nTo) {
    const CBubble2DArray view = View();
    for (int32_t r = 0; r < m_nHeight; ++r) {
        const CBubble* pFrom = view.GetAt(nFrom, r);
        CBubble* pTo = view.GetAt(nTo, r);
        if (!pFrom || !pTo)
            continue;
        pTo->m_nColor = pFrom->m_nColor;
        pTo->m_nState = pFrom->m_nState;
    }
}

void CBubbleMovingToolV::SetColumnState(int32_t nCol, int32_t nState) {
    const CBubble2DArray view = View();
    for (int32_t r = 0; r < m_nHeight; ++r)
        if (CBubble* pBubble = view.GetAt(nCol, r))
            pBubble->m_nState = nState;
}

void CBubbleMovingToolV::ShiftColumnsRight(int32_t nCol) {
    for (int32_t c = nCol; c >= 1; --c)
        CopyColumn(c - 1, c);
    SetColumnState(0, BUBBLE_EMPTY);
}

// --- CBubbleMovingToolH ---

void CBubbleMovingToolH::Move(CZumplingPanel*) {
    for (int32_t r = m_nHeight - 1; r >= 0; --r)
        MoveRowRight(r);
}

void CBubbleMovingToolH::MoveRowRight(int32_t nRow) {
    SlideRow(View(), nRow);
}

// --- CBubbleMovingToolVH ---

void CBubbleMovingToolVH::Move(CZumplingPanel* pPanel) {
    MoveDown(pPanel);
    MoveRight(pPanel);
}

void CBubbleMovingToolVH::MoveDown(CZumplingPanel*) {
    for (int32_t c = m_nWidth - 1; c >= 0; --c)
        MoveColumnDown(c);
}

void CBubbleMovingToolVH::MoveRight(CZumplingPanel*) {
    for (int32_t r = m_nHeight - 1; r >= 0; --r)
        MoveRowRight(r);
}

void CBubbleMovingToolVH::MoveColumnDown(int32_t nCol) {
    DropColumn(View(), nCol);
}

void CBubbleMovingToolVH::MoveRowRight(int32_t nRow) {
    SlideRow(View(), nRow);
}
