// The collapse tools: they take the selected bubbles off the board and close the
// gaps. They borrow the board's cells and move bubbles by copying state and colour
// between cells; no cell's place or geometry ever changes.
#pragma once

#include <cstdint>

#include "board/bubble.h"

// Move() names the game panel, which no tool reads, so no include: see "Kept without a
// caller" in docs/architecture.md.
class CZumplingPanel;

class CBubbleMovingTool {
public:
    CBubbleMovingTool(CBubble* pBubbles, int32_t nWidth, int32_t nHeight)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_pBubbles(pBubbles) {}
    virtual ~CBubbleMovingTool() = default;

    CBubbleMovingTool(const CBubbleMovingTool&) = delete;
    CBubbleMovingTool& operator=(const CBubbleMovingTool&) = delete;

    // One whole collapse of the board. pPanel is the game panel; no tool reads it.
    virtual void Move(CZumplingPanel* pPanel) = 0;

protected:
    CBubble2DArray View() const { return CBubble2DArray(m_pBubbles, m_nWidth, m_nHeight); }

    int32_t m_nWidth;
    int32_t m_nHeight;
    CBubble* m_pBubbles; // the board's cells, borrowed
};

// Bubbles fall to the bottom of their column; columns left without bubbles are
// closed by moving everything on their left one column to the right.
class CBubbleMovingToolV : public CBubbleMovingTool {
public:
    using CBubbleMovingTool::CBubbleMovingTool;

    void Move(CZumplingPanel* pPanel) override;

    // Drops the selected cells of the column; what stood above falls onto what is left.
    void MoveColumnDown(int32_t nCol);
    BOOL IsColumnEmpty(int32_t nCol) const;
    // State and colour of every row of nFrom into nTo.
    void CopyColumn(int32_t nFrom, int32_t nTo);
    // Every row's state; colours stay.
    void SetColumnState(int32_t nCol, int32_t nState);
    // Columns 0 .. nCol - 1 move to 1 .. nCol, overwriting nCol; column 0 ends empty.
    void ShiftColumnsRight(int32_t nCol);
};

// Bubbles slide to the right edge along their row.
// No moving type uses it: kept on purpose, see "Kept without a caller" in docs/architecture.md.
class CBubbleMovingToolH : public CBubbleMovingTool {
public:
    using CBubbleMovingTool::CBubbleMovingTool;

    void Move(CZumplingPanel* pPanel) override;

    // The row's normal bubbles end as one run against the right edge, in order.
    void MoveRowRight(int32_t nRow);
};

// Bubbles fall down their columns, then slide right along their rows. The two
// steps are offered separately so that a refilled column can be slid in afterwards.
class CBubbleMovingToolVH : public CBubbleMovingTool {
public:
    using CBubbleMovingTool::CBubbleMovingTool;

    void Move(CZumplingPanel* pPanel) override;
    virtual void MoveDown(CZumplingPanel* pPanel);
    virtual void MoveRight(CZumplingPanel* pPanel);

    void MoveColumnDown(int32_t nCol);
    void MoveRowRight(int32_t nRow);
};
