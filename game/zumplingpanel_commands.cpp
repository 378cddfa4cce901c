// The context menu and its commands: undo, the look, the background sound,
// the moving type and exit.
#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "game/zumplingpanel.h"
#include "platform/base/inputtrace.h"
#include "platform/window/dialog.h"
#include "res/resource.h"
#include "undo/undomanager.h"

// The menu marks, the command range checks and OnMovingType take command
// ID_MOVING_STANDARD + n for moving type n.
static_assert(ID_MOVING_CONTINUING == ID_MOVING_STANDARD + MovingTypeContinuing &&
                  ID_MOVING_MOVING == ID_MOVING_STANDARD + MovingTypeMoving &&
                  ID_MOVING_BIG_MOVING == ID_MOVING_STANDARD + MovingTypeBigMoving &&
                  kMovingTypeCount == MovingTypeBigMoving + 1,
              "the moving-type commands run without a gap, in the order of the moving types");

void CZumplingPanel::OnRButtonDown(UINT nFlags, CPoint point) {
    CWnd::OnRButtonDown(nFlags, point);
    const BOOL bMenu = m_rcMenu.PtInRect(point);
    zplat::InputTrace("right press at (%d, %d): %s", point.x, point.y,
                      bMenu ? "the menu" : "nothing there");
    if (bMenu)
        OpenContextMenu(point);
}

void CZumplingPanel::OpenContextMenu(CPoint point) {
    if (!m_menu.GetSafeHmenu())
        return;
    CMenu* pPopup = m_menu.GetSubMenu(0);
    if (!pPopup)
        return;
    CPoint ptScreen = point;
    ClientToScreen(&ptScreen);

    pPopup->CheckMenuItem(ID_SHOW_3D, MF_BYCOMMAND | (m_bShow3D == 1 ? MF_CHECKED : MF_UNCHECKED));
    pPopup->CheckMenuItem(ID_BACKGROUND_SOUND_OFF,
                          MF_BYCOMMAND | (m_bBackgroundSoundOff ? MF_CHECKED : MF_UNCHECKED));
    for (UINT nID = ID_MOVING_STANDARD; nID <= ID_MOVING_BIG_MOVING; ++nID)
        pPopup->CheckMenuItem(nID, MF_BYCOMMAND |
                                       (m_nMovingType == static_cast<int>(nID - ID_MOVING_STANDARD)
                                            ? MF_CHECKED
                                            : MF_UNCHECKED));
    pPopup->TrackPopupMenu(TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_LEFTBUTTON, ptScreen.x, ptScreen.y,
                           this);
}

BOOL CZumplingPanel::OnCommand(UINT nID) {
    switch (nID) {
    case ID_UNDO:
        OnUndo();
        return TRUE;
    case ID_SHOW_3D:
        OnShow3D();
        return TRUE;
    case ID_BACKGROUND_SOUND_OFF:
        OnBackgroundSoundOff();
        return TRUE;
    case ID_APP_EXIT:
        OnAppExit();
        return TRUE;
    default:
        if (nID >= ID_MOVING_STANDARD && nID <= ID_MOVING_BIG_MOVING) {
            OnMovingType(nID);
            return TRUE;
        }
        return CWnd::OnCommand(nID);
    }
}

BOOL CZumplingPanel::OnUpdateCommandUI(CCmdUI* pCmdUI) {
    switch (pCmdUI->m_nID) {
    case ID_UNDO:
        OnUpdateUndo(pCmdUI);
        return TRUE;
    case ID_SHOW_3D:
        OnUpdateShow3D(pCmdUI);
        return TRUE;
    case ID_BACKGROUND_SOUND_OFF:
        OnUpdateBackgroundSoundOff(pCmdUI);
        return TRUE;
    case ID_APP_EXIT:
        return TRUE;
    default:
        if (pCmdUI->m_nID >= ID_MOVING_STANDARD && pCmdUI->m_nID <= ID_MOVING_BIG_MOVING) {
            OnUpdateMovingType(pCmdUI);
            return TRUE;
        }
        return CWnd::OnUpdateCommandUI(pCmdUI);
    }
}

void CZumplingPanel::OnUndo() {
    if (!m_pUndoManager || !m_pBubbles)
        return;
    // The group on show goes back to normal first: with nothing to take back
    // the board stays, and its cells must not stay selected once the list is
    // emptied, or the next removal would take them off with it.
    if (m_pBubbleSelector)
        m_pBubbleSelector->UnselectAll();
    CBubble2DArray bubble2dArray(m_pBubbles, m_nCols, m_nRows);
    const int nGain = m_pUndoManager->PopScene(bubble2dArray);
    m_nScore -= nGain;
    if (m_nScore <= 0)
        m_nScore = 0;
    if (m_pBubbleSelector)
        m_pBubbleSelector->RemoveAll();
    Invalidate(FALSE);
}

void CZumplingPanel::OnUpdateUndo(CCmdUI* pCmdUI) {
    pCmdUI->Enable((m_pUndoManager && m_pUndoManager->CanUndo()) ? TRUE : FALSE);
}

void CZumplingPanel::OnShow3D() {
    m_bShow3D = (m_bShow3D == 1) ? 0 : 1;
    Invalidate(FALSE);
}

void CZumplingPanel::OnUpdateShow3D(CCmdUI* pCmdUI) {
    pCmdUI->SetCheck(m_bShow3D == 1 ? 1 : 0);
}

void CZumplingPanel::OnBackgroundSoundOff() {
    m_bBackgroundSoundOff = m_bBackgroundSoundOff ? 0 : 1;
}

// The mark comes from the popup's preparation.
void CZumplingPanel::OnUpdateBackgroundSoundOff(CCmdUI*) {}

void CZumplingPanel::OnMovingType(UINT nID) {
    m_nMovingType = static_cast<int32_t>(nID - ID_MOVING_STANDARD);
}

// The mark comes from the popup's preparation.
void CZumplingPanel::OnUpdateMovingType(CCmdUI*) {}

void CZumplingPanel::OnAppExit() {
    PostQuitMessage(0);
}
