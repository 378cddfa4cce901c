/*
 * Answers questions about a row-major cell array and refills one column of it, keeping nothing
 * between calls. Each function first checks for a missing or zero-sized board and then behaves as
 * if there were no bubbles: game over, column empty, no hit, nothing refilled. Selected bubbles
 * count as bubbles throughout.
 */
#include "board/boardquery.h"

#include <cstdlib>

namespace {
bool HasCells(const CBubble* pCells, int32_t nWidth, int32_t nHeight) {
    return pCells && nWidth > 0 && nHeight > 0;
}
} // namespace

BOOL IsGameOver(const CBubble* pCells, int32_t nWidth, int32_t nHeight) {
    if (!HasCells(pCells, nWidth, nHeight))
        return TRUE;
    // "Same colour as a neighbour" is symmetric, so looking right and down from
    // every bubble finds every pair that looking all four ways would.
    for (int32_t r = 0; r < nHeight; ++r) {
        for (int32_t c = 0; c < nWidth; ++c) {
            const CBubble& bubble = pCells[c + r * nWidth];
            if (!bubble.HasBubble())
                continue;
            // Without the bound the index would run into the next row: at width 12, index 12 is
            // the first cell of row 1, not a neighbour of cell 11.
            if (c + 1 < nWidth) {
                const CBubble& right = pCells[c + 1 + r * nWidth];
                if (right.HasBubble() && right.m_nColor == bubble.m_nColor)
                    return FALSE;
            }
            if (r + 1 < nHeight) {
                const CBubble& down = pCells[c + (r + 1) * nWidth];
                if (down.HasBubble() && down.m_nColor == bubble.m_nColor)
                    return FALSE;
            }
        }
    }
    return TRUE;
}

BOOL IsColumnEmpty(const CBubble* pCells, int32_t nWidth, int32_t nHeight, int32_t nCol) {
    if (!HasCells(pCells, nWidth, nHeight) || nCol < 0 || nCol >= nWidth)
        return TRUE;
    for (int32_t r = 0; r < nHeight; ++r)
        if (pCells[nCol + r * nWidth].HasBubble())
            return FALSE;
    return TRUE;
}

void RefillColumn(CBubble* pCells, int32_t nWidth, int32_t nHeight, int32_t nCol, int32_t nColors) {
    if (!HasCells(pCells, nWidth, nHeight))
        return;
    ASSERT(nCol >= 0 && nCol < nWidth);
    ASSERT(nColors > 0);
    // Zero colours would divide by zero in the modulo below, and nCol == nWidth would write into
    // column 0 of the following rows.
    if (nCol < 0 || nCol >= nWidth || nColors <= 0)
        return;
    for (int32_t r = 0; r < nHeight; ++r) {
        CBubble& bubble = pCells[nCol + r * nWidth];
        bubble.m_nState = BUBBLE_NORMAL;
        bubble.m_nColor = std::rand() % nColors;
    }
}

CBubble* BubbleFromPoint(CBubble* pCells, int32_t nWidth, int32_t nHeight, CPoint point) {
    if (!HasCells(pCells, nWidth, nHeight))
        return nullptr;
    for (int32_t r = 0; r < nHeight; ++r) {
        for (int32_t c = 0; c < nWidth; ++c) {
            CBubble* pBubble = pCells + (c + r * nWidth);
            // Empty cells keep their geometry, so without the state test a point over a gap would
            // return a cell.
            if (pBubble->HasBubble() && pBubble->GetRect().PtInRect(point))
                return pBubble;
        }
    }
    return nullptr;
}
