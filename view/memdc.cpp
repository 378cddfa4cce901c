/*
 * Construction matches the buffer's coordinates to the target's; destruction copies first, then
 * dismantles the buffer.
 */
#include "view/memdc.h"

CMemDC::CMemDC(CDC* pDC, const CRect* pRect) : m_pOldBitmap(nullptr), m_pTargetDC(pDC) {
    ASSERT_FATAL(pDC != nullptr);
    if (pRect)
        m_rcArea = *pRect;
    else
        pDC->GetClipBox(&m_rcArea);

    CreateCompatibleDC(pDC);
    // Bitmaps are sized in device pixels, so the area is converted here and back below.
    pDC->LPtoDP(&m_rcArea);
    m_bitmap.CreateCompatibleBitmap(pDC, m_rcArea.Width(), m_rcArea.Height());
    m_pOldBitmap = SelectObject(&m_bitmap);

    SetMapMode(pDC->GetMapMode());
    SetWindowExt(pDC->GetWindowExt());
    SetViewportExt(pDC->GetViewportExt());
    pDC->DPtoLP(&m_rcArea);
    // With left 50, drawing at x 50 lands in bitmap column 0.
    SetWindowOrg(m_rcArea.left, m_rcArea.top);

    FillSolidRect(m_rcArea, GetSysColor(COLOR_WINDOWTEXT));
}

CMemDC::~CMemDC() {
    m_pTargetDC->BitBlt(m_rcArea.left, m_rcArea.top, m_rcArea.Width(), m_rcArea.Height(), this,
                        m_rcArea.left, m_rcArea.top, SRCCOPY);
    // GDI cannot delete a bitmap while it is selected into a DC.
    if (m_pOldBitmap)
        SelectObject(m_pOldBitmap);
    m_bitmap.DeleteObject();
    DeleteDC();
}
