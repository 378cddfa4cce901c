/*
 * Creates solid pens, refusing a second creation until the pen is deleted.
 */
#include "platform/gdi/pen.h"

#include <algorithm>

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    ASSERT(!m_bCreated);
    ASSERT(nPenStyle == PS_SOLID);
    if (m_bCreated || nPenStyle != PS_SOLID)
        return FALSE;
    m_bCreated = true;
    // A width of 0 or less becomes 1.
    m_nWidth = std::max(1, nWidth);
    m_crColor = crColor;
    return TRUE;
}

BOOL CPen::DeleteObject() {
    if (!m_bCreated)
        return FALSE;
    // Width and colour stay readable afterwards.
    m_bCreated = false;
    return TRUE;
}
