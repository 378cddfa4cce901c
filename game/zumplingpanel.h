// The game panel: the window that holds the whole game. It owns the board's
// cells, the selection, the undo history, the bubble images, the zone layout,
// the context menu and the text font, and keeps the scores and the player's
// switches.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/window/menu.h"
#include "platform/window/wnd.h"

class CBubble;
class CBubbleSelector;
class CUndoManager;
class CBubbleImageList;
class CBubbleLayout;
class CDC;

// How the gaps close after a removal; also the index of the best scores and the
// name of their stored values.
enum MovingType : int32_t {
    MovingTypeStardard = 0,
    MovingTypeContinuing = 1,
    MovingTypeMoving = 2,
    MovingTypeBigMoving = 3,
};
constexpr int kMovingTypeCount = 4;

// The stored value name of each moving type's best score.
extern const char* const g_pszMovingTypeNames[kMovingTypeCount];

class CZumplingPanel : public CWnd {
public:
    CZumplingPanel();
    ~CZumplingPanel() override;

    void Init(int nCols, int nRows);
    void NewGame(BOOL bAsk);
    void RandomizeBubbles(int nColors);

    // Zones
    void CalcLayout();
    void SetBubblesOffset(int x, int y);

    // Board
    void SelectGroup(CBubble* pBubble);
    CBubble* BubbleFromPoint(int x, int y);
    BOOL IsColumnEmpty(int nCol);
    void RefillColumn(int nCol, int nColors);
    BOOL IsGameOver();
    // Takes the selected group off the board: score, snapshot, collapse by the
    // current moving type, refill, and the end of the game when no move is left.
    void RemoveSelection();

    // Message handlers
    void OnLButtonDown(UINT nFlags, CPoint point) override;
    void OnLButtonUp(UINT nFlags, CPoint point) override;
    void OnRButtonDown(UINT nFlags, CPoint point) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* pDC) override;
    BOOL OnCommand(UINT nID) override;
    BOOL OnUpdateCommandUI(CCmdUI* pCmdUI) override;

    // Commands of the context menu
    void OpenContextMenu(CPoint point);
    void OnUndo();
    void OnUpdateUndo(CCmdUI* pCmdUI);
    void OnShow3D();
    void OnUpdateShow3D(CCmdUI* pCmdUI);
    void OnBackgroundSoundOff();
    void OnUpdateBackgroundSoundOff(CCmdUI* pCmdUI);
    void OnMovingType(UINT nID);
    void OnUpdateMovingType(CCmdUI* pCmdUI);
    void OnAppExit();

    // Painting. The measuring step makes the panel font for pDC's resolution
    // (once, when pDC has one) and answers where the texts "新游戏" and "菜单"
    // lie for the client rectangle rcClient, in that font; without a layout
    // there are no buttons (FALSE, nothing written). The drawing routines only
    // read the panel.
    BOOL MeasureTextButtons(const CRect& rcClient, CDC* pDC, CRect* pNewGame, CRect* pMenu);
    void DrawFrontZone(CDC* pDC) const;
    void DrawMiddleZone(CDC* pDC) const;
    void DrawBubbles(CDC* pDC) const;
    void DrawBubble(CDC* pDC, const CBubble* pBubble) const;
    void DrawSelectionFrame(CDC* pDC) const;
    void DrawFeetZone(CDC* pDC) const;
    void DrawSelectionScore(CDC* pDC) const;

    // The panel's state; the game's rules, commands and painters read and
    // write it directly.
    int32_t m_nCellSize;
    int32_t m_nRadius;
    int32_t m_nCols;
    int32_t m_nRows;
    int32_t m_nScore;
    int32_t m_nMaxScore;
    int32_t m_nMovingType;
    BOOL m_bShow3D;
    int32_t m_nColors;
    int32_t m_nBestScores[kMovingTypeCount];
    CRect m_rcMenu;
    CRect m_rcNewGame;
    CRect m_rcMiddleZone;
    CFont m_font;
    CMenu m_menu;
    BOOL m_bBackgroundSoundOff;
    CBubble* m_pBubbles;
    CBubbleSelector* m_pBubbleSelector;
    CUndoManager* m_pUndoManager;
    CBubbleImageList* m_pBubbleImageList;
    CBubbleLayout* m_pBubbleLayout;

    // Stores the four best scores in one save; a stored best is never lowered.
    // While another window of the game is saving, the four wait beside the
    // store for that one to fold them in. A save at a game end holds the
    // window a frame at most; one at exit that cannot leave them beside the
    // store waits a couple of seconds for the other, and says on failure that
    // the best scores could not be saved, and why.
    void SaveBestScores(BOOL bAtExit = FALSE);

private:
    void StartBackgroundSound();
};
