// Pens: plain values, copied into a context when selected.
#pragma once

#include "platform/gdi/types.h"

enum : int { PS_SOLID = 0 };

// A solid pen of a width (in pixels) and a colour.
class CPen {
public:
    CPen() = default;
    CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }
    virtual ~CPen() = default;
    CPen(const CPen&) = delete;
    CPen& operator=(const CPen&) = delete;

    BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor);
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_bCreated ? this : nullptr; }

    COLORREF GetColor() const { return m_crColor; }
    int GetWidth() const { return m_nWidth; }

private:
    bool m_bCreated = false;
    int m_nWidth = 1;
    COLORREF m_crColor = 0;
};
