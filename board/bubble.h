// One board cell and the grid view over the board's cells.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// Stored in CBubble::m_nState. A cell holds a bubble exactly when its state is
// BUBBLE_NORMAL or BUBBLE_SELECTED; any other value counts as no bubble.
enum BubbleState : int32_t {
    BUBBLE_EMPTY = -1,
    BUBBLE_NORMAL = 0,
    BUBBLE_SELECTED = 1,
};

// A cell of the board. Column, row and geometry stay with the cell for its whole
// life; a bubble moves by having its state and colour copied into another cell.
class CBubble {
public:
    CBubble() = default;

    // Copies all nine fields; a null source leaves this cell unchanged.
    void CopyFrom(const CBubble* pSrc);
    // As above, except that with bUnselect non-zero a selected source arrives
    // here as a normal bubble: a board put back from a snapshot holds no selection.
    void CopyFrom(const CBubble* pSrc, BOOL bUnselect);

    // The square the bubble is drawn in and hit-tested against, in panel pixels.
    CRect GetRect() const;

    BOOL HasBubble() const { return IsBubbleState(m_nState); }
    static BOOL IsBubbleState(int32_t nState) {
        return (nState == BUBBLE_NORMAL || nState == BUBBLE_SELECTED) ? TRUE : FALSE;
    }

    // The owner sets column, row, centre, radius and state before a cell is used;
    // until then a cell is an empty bubble-less square at the origin.
    int32_t m_nCol = 0;
    int32_t m_nRow = 0;
    int32_t m_nOffsetX = 0; // board area's top-left corner, panel pixels
    int32_t m_nOffsetY = 0;
    int32_t m_nCenterX = 0; // relative to the corner
    int32_t m_nCenterY = 0;
    int32_t m_nRadius = 0;
    int32_t m_nState = BUBBLE_EMPTY; // a BubbleState
    int32_t m_nColor = 0;            // stale while the cell is empty
};

// A borrowed view of a row-major cell array: column x, row y is cell x + y * width.
class CBubble2DArray {
public:
    CBubble2DArray() = default;
    CBubble2DArray(CBubble* pBubbles, int32_t nWidth, int32_t nHeight)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_pBubbles(pBubbles) {}
    virtual ~CBubble2DArray() = default;

    CBubble2DArray(const CBubble2DArray&) = default;
    CBubble2DArray& operator=(const CBubble2DArray&) = default;

    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }

    // Null outside the grid, and for a view without cells, width or height.
    CBubble* GetAt(int32_t x, int32_t y) const {
        if (!m_pBubbles || m_nWidth <= 0 || m_nHeight <= 0)
            return nullptr;
        if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
            return nullptr;
        return m_pBubbles + (x + y * m_nWidth);
    }

private:
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    CBubble* m_pBubbles = nullptr;
};
