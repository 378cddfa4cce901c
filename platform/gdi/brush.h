// Brushes: plain values, copied into a context when selected.
#pragma once

#include "platform/gdi/types.h"

// A solid brush of a colour.
class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }
    virtual ~CBrush() = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    BOOL CreateSolidBrush(COLORREF crColor);
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_bCreated ? this : nullptr; }

    COLORREF GetColor() const { return m_crColor; }

private:
    bool m_bCreated = false;
    COLORREF m_crColor = 0;
};
