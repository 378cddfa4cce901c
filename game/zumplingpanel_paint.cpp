// The panel's painting: the scores, the board with the selection's outline, the
// two text buttons and the score badge, composed off-screen and copied to the
// screen in one go. A paint first measures (the font and the two text buttons)
// and stores what the click handlers and the game's end read from it: the
// button rectangles and the best score on show. The drawing routines after it
// only read the panel.
#include "game/zumplingpanel.h"

#include <cstdio>
#include <string>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "platform/base/inputtrace.h"
#include "platform/base/text.h"
#include "view/bubbleimagelist.h"
#include "view/bubblelayout.h"
#include "view/memdc.h"

namespace {

constexpr int kFontPoints = 9;
constexpr COLORREF kScoreRed = RGB(255, 0, 0);
constexpr COLORREF kOutlineBlack = RGB(0, 0, 0);
constexpr COLORREF kBadgeYellow = RGB(255, 255, 0);

constexpr const char* kScoreLabel = ZTEXT("Zumpling", "得分:");
constexpr const char* kBestLabel = ZTEXT("Zumpling", "最高分:");
constexpr const char* kBestLabelAndScore = ZTEXT("Zumpling", "最高分:%d");
constexpr const char* kNewGameText = ZTEXT("Zumpling", "新游戏");
constexpr const char* kMenuText = ZTEXT("Zumpling", "菜单");

std::string Format(const char* pszFormat, int n) {
    char sz[64];
    std::snprintf(sz, sizeof sz, pszFormat, n);
    return sz;
}

// The bounding box of a single-line text in the context's current font.
CSize Measure(CDC* pDC, const std::string& sText) {
    CRect rc(0, 0, 0, 0);
    pDC->DrawText(sText, &rc, DT_SINGLELINE | DT_CALCRECT);
    return rc.Size();
}

void DrawLeftTop(CDC* pDC, const std::string& sText, CRect rcText) {
    pDC->DrawText(sText, &rcText, DT_SINGLELINE | DT_LEFT | DT_TOP);
}

// The two outer strips, rebuilt from the client rectangle at every paint.
CRect FrontZoneOf(const CRect& rcClient, const CBubbleLayout& layout) {
    return {rcClient.left, rcClient.top, rcClient.right, rcClient.top + layout.GetFrontHeight()};
}
CRect FeetZoneOf(const CRect& rcClient, const CBubbleLayout& layout) {
    return {rcClient.left, rcClient.bottom - layout.GetFeetHeight(), rcClient.right,
            rcClient.bottom};
}

} // namespace

void CZumplingPanel::OnPaint() {
    CPaintDC dc(this);
    CRect rcClient;
    GetClientRect(&rcClient);
    // What this paint shows, kept for the clicks and the game's end until the next one.
    CRect rcNewGame, rcMenu;
    if (MeasureTextButtons(rcClient, &dc, &rcNewGame, &rcMenu)) {
        m_rcNewGame = rcNewGame;
        m_rcMenu = rcMenu;
    }
    // The front zone shows the best score only when there is a layout to place it.
    if (m_pBubbleLayout)
        m_nMaxScore = m_nBestScores[m_nMovingType];

    if (zplat::IsInputTraced()) {
        CRect rcPaint;
        dc.GetClipBox(&rcPaint);
        zplat::InputTrace("paint of (%d, %d)-(%d, %d): score %d, %d balls selected", rcPaint.left,
                          rcPaint.top, rcPaint.right, rcPaint.bottom, m_nScore,
                          m_pBubbleSelector ? m_pBubbleSelector->GetCount() : 0);
    }

    CMemDC memdc(&dc);
    // Each later part is drawn over the earlier ones: the badge lies on top.
    DrawFrontZone(&memdc);
    DrawMiddleZone(&memdc);
    DrawFeetZone(&memdc);
    DrawSelectionScore(&memdc);
}

BOOL CZumplingPanel::MeasureTextButtons(const CRect& rcClient, CDC* pDC, CRect* pNewGame,
                                        CRect* pMenu) {
    // Made once, at the first paint that has a device to ask for its resolution.
    if (!m_font.GetSafeHandle() && pDC->GetDeviceCaps(LOGPIXELSY) > 0) {
        const int nHeight = -((kFontPoints * pDC->GetDeviceCaps(LOGPIXELSY) + 36) / 72);
        m_font.CreateFont(nHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, 0, ANSI_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DECORATIVE, "Arial");
    }
    if (!m_pBubbleLayout)
        return FALSE;
    const CRect rcFeet = FeetZoneOf(rcClient, *m_pBubbleLayout);
    const CFont* pOldFont = m_font.GetSafeHandle() ? pDC->SelectObject(&m_font) : nullptr;
    // Only the texts are buttons, both hanging from the zone's top edge.
    CSize size = Measure(pDC, kNewGameText);
    pNewGame->SetRect(rcFeet.left, rcFeet.top, rcFeet.left + size.cx, rcFeet.top + size.cy);
    size = Measure(pDC, kMenuText);
    pMenu->SetRect(rcFeet.right - size.cx, rcFeet.top, rcFeet.right, rcFeet.top + size.cy);
    if (pOldFont)
        pDC->SelectObject(pOldFont);
    return TRUE;
}

BOOL CZumplingPanel::OnEraseBkgnd(CDC*) {
    // The paint lays every pixel of its area itself.
    return FALSE;
}

void CZumplingPanel::DrawFrontZone(CDC* pDC) const {
    if (!m_pBubbleLayout)
        return;
    pDC->SetBkMode(TRANSPARENT);
    CRect rcClient;
    GetClientRect(&rcClient);
    const CRect rcFront = FrontZoneOf(rcClient, *m_pBubbleLayout);
    const CFont* pOldFont = m_font.GetSafeHandle() ? pDC->SelectObject(&m_font) : nullptr;

    pDC->SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    std::string sText = kScoreLabel;
    const CSize size1 = Measure(pDC, sText);
    DrawLeftTop(pDC, sText,
                CRect(rcFront.left, rcFront.top, rcFront.left + size1.cx, rcFront.top + size1.cy));

    pDC->SetTextColor(kScoreRed);
    sText = Format("%d", m_nScore);
    const CSize size2 = Measure(pDC, sText);
    DrawLeftTop(pDC, sText,
                CRect(rcFront.left + size1.cx, rcFront.top, rcFront.left + size1.cx + size2.cx,
                      rcFront.top + size2.cy));

    pDC->SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    // The label starts where label and number together would start, flush right.
    const CSize sizeAll = Measure(pDC, zplat::FormatText(kBestLabelAndScore, m_nMaxScore));
    DrawLeftTop(
        pDC, kBestLabel,
        CRect(rcFront.right - sizeAll.cx, rcFront.top, rcFront.right, rcFront.top + sizeAll.cy));

    pDC->SetTextColor(kScoreRed);
    sText = Format("%d", m_nMaxScore);
    const CSize size4 = Measure(pDC, sText);
    DrawLeftTop(
        pDC, sText,
        CRect(rcFront.right - size4.cx, rcFront.top, rcFront.right, rcFront.top + size4.cy));

    if (pOldFont)
        pDC->SelectObject(pOldFont);
}

void CZumplingPanel::DrawMiddleZone(CDC* pDC) const {
    DrawBubbles(pDC);
    DrawSelectionFrame(pDC);
}

void CZumplingPanel::DrawBubbles(CDC* pDC) const {
    if (!m_pBubbles)
        return;
    // A 1-pixel border around the field.
    CRect rcField = m_rcMiddleZone;
    pDC->FillSolidRect(rcField, GetSysColor(COLOR_INACTIVECAPTION));
    rcField.DeflateRect(1);
    pDC->FillSolidRect(rcField, GetSysColor(COLOR_BTNSHADOW));
    for (int nRow = 0; nRow < m_nRows; ++nRow)
        for (int nCol = 0; nCol < m_nCols; ++nCol)
            DrawBubble(pDC, &m_pBubbles[nCol + nRow * m_nCols]);
}

void CZumplingPanel::DrawBubble(CDC* pDC, const CBubble* pBubble) const {
    if (!m_pBubbleImageList || !m_pBubbleImageList->IsValid())
        return;
    // Empty cells draw nothing in either look: the field shows through.
    if (m_bShow3D)
        m_pBubbleImageList->Draw3D(pDC, pBubble);
    else
        m_pBubbleImageList->DrawFlat(pDC, pBubble);
}

void CZumplingPanel::DrawSelectionFrame(CDC* pDC) const {
    if (!m_pBubbleSelector || m_pBubbleSelector->GetCount() < 2)
        return;
    const CBubble2DArray bubble2dArray(m_pBubbles, m_nCols, m_nRows);
    auto isSelected = [&bubble2dArray](int nCol, int nRow) {
        // Beyond the board's edge there is no neighbour.
        const CBubble* p = bubble2dArray.GetAt(nCol, nRow);
        return p && p->m_nState == BUBBLE_SELECTED;
    };
    for (int i = 0; i < m_pBubbleSelector->GetCount(); ++i) {
        const CBubble* pBubble = m_pBubbleSelector->GetAt(i);
        if (!pBubble || pBubble->m_nState != BUBBLE_SELECTED)
            continue;
        CPen penBlack;
        penBlack.CreatePen(PS_SOLID, 1, kOutlineBlack);
        CPen* pOldPen = pDC->SelectObject(&penBlack);

        const int c = pBubble->m_nCol, r = pBubble->m_nRow;
        const int X = pBubble->m_nOffsetX + pBubble->m_nCenterX;
        const int Y = pBubble->m_nOffsetY + pBubble->m_nCenterY;
        // r + 1 is half a cell: the sides run along the cell boundaries, and a
        // side shared with another selected cell is left out.
        const int d = pBubble->m_nRadius + 1;
        if (!isSelected(c - 1, r)) {
            pDC->MoveTo(X - d, Y - d);
            pDC->LineTo(X - d, Y + d);
        }
        if (!isSelected(c + 1, r)) {
            pDC->MoveTo(X + d, Y - d);
            pDC->LineTo(X + d, Y + d);
        }
        if (!isSelected(c, r - 1)) {
            pDC->MoveTo(X - d, Y - d);
            pDC->LineTo(X + d, Y - d);
        }
        if (!isSelected(c, r + 1)) {
            pDC->MoveTo(X - d, Y + d);
            pDC->LineTo(X + d, Y + d);
        }
        pDC->SelectObject(pOldPen);
        penBlack.DeleteObject();
    }
}

void CZumplingPanel::DrawFeetZone(CDC* pDC) const {
    if (!m_pBubbleLayout)
        return;
    CRect rcClient;
    GetClientRect(&rcClient);
    const CRect rcFeet = FeetZoneOf(rcClient, *m_pBubbleLayout);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
    const CFont* pOldFont = m_font.GetSafeHandle() ? pDC->SelectObject(&m_font) : nullptr;

    // In the rectangles this paint measured for them.
    DrawLeftTop(pDC, kNewGameText, m_rcNewGame);
    DrawLeftTop(pDC, kMenuText, m_rcMenu);

    CPen pen;
    pen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_HIGHLIGHTTEXT));
    CPen* pOldPen = pDC->SelectObject(&pen);
    pDC->MoveTo(rcFeet.left, rcFeet.top);
    pDC->LineTo(rcFeet.right, rcFeet.top);
    pDC->SelectObject(pOldPen);
    pen.DeleteObject();

    if (pOldFont)
        pDC->SelectObject(pOldFont);
}

void CZumplingPanel::DrawSelectionScore(CDC* pDC) const {
    if (!m_pBubbleSelector)
        return;
    const int n = m_pBubbleSelector->GetCount();
    const int s = n * n - n;
    int32_t iLeftIndex = -1, iTopIndex = -1;
    m_pBubbleSelector->GetBottomLeft(iLeftIndex, iTopIndex);
    if (iLeftIndex == -1 || iTopIndex == -1)
        return;
    // The anchor need not belong to the group: the smallest column and the
    // lowest row may come from different cells.
    const CBubble2DArray bubble2dArray(m_pBubbles, m_nCols, m_nRows);
    const CBubble* pAnchor = bubble2dArray.GetAt(iLeftIndex, iTopIndex);
    if (!pAnchor)
        return;
    // The badge's centre is the top-left corner of the anchor's square moved
    // up and left by half a cell.
    CRect rcBubble = pAnchor->GetRect();
    rcBubble.OffsetRect(-(m_nCellSize / 2), -(m_nCellSize / 2));

    pDC->BeginPath();
    // Measured in the context's own font: both zone painters put theirs back.
    const std::string sText = Format("%d", s);
    const CSize size = Measure(pDC, sText);
    CBrush brush;
    brush.CreateSolidBrush(kBadgeYellow);
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    CBrush* pOldBrush = pDC->SelectObject(&brush);
    CPen* pOldPen = pDC->SelectObject(&pen);

    int R = (size.cx > size.cy ? size.cx : size.cy) / 2;
    if (R < m_nRadius)
        R = m_nRadius;
    CRect rcEllipse(rcBubble.left - R, rcBubble.top - R, rcBubble.left + R, rcBubble.top + R);
    pDC->Ellipse(rcEllipse);
    pDC->EndPath();
    pDC->StrokeAndFillPath();

    pDC->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    pDC->SetBkMode(TRANSPARENT);
    pDC->DrawText(sText, &rcEllipse, DT_SINGLELINE | DT_CENTER | DT_VCENTER);

    pDC->SelectObject(pOldBrush);
    pDC->SelectObject(pOldPen);
    brush.DeleteObject();
    pen.DeleteObject();
}
