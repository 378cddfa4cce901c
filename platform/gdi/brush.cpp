/*
 * Keeps a brush's colour and created flag; a created brush must be deleted before CreateSolidBrush
 * accepts another colour.
 */
#include "platform/gdi/brush.h"

BOOL CBrush::CreateSolidBrush(COLORREF crColor) {
    ASSERT(!m_bCreated);
    if (m_bCreated)
        return FALSE;
    m_bCreated = true;
    m_crColor = crColor;
    return TRUE;
}

BOOL CBrush::DeleteObject() {
    if (!m_bCreated)
        return FALSE;
    m_bCreated = false;
    return TRUE;
}
