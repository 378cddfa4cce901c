// Clicks on the panel: the two text buttons, selecting a group and removing it.
#include <climits>
#include <new>

#include "board/boardquery.h"
#include "board/bubble.h"
#include "board/bubblemovingtool.h"
#include "board/bubbleselector.h"
#include "game/zumplingpanel.h"
#include "platform/base/inputtrace.h"
#include "platform/mmsystem/playsound.h"
#include "platform/window/resource.h"
#include "res/resource.h"
#include "undo/undomanager.h"

namespace {
// The trace of a press that landed on the board: the cell under it and the
// group it selected, or that nothing is selected.
void TraceBoardPress(CPoint point, const CBubble* pBubble, const CBubbleSelector* pSelector) {
    if (!zplat::IsInputTraced())
        return;
    if (!pBubble) {
        zplat::InputTrace("left press at (%d, %d): no ball there, nothing selected", point.x,
                          point.y);
        return;
    }
    zplat::InputTrace("left press at (%d, %d): ball at column %d, row %d, colour %d: a group of "
                      "%d selected",
                      point.x, point.y, pBubble->m_nCol, pBubble->m_nRow, pBubble->m_nColor,
                      pSelector ? pSelector->GetCount() : 0);
}
} // namespace

void CZumplingPanel::OnLButtonDown(UINT nFlags, CPoint point) {
    CWnd::OnLButtonDown(nFlags, point);

    if (m_rcNewGame.PtInRect(point)) {
        zplat::InputTrace("left press at (%d, %d): new game", point.x, point.y);
        NewGame(TRUE);
        Invalidate(FALSE);
        return;
    }
    if (m_rcMenu.PtInRect(point)) {
        zplat::InputTrace("left press at (%d, %d): the menu", point.x, point.y);
        OpenContextMenu(point);
        return;
    }

    if (!m_pBubbleSelector) {
        m_pBubbleSelector = new (std::nothrow) CBubbleSelector;
        ASSERT_FATAL(m_pBubbleSelector != nullptr);
        CBubble* pBubble = BubbleFromPoint(point.x, point.y);
        if (pBubble) {
            SelectGroup(pBubble);
            Invalidate(FALSE);
        }
        TraceBoardPress(point, pBubble, m_pBubbleSelector);
        return;
    }
    if (m_pBubbleSelector->PtInSelection(point)) {
        zplat::InputTrace("left press at (%d, %d): the group of %d removed", point.x, point.y,
                          m_pBubbleSelector->GetCount());
        RemoveSelection();
        return;
    }
    m_pBubbleSelector->UnselectAll();
    m_pBubbleSelector->RemoveAll();
    CBubble* pBubble = BubbleFromPoint(point.x, point.y);
    if (pBubble)
        SelectGroup(pBubble);
    Invalidate(FALSE);
    TraceBoardPress(point, pBubble, m_pBubbleSelector);
}

void CZumplingPanel::OnLButtonUp(UINT nFlags, CPoint point) {
    CWnd::OnLButtonUp(nFlags, point);
}

void CZumplingPanel::RemoveSelection() {
    if (!m_pBubbleSelector || !m_pBubbles)
        return;
    CWaitCursor Waiting;
    const int n = m_pBubbleSelector->GetCount();
    const int nGain = n * n - n;

    PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC);
    // A very long game in a continuing type keeps its score at the largest one
    // the counter holds rather than wrapping round to a negative number.
    m_nScore = (m_nScore > INT32_MAX - nGain) ? INT32_MAX : m_nScore + nGain;

    CBubble2DArray bubble2dArray(m_pBubbles, m_nCols, m_nRows);
    if (m_pUndoManager)
        m_pUndoManager->PushScene(bubble2dArray, nGain);

    switch (m_nMovingType) {
    case MovingTypeStardard:
    case MovingTypeContinuing: {
        CBubbleMovingToolV movingToolV(m_pBubbles, m_nCols, m_nRows);
        movingToolV.Move(this);
        if (m_nMovingType == MovingTypeContinuing && IsColumnEmpty(0))
            RefillColumn(0, m_nColors);
        break;
    }
    case MovingTypeMoving:
    case MovingTypeBigMoving: {
        CBubbleMovingToolVH movingToolVH(m_pBubbles, m_nCols, m_nRows);
        movingToolVH.MoveDown(this);
        movingToolVH.MoveRight(this);
        if (m_nMovingType == MovingTypeBigMoving && IsColumnEmpty(0)) {
            RefillColumn(0, m_nColors);
            movingToolVH.MoveRight(this);
        }
        break;
    }
    default:
        ASSERT(!"unknown moving type");
        break;
    }

    m_pBubbleSelector->RemoveAll();
    Invalidate(FALSE);

    if (IsGameOver()) {
        // The final score is measured against the best of the moving type it
        // was played in, whichever type the last paint showed.
        if (m_nMovingType >= 0 && m_nMovingType < kMovingTypeCount) {
            m_nMaxScore = m_nBestScores[m_nMovingType];
            const bool bNewBest = m_nScore > m_nMaxScore;
            if (m_nScore >= m_nMaxScore)
                m_nMaxScore = m_nScore;
            m_nBestScores[m_nMovingType] = m_nMaxScore;
            // A new best is stored as soon as the frame that ends the game is
            // on screen, so a crash or a lost display later loses nothing; the
            // save waits for that frame rather than delaying it.
            if (bNewBest)
                PostAfterNextPaint([this] { SaveBestScores(); });
        }
        m_nScore = 0;
        NewGame(FALSE);
    }
}

CBubble* CZumplingPanel::BubbleFromPoint(int x, int y) {
    return ::BubbleFromPoint(m_pBubbles, m_nCols, m_nRows, CPoint(x, y));
}

BOOL CZumplingPanel::IsColumnEmpty(int nCol) {
    return ::IsColumnEmpty(m_pBubbles, m_nCols, m_nRows, nCol);
}

void CZumplingPanel::RefillColumn(int nCol, int nColors) {
    ::RefillColumn(m_pBubbles, m_nCols, m_nRows, nCol, nColors);
}

BOOL CZumplingPanel::IsGameOver() {
    return ::IsGameOver(m_pBubbles, m_nCols, m_nRows);
}
