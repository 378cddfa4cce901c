// Device contexts: a memory context over a bitmap, or the context of one
// paint of a window. Pens, brushes, fonts and bitmaps are selected into them.
#pragma once

#include <string>

#include "platform/gdi/types.h"
#include "platform/window/wnd.h"

class CPen;
class CBrush;
class CFont;
class CBitmap;

// A context's handle: null when it has no device.
struct DCImpl;
using HDC = DCImpl*;

enum : int { MM_TEXT = 1 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { LOGPIXELSX = 1, LOGPIXELSY = 2 };
// What GetClipBox answers (0 for a context that has no device).
enum : int { NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : DWORD { SRCCOPY = 1 };

// DrawText: single-line texts only; left and top are the default alignment.
enum : UINT {
    DT_LEFT = 0x00,
    DT_TOP = 0x00,
    DT_CENTER = 0x01,
    DT_RIGHT = 0x02,
    DT_VCENTER = 0x04,
    DT_BOTTOM = 0x08,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
};

// A device context. A context without a device (default-constructed and not
// yet made compatible, or deleted) draws nothing and answers FALSE or 0.
class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A memory context at the density of pDC (of the screen when null). It
    // holds a 1 x 1 bitmap until another is selected.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    HDC GetSafeHdc() const { return m_hDC; }

    // Each answers the object it replaced (null for a null argument, which
    // changes nothing). A context starts with a black 1-pixel pen, a white
    // brush and the system font: a bold sans-serif of 9 points.
    CPen* SelectObject(CPen* pPen);
    CBrush* SelectObject(CBrush* pBrush);
    // A font is only read by the contexts it is selected into.
    const CFont* SelectObject(const CFont* pFont);
    CBitmap* SelectObject(CBitmap* pBitmap);
    CPen* GetCurrentPen() const;
    CBrush* GetCurrentBrush() const;
    const CFont* GetCurrentFont() const;
    CBitmap* GetCurrentBitmap() const;

    // LOGPIXELSX, LOGPIXELSY: dots per inch of the window's pixels.
    int GetDeviceCaps(int nIndex) const;
    // The bounding box of what may be drawn: the area being repainted, or a
    // memory context's bitmap; in window pixels, window origin applied.
    int GetClipBox(CRect* pRect) const;

    // Mapping: MM_TEXT only, where the extents are kept but take no effect.
    int GetMapMode() const;
    int SetMapMode(int nMapMode);
    CSize GetWindowExt() const;
    CSize SetWindowExt(CSize size);
    CSize GetViewportExt() const;
    CSize SetViewportExt(CSize size);
    CPoint GetWindowOrg() const;
    // The window pixel that lands on the device's top-left corner.
    CPoint SetWindowOrg(int x, int y);
    void LPtoDP(CRect* pRect) const;
    void DPtoLP(CRect* pRect) const;

    void FillSolidRect(const CRect& rect, COLORREF crColor);

    COLORREF SetTextColor(COLORREF crColor);
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF crColor);
    // OPAQUE (the default) lays the background colour behind drawn text.
    int SetBkMode(int nBkMode);
    int GetBkMode() const;

    // A line covers its start pixel but not its end pixel; the current
    // position moves to the end.
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    // The ellipse inscribed in the rectangle (right and bottom edges outside
    // it), filled with the brush and outlined with the pen.
    BOOL Ellipse(const CRect& rect);
    // A straight line from the current position to the arc's start, then the
    // arc (counter-clockwise for a positive sweep, angles in degrees from the
    // positive x axis). Only whole turns are drawn: a circle through the
    // pixels nRadius away from (x, y). Other sweeps answer FALSE.
    BOOL AngleArc(int x, int y, int nRadius, float fStartAngle, float fSweepAngle);
    // Between BeginPath and EndPath, lines, arcs and ellipses are gathered
    // instead of drawn. StrokeAndFillPath then fills the ellipses and circles
    // with the brush and draws every outline and line with the pen; straight
    // lines enclose no area.
    BOOL BeginPath();
    BOOL EndPath();
    BOOL StrokeAndFillPath();

    // One line of UTF-8 text in the current font, text colour and background
    // mode. With DT_CALCRECT nothing is drawn: the rectangle's right and bottom
    // become left + width and top + height of the text. Answers the height.
    int DrawText(const char* pszText, int nCount, CRect* pRect, UINT nFormat);
    int DrawText(const std::string& text, CRect* pRect, UINT nFormat) {
        return DrawText(text.c_str(), static_cast<int>(text.size()), pRect, nFormat);
    }

    // Copies nWidth x nHeight pixels from (xSrc, ySrc) of pSrcDC to (x, y),
    // pixel for pixel.
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                DWORD dwRop);
    // The icon at its large size, its top-left corner at (x, y).
    BOOL DrawIcon(int x, int y, HICON hIcon);

protected:
    friend struct DCImpl;
    friend struct DCAccess;
    HDC m_hDC = nullptr;
};

// The context of one paint of a window: clipped to the area being repainted.
// Made outside a paint, it has no device and draws nothing.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

protected:
    CWnd* m_pWnd;
};

namespace zplat {
// For tests: told of every text a device context draws (not of those it only
// measures), as the player reads it, with the box it is drawn in.
using TextDrawnHandler = void (*)(void* pContext, const std::string& sText, const CRect& rcText);
void SetTextDrawnHandler(TextDrawnHandler pHandler, void* pContext);
} // namespace zplat
