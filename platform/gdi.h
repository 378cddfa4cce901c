// Drawing: device contexts, pens, brushes, fonts, bitmaps and image lists.
//
// Coordinates are the window's pixels ("logical" and "device" units are the
// same pixels in the only mapping mode there is, apart from the window origin).
// On a screen of twice the density every such pixel is backed by 2 x 2 of the
// screen's own: lines, ellipses, text and icons are drawn at the screen's full
// resolution, while every rectangle keeps its size in window pixels.
//
// Lines and ellipses are not antialiased, so that they land on exactly the
// pixels the game expects; text is drawn smooth.
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"
#include "platform/wnd.h"

class CDC;

// Colours: red in the low byte, then green, then blue (0x00BBGGRR).
using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF cr) {
    return static_cast<BYTE>(cr & 0xFF);
}
constexpr BYTE GetGValue(COLORREF cr) {
    return static_cast<BYTE>((cr >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF cr) {
    return static_cast<BYTE>((cr >> 16) & 0xFF);
}

// Handles: null when the object has not been created.
struct DCImpl;
using HDC = DCImpl*;
using HGDIOBJ = const void*;

// System colours, with the values of the common desktop scheme.
enum : int {
    COLOR_WINDOWTEXT = 1,
    COLOR_HIGHLIGHTTEXT = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_BTNSHADOW = 4,
};
COLORREF GetSysColor(int nIndex);

// System metrics: the size of a large icon.
enum : int { SM_CXICON = 1, SM_CYICON = 2 };
int GetSystemMetrics(int nIndex);

enum : int { PS_SOLID = 0 };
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

// Font description.
enum : int { FW_NORMAL = 400, FW_BOLD = 700 };
enum : BYTE {
    ANSI_CHARSET = 0,
    OUT_DEFAULT_PRECIS = 0,
    CLIP_DEFAULT_PRECIS = 0,
    CLIP_CHARACTER_PRECIS = 1,
    DEFAULT_QUALITY = 0,
    DEFAULT_PITCH = 0x00,
    FF_DONTCARE = 0x00,
    FF_DECORATIVE = 0x50,
};

// Image lists.
enum : UINT { ILC_MASK = 0x01, ILC_COLOR32 = 0x20 };
enum : UINT { ILD_NORMAL = 0x00, ILD_TRANSPARENT = 0x01 };
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;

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

struct FontImpl;

// A font from a description. The face is asked of the system, which answers
// with a metric-compatible face when it lacks the one named, and fills in
// glyphs the face lacks (Chinese, say) from a face that has them.
class CFont {
public:
    CFont();
    virtual ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // nHeight < 0: character height in pixels; > 0: cell height (characters
    // plus internal leading); 0: a default size. Width, escapement,
    // orientation, character set and the precisions are taken as the default.
    // A font that is already created is not created again (FALSE).
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight,
                    BYTE bItalic, BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet,
                    BYTE nOutPrecision, BYTE nClipPrecision, BYTE nQuality, BYTE nPitchAndFamily,
                    const char* pszFacename);
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_pImpl.get(); }

    // The family the system chose for the description ("" before CreateFont).
    std::string GetResolvedFamily() const;
    // The character height in pixels, as CreateFont was given it.
    int GetPixelSize() const;

private:
    friend struct DCImpl;
    friend class CDC;
    std::shared_ptr<FontImpl> m_pImpl;
};

struct BitmapImpl;

// A colour bitmap; behind it, an image at the density of the context it was
// made compatible with.
class CBitmap {
public:
    CBitmap();
    virtual ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // nWidth x nHeight window pixels, black, at the density of pDC (of the
    // screen when pDC is null). Fails for an empty size.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    // Releases the picture; a context that still holds the bitmap draws on
    // nothing from then on.
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_pImpl.get(); }
    // Its size in window pixels.
    CSize GetSize() const;

private:
    friend struct DCImpl;
    friend class CDC;
    friend struct BitmapAccess;
    std::unique_ptr<BitmapImpl> m_pImpl;
};

struct ImageListImpl;

// Equal-sized images with transparency masks, drawn one at a time.
class CImageList {
public:
    CImageList();
    virtual ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Images of cx x cy pixels; nFlags: ILC_COLOR32, ILC_MASK. The counts only
    // size the first allocations.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    BOOL DeleteImageList();
    HGDIOBJ GetSafeHandle() const { return m_pImpl.get(); }

    // Appends the icon (its picture for twice the density with it); answers
    // its index, or -1.
    int Add(HICON hIcon);
    int GetImageCount() const;
    // Answers the previous background colour. ILD_NORMAL shows it where an
    // image is transparent, unless it is CLR_NONE.
    COLORREF SetBkColor(COLORREF cr);
    // Draws sz pixels of image nImage, from ptOrigin inside the image, at pt.
    // ILD_TRANSPARENT draws through the mask alone: transparent pixels leave
    // the device as it was, the others replace it. An index the list does not
    // hold draws nothing (FALSE).
    BOOL DrawIndirect(CDC* pDC, int nImage, CPoint pt, CSize sz, CPoint ptOrigin,
                      UINT fStyle = ILD_NORMAL) const;

private:
    std::unique_ptr<ImageListImpl> m_pImpl;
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
