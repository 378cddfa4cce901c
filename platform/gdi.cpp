/*
 * Draws GDI-style output through Qt: contexts, pens, brushes, fonts, bitmaps and image lists keep
 * their state here and end up as painter calls or as pixels written straight into a 32-bit image.
 * A call on a context lands in its DCImpl, which turns window pixels into device pixels and hands
 * spans and rectangles to Fill. Memory contexts need a bitmap selected before anything shows;
 * paint contexts come into being while their window is repainting. Context and bitmap point at
 * each other while the bitmap is selected, and whichever goes first has to clear the link.
 * Selected pens, brushes and fonts are held by value or by shared reference, so deleting the
 * original does not disturb drawing.
 */
#include "platform/gdi.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/gdi_qt.h"
#include "platform/qtbridge.h"

namespace {

// False both without an application object and with a console-only one, because the cast of either
// gives null. Fonts and screens are asked for only after this test.
bool HaveGuiApp() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// COLORREF keeps red in its lowest byte while QRgb keeps blue there, so the channels have to be
// swapped. qRgb also sets alpha to 255, which matters because Fill stores the value in image
// memory as it is.
QRgb ToRgb(COLORREF cr) {
    return qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

// The point size of the system font, which a context holds until another is selected.
constexpr int kSystemFontPoints = 9;
constexpr int kDefaultDpi = 96;
constexpr int kLargeIconSize = 32;

// A point is 1/72 inch; adding 36, half the divisor, rounds to the nearest pixel. 9 points at 96
// dpi give 900 / 72 = 12, and at 100 dpi 936 / 72 = 13, where the exact value is 12.5.
int PixelsOfPoints(int nPoints, int nDpi) {
    return (nPoints * nDpi + 36) / 72;
}

} // namespace

// ---------------------------------------------------------------------------
// System colours and metrics

COLORREF GetSysColor(int nIndex) {
    switch (nIndex) {
    case COLOR_WINDOWTEXT:
        return RGB(0, 0, 0);
    case COLOR_HIGHLIGHTTEXT:
        return RGB(255, 255, 255);
    case COLOR_INACTIVECAPTION:
        return RGB(191, 205, 219);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    default:
        // An index not listed above comes out black, the same as the window text colour, so a
        // caller cannot tell the two apart.
        return RGB(0, 0, 0);
    }
}

// The icon size is in window pixels and matches the square that DrawIcon fills. Other indices
// answer 0.
int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return kLargeIconSize;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Pens and brushes: plain values, copied into a context when selected.

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    // A pen has to be deleted before it can be created again; a refused call leaves its width and
    // colour as they were.
    ASSERT(!m_bCreated);
    ASSERT(nPenStyle == PS_SOLID);
    if (m_bCreated || nPenStyle != PS_SOLID)
        return FALSE;
    m_bCreated = true;
    // Zero and negative widths become 1. DrawLine counts on this: it splits the width into pixels
    // before and after the line.
    m_nWidth = std::max(1, nWidth);
    m_crColor = crColor;
    return TRUE;
}

// Only the mark is cleared. A context that has this pen selected goes on drawing with the width
// and colour it copied, but the pen cannot be selected again until it is recreated.
BOOL CPen::DeleteObject() {
    if (!m_bCreated)
        return FALSE;
    m_bCreated = false;
    return TRUE;
}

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

// ---------------------------------------------------------------------------
// Fonts

struct FontImpl {
    explicit FontImpl(const QFont& f) : font(f), metrics(f) {}
    QFont font;
    QFontMetrics metrics; // in window pixels, whatever the density
};

namespace {

// Needs a running GUI application, since measuring a font asks Qt's font database. DrawText checks
// for one before it gets here through DCImpl::Font.
std::shared_ptr<FontImpl> MakeSystemFont(int nDpi) {
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(PixelsOfPoints(kSystemFontPoints, nDpi));
    f.setWeight(QFont::Bold);
    return std::make_shared<FontImpl>(f);
}

} // namespace

CFont::CFont() = default;
CFont::~CFont() = default;

// Builds the Qt font from the GDI parameters that have a counterpart here and ignores the others.
// The sign of nHeight picks the meaning: negative is the character height, positive the cell
// height, zero the system font's size.
BOOL CFont::CreateFont(int nHeight, int /*nWidth*/, int /*nEscapement*/, int /*nOrientation*/,
                       int nWeight, BYTE bItalic, BYTE bUnderline, BYTE cStrikeOut,
                       BYTE /*nCharSet*/, BYTE /*nOutPrecision*/, BYTE /*nClipPrecision*/,
                       BYTE /*nQuality*/, BYTE nPitchAndFamily, const char* pszFacename) {
    ASSERT(!m_pImpl);
    if (m_pImpl)
        return FALSE;
    if (!HaveGuiApp()) {
        TRACE("CreateFont: no application to ask for fonts\n");
        return FALSE;
    }
    QFont f(QString::fromUtf8(pszFacename ? pszFacename : ""));
    if ((nPitchAndFamily & 0xF0) == FF_DECORATIVE)
        f.setStyleHint(QFont::Decorative);
    // Zero or less means no preference and becomes the normal weight; other values are kept within
    // 1 to 1000, the range Qt accepts.
    f.setWeight(nWeight <= 0 ? QFont::Normal
                             : static_cast<QFont::Weight>(std::clamp(nWeight, 1, 1000)));
    f.setItalic(bItalic != 0);
    f.setUnderline(bUnderline != 0);
    f.setStrikeOut(cStrikeOut != 0);
    if (nHeight < 0) {
        f.setPixelSize(-nHeight);
    } else if (nHeight > 0) {
        // A cell height includes the internal leading: scale the character
        // height so that ascent plus descent come out at nHeight.
        f.setPixelSize(nHeight);
        // Measures a trial font at nHeight and shrinks it in proportion. If nHeight is 20 and the
        // trial's cell comes to 24, the size becomes 20 * 20 / 24 = 16.7, rounded to 17. The lower
        // bound of 1 keeps tiny heights from asking for a size of zero.
        const QFontMetrics fm(f);
        const int nCell = fm.ascent() + fm.descent();
        if (nCell > 0)
            f.setPixelSize(std::max(
                1, static_cast<int>(std::lround(static_cast<double>(nHeight) * nHeight / nCell))));
    } else {
        f.setPixelSize(PixelsOfPoints(kSystemFontPoints, kDefaultDpi));
    }
    // Shared, because a context that selects the font takes its own reference. DeleteObject then
    // drops just this one, and the context can draw on with the font.
    m_pImpl = std::make_shared<FontImpl>(f);
    return TRUE;
}

BOOL CFont::DeleteObject() {
    if (!m_pImpl)
        return FALSE;
    m_pImpl.reset();
    return TRUE;
}

// The family Qt really matched, which can differ from the requested face name when that is not
// installed. Empty when no font has been created.
std::string CFont::GetResolvedFamily() const {
    return m_pImpl ? QFontInfo(m_pImpl->font).family().toStdString() : std::string();
}

// The size after any cell height scaling, so for a positive nHeight it can differ from the value
// passed to CreateFont. 0 means no font.
int CFont::GetPixelSize() const {
    return m_pImpl ? m_pImpl->font.pixelSize() : 0;
}

// ---------------------------------------------------------------------------
// Bitmaps

struct BitmapImpl {
    // Measured in device pixels: the window size times the density, rounded up. That makes it
    // larger than size on a dense screen.
    QImage image; // opaque, devicePixelRatio set
    CSize size;   // window pixels
    // Set while a context has this bitmap selected, null otherwise. SelectObject uses it to refuse
    // a second context, and DeleteObject to detach the first before the pixels go.
    DCImpl* pSelectedIn = nullptr;
};

// Reaches into the bitmap's implementation on behalf of the free function below. The pointer it
// gives is into the bitmap's own storage, so it ends with DeleteObject.
struct BitmapAccess {
    static const QImage* Image(const CBitmap* p) {
        return (p && p->m_pImpl) ? &p->m_pImpl->image : nullptr;
    }
};

const QImage* zplat::BitmapImage(const CBitmap* pBitmap) {
    return BitmapAccess::Image(pBitmap);
}

// ---------------------------------------------------------------------------
// Device contexts

namespace {

// What a path holds until it is stroked and filled.
struct PathLine {
    CPoint from;
    CPoint to;
};
struct PathEllipse {
    CRect box; // window pixels; right and bottom outside
};

} // namespace

// The state behind a context handle. A memory context writes fills straight into the selected
// image, a paint context sends them through the painter; text, icons and scaled copies use the
// painter in both. Coordinates arrive in window pixels and are converted as late as possible, in
// DX and DY or by the painter's transform.
struct DCImpl {
    enum class Kind { Paint, Memory };
    // Which transform the painter carries at the moment. Unset makes the next UseDeviceUnits or
    // UseWindowUnits install its own, so it must be set whenever the origin changes or the painter
    // starts afresh.
    enum class Units { Unset, Device, Window };

    explicit DCImpl(Kind k) : kind(k) {}
    ~DCImpl();

    // Painting target
    Kind kind;
    QPainter painter;
    QImage* pImage = nullptr; // memory contexts: the selected bitmap's image
    CBitmap* pBitmap = nullptr;
    // Owned by the context and selected at creation. The destructor body clears its link to the
    // context before members are destroyed; otherwise the bitmap's own cleanup would call back
    // into a half-destroyed DCImpl.
    CBitmap stockBitmap;
    QRegion paintRegion; // paint contexts: what is being repainted (device pixels)
    QSize deviceSize;    // paint contexts: the window's size
    double dpr = 1.0;
    int dpiX = kDefaultDpi;
    int dpiY = kDefaultDpi;
    Units units = Units::Unset;
    // The font last given to the painter, compared by address to save repeated setFont calls.
    // BeginOn clears it, since a painter that begins anew has forgotten its font.
    const FontImpl* pPainterFont = nullptr;

    // Mapping
    int mapMode = MM_TEXT;
    // Both extents are stored and handed back, but take no part in the mapping: in MM_TEXT one
    // logical unit is one pixel, so the origin is all that shifts coordinates.
    CSize windowExt{1, 1};
    CSize viewportExt{1, 1};
    CPoint org;

    // Selected objects: the pointers are what SelectObject answers, the values
    // what is drawn with, so that a deleted pen cannot dangle.
    CPen stockPen{PS_SOLID, 1, RGB(0, 0, 0)};
    CBrush stockBrush{RGB(255, 255, 255)};
    CFont stockFont;
    CPen* pPen = &stockPen;
    CBrush* pBrush = &stockBrush;
    const CFont* pFont = &stockFont;
    int nPenWidth = 1;
    COLORREF crPen = RGB(0, 0, 0);
    COLORREF crBrush = RGB(255, 255, 255);
    // Holding a reference here keeps a selected font alive after its CFont is deleted.
    std::shared_ptr<FontImpl> font; // null: the system font, made when first needed

    COLORREF crText = RGB(0, 0, 0);
    COLORREF crBk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    CPoint pos;

    bool bInPath = false;
    // Marks a finished path ready for StrokeAndFillPath. BeginPath clears it, EndPath sets it and
    // drawing the path clears it again, so a path can be drawn once.
    bool bPathClosed = false;
    std::vector<PathLine> pathLines;
    std::vector<PathEllipse> pathEllipses;

    // The selected bitmap's pixels, written straight while no clip applies.
    uchar* pBits = nullptr;
    // This and the two sizes mean something only while pBits is set; Unselect clears pBits and
    // leaves the others at their old values.
    qsizetype nBytesPerLine = 0;
    int nBitsWidth = 0;
    int nBitsHeight = 0;

    // The last ellipse's pixel spans, relative to its box: per row the disc's
    // first and last pixel, and those inside the rim.
    struct EllipseSpans {
        // The key of the cached spans: box width, box height and rim thickness in device pixels.
        // The initial zeros match no request, because DrawEllipse turns away empty boxes first.
        int w = 0, h = 0, k = 0;
        std::vector<std::array<int, 4>> rows;
    };
    EllipseSpans spans;
    const EllipseSpans& SpansOf(int w, int h, int k);

    bool HasDevice() const { return painter.isActive(); }
    bool Direct() const { return pImage != nullptr; }

    // Window pixels to the device's own pixels.
    int DX(int x) const { return static_cast<int>(std::lround((x - org.x) * dpr)); }
    // Edges are converted, never widths, so neighbouring rectangles keep a common edge with no gap
    // or overlap. At density 1.5 and origin 0 the edges 1, 2 and 3 become 2, 3 and 5: two
    // adjoining cells, one and two pixels wide.
    int DY(int y) const { return static_cast<int>(std::lround((y - org.y) * dpr)); }

    // The painter already scales by the device's pixel ratio; this scale of 1 / dpr cancels that,
    // so whole numbers hit whole device pixels. The origin is left out because DX and DY have
    // subtracted it.
    void UseDeviceUnits() {
        if (units != Units::Device) {
            painter.setWorldTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
            units = Units::Device;
        }
    }
    // Leaves the density to the painter and applies only the window origin, so callers can pass
    // window coordinates unchanged.
    void UseWindowUnits() {
        if (units != Units::Window) {
            painter.setWorldTransform(QTransform::fromTranslate(-org.x, -org.y));
            units = Units::Window;
        }
    }

    // Smoothing is off so that fills and images keep hard edges; only text is smoothed. Beginning
    // resets the painter, hence the two cached states are forgotten as well.
    void BeginOn(QPaintDevice* pDevice) {
        painter.begin(pDevice);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        units = Units::Unset;
        pPainterFont = nullptr;
    }

    void SelectBitmap(CBitmap* p);
    void Unselect();

    // Makes the system font on first use, at this context's vertical dpi, and keeps it in
    // stockFont. Callers must have checked for a GUI application.
    FontImpl& Font() {
        if (!font) {
            if (!stockFont.m_pImpl)
                stockFont.m_pImpl = MakeSystemFont(dpiY);
            return *stockFont.m_pImpl;
        }
        return *font;
    }

    // Fills device pixels [x0, x1) x [y0, y1).
    void Fill(int x0, int y0, int x1, int y1, QRgb rgb);
    void FillWindowRect(const CRect& rc, COLORREF cr) {
        Fill(DX(rc.left), DY(rc.top), DX(rc.right), DY(rc.bottom), ToRgb(cr));
    }
    void DrawLine(CPoint a, CPoint b);
    // The ellipse inscribed in a box of window pixels: its disc, its rim of
    // the pen's width, or both.
    void DrawEllipse(const CRect& box, bool bFill, bool bStroke);
};

// The painter has to end before the image it draws on can go away. Clearing the bitmap's link lets
// a bitmap that outlives this context be selected into another one.
DCImpl::~DCImpl() {
    if (painter.isActive())
        painter.end();
    if (pBitmap && pBitmap->m_pImpl)
        pBitmap->m_pImpl->pSelectedIn = nullptr;
    pBitmap = nullptr;
}

// Leaves the context without a device: drawing then does nothing and GetClipBox reports an empty
// region until another bitmap is selected. Also called from CBitmap::DeleteObject, before the
// pixels are freed.
void DCImpl::Unselect() {
    if (painter.isActive())
        painter.end();
    if (pBitmap && pBitmap->m_pImpl)
        pBitmap->m_pImpl->pSelectedIn = nullptr;
    pBitmap = nullptr;
    pImage = nullptr;
    pBits = nullptr;
}

// The bitmap must have been created and must not be held by another context; the callers see to
// both. The old bitmap is let go first, which ends the painter so that BeginOn can start it on the
// new image.
void DCImpl::SelectBitmap(CBitmap* p) {
    Unselect();
    pBitmap = p;
    p->m_pImpl->pSelectedIn = this;
    pImage = &p->m_pImpl->image;
    // Fetch the pixels before the painter holds the image, so that nothing detaches.
    pBits = pImage->bits();
    nBytesPerLine = pImage->bytesPerLine();
    nBitsWidth = pImage->width();
    nBitsHeight = pImage->height();
    BeginOn(pImage);
}

// The one place where solid colour is put down. With pBits set the pixels are written directly, so
// the box must be cut to the image by hand; otherwise the painter does the clipping.
void DCImpl::Fill(int x0, int y0, int x1, int y1, QRgb rgb) {
    if (pBits) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, nBitsWidth);
        y1 = std::min(y1, nBitsHeight);
        for (int y = y0; y < y1; ++y) {
            auto* pLine =
                reinterpret_cast<QRgb*>(pBits + static_cast<qsizetype>(y) * nBytesPerLine);
            // After cutting, x1 can be less than x0: a box from 120 to 130 on an image 100 wide
            // gives x0 = 120 and x1 = 100. The maximum turns that into an empty range instead of a
            // backward one.
            std::fill(pLine + x0, pLine + std::max(x0, x1), rgb);
        }
        return;
    }
    if (!HasDevice() || x0 >= x1 || y0 >= y1)
        return;
    UseDeviceUnits();
    painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor::fromRgb(rgb));
}

// Draws from a up to but not including b, as GDI lines do, so equal points draw nothing. In a
// chain of lines each end pixel is left for the next segment to start on.
void DCImpl::DrawLine(CPoint a, CPoint b) {
    if (!HasDevice() || a == b)
        return;
    const QRgb rgb = ToRgb(crPen);
    // A wide pen widens the line on both sides, the odd pixel on the far side.
    const int nBefore = (nPenWidth - 1) / 2;
    // The far bound is exclusive. Width 1 gives 0 and 1, one pixel; width 3 gives 1 and 2, one
    // pixel either side; width 4 gives 1 and 3, one before and two after.
    const int nAfter = nPenWidth - nBefore;
    if (a.y == b.y || a.x == b.x) {
        // Straight lines fill the exact span: the start pixel, not the end one.
        CRect rc;
        if (a.y == b.y) {
            // Leaving out the end pixel depends on the direction. From 2 to 5 the span is [2, 5),
            // pixels 2, 3 and 4; from 5 to 2 it is [3, 6), pixels 5, 4 and 3.
            const int x0 = a.x < b.x ? a.x : b.x + 1;
            const int x1 = a.x < b.x ? b.x : a.x + 1;
            rc.SetRect(x0, a.y - nBefore, x1, a.y + nAfter);
        } else {
            const int y0 = a.y < b.y ? a.y : b.y + 1;
            const int y1 = a.y < b.y ? b.y : a.y + 1;
            rc.SetRect(a.x - nBefore, y0, a.x + nAfter, y1);
        }
        Fill(DX(rc.left), DY(rc.top), DX(rc.right), DY(rc.bottom), rgb);
        return;
    }
    // Slanted lines step pixel by pixel (Bresenham), without the end pixel.
    const int dx = std::abs(b.x - a.x);
    // Kept negative so that err can hold both axes in one sum; the two tests in the loop rely on
    // that sign.
    const int dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    CPoint p = a;
    while (p != b) {
        // Stamps a square of the pen's width at each step. Neighbouring stamps overlap, which is
        // harmless with one solid colour.
        Fill(DX(p.x - nBefore), DY(p.y - nBefore), DX(p.x + nAfter), DY(p.y + nAfter), rgb);
        const int e2 = 2 * err;
        // Both tests use the same e2, so one step can move along both axes. From (0,0) to (3,1)
        // err starts at 2 and the pixels are (0,0), (1,0) and (2,1); the next step lands on the
        // end point and stops the loop.
        if (e2 >= dy) {
            err += dy;
            p.x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            p.y += sy;
        }
    }
}

// Works out each row's chord once per size and keeps the last result. The reference points into
// that single cache entry, so it holds only until a call with another size or rim.
const DCImpl::EllipseSpans& DCImpl::SpansOf(int w, int h, int k) {
    if (spans.w == w && spans.h == h && spans.k == k)
        return spans;
    spans.w = w;
    spans.h = h;
    spans.k = k;
    // Each row starts with first 0 and last -1, which stands for empty. Rows the ellipse misses
    // simply keep these values.
    spans.rows.assign(static_cast<size_t>(h), {0, -1, 0, -1});
    // A pixel belongs to the disc when its centre lies strictly inside the
    // ellipse through the box's outer pixel edges; the rim is what the same
    // ellipse shrunk by the pen's width leaves over.
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double ax = w / 2.0, ay = h / 2.0;
    const double bx = ax - k, by = ay - k;
    auto span = [cx](double a, double b, double d, int& l, int& r) {
        // A rim as thick as the radius leaves no inner ellipse. The inner span then stays empty
        // and DrawEllipse paints the row in the pen's colour throughout.
        if (a <= 0 || b <= 0)
            return;
        const double t = 1.0 - (d / b) * (d / b);
        if (t <= 0)
            return;
        const double half = a * std::sqrt(t);
        // Floor plus one and ceiling minus one leave out a centre lying exactly on the curve. In a
        // 4 x 4 box with a rim of 1, row 0 has a half chord of 1.32 around 1.5, giving pixels 1 to
        // 2 with no inside; row 1 covers 0 to 3, with 1 to 2 inside the rim.
        l = static_cast<int>(std::floor(cx - half)) + 1;
        r = static_cast<int>(std::ceil(cx + half)) - 1;
    };
    for (int y = 0; y < h; ++y) {
        auto& row = spans.rows[static_cast<size_t>(y)];
        span(ax, ay, y - cy, row[0], row[1]);
        span(bx, by, y - cy, row[2], row[3]);
    }
    return spans;
}

void DCImpl::DrawEllipse(const CRect& box, bool bFill, bool bStroke) {
    if (!HasDevice())
        return;
    CRect rc = box;
    rc.NormalizeRect();
    // Rasterised in the device's own pixels, so that a screen of twice the
    // density gets round edges rather than doubled steps.
    const int x0 = DX(rc.left), y0 = DY(rc.top), x1 = DX(rc.right), y1 = DY(rc.bottom);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return;
    // The rim is measured in device pixels and never falls below one, so it stays visible at any
    // density.
    const int k = static_cast<int>(std::max(1L, std::lround(nPenWidth * dpr)));
    const QRgb rgbFill = ToRgb(crBrush);
    const QRgb rgbPen = ToRgb(crPen);
    // Every bubble has the same box: its spans are worked out once.
    const EllipseSpans& s = SpansOf(w, h, k);
    for (int y = 0; y < h; ++y) {
        const auto& [l, r, il, ir] = s.rows[static_cast<size_t>(y)];
        if (l > r)
            continue;
        // Without a stroke the whole disc is filled, rim included. StrokeAndFillPath relies on it,
        // laying the outlines over these discs afterwards.
        if (!bStroke) {
            Fill(x0 + l, y0 + y, x0 + r + 1, y0 + y + 1, rgbFill);
        } else if (il > ir) {
            Fill(x0 + l, y0 + y, x0 + r + 1, y0 + y + 1, rgbPen);
        } else {
            // The inside and the two rim pieces do not overlap, so no pixel of the row is painted
            // twice. With no fill asked for, what lies inside the rim stays untouched.
            if (bFill)
                Fill(x0 + il, y0 + y, x0 + ir + 1, y0 + y + 1, rgbFill);
            Fill(x0 + l, y0 + y, x0 + il, y0 + y + 1, rgbPen);
            Fill(x0 + ir + 1, y0 + y, x0 + r + 1, y0 + y + 1, rgbPen);
        }
    }
}

// 0.0 tells the caller that there is no context, as a real density is above zero.
double zplat::DevicePixelRatio(const CDC* pDC) {
    const HDC h = pDC ? pDC->GetSafeHdc() : nullptr;
    return h ? h->dpr : 0.0;
}

CDC::CDC() = default;

CDC::~CDC() {
    DeleteDC();
}

// Takes density and dpi from pDC when it has a context, else from the primary screen, else keeps
// 1.0 and 96. This lets bitmaps and copies between the two contexts agree pixel for pixel.
BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    ASSERT(m_hDC == nullptr);
    if (m_hDC)
        return FALSE;
    auto* p = new DCImpl(DCImpl::Kind::Memory);
    if (pDC && pDC->m_hDC) {
        p->dpr = pDC->m_hDC->dpr;
        p->dpiX = pDC->m_hDC->dpiX;
        p->dpiY = pDC->m_hDC->dpiY;
    } else if (HaveGuiApp() && QGuiApplication::primaryScreen()) {
        const QScreen* pScreen = QGuiApplication::primaryScreen();
        p->dpr = pScreen->devicePixelRatio();
        p->dpiX = static_cast<int>(std::lround(pScreen->logicalDotsPerInchX()));
        p->dpiY = static_cast<int>(std::lround(pScreen->logicalDotsPerInchY()));
    }
    // The handle must be in place before the stock bitmap is created, because
    // CreateCompatibleBitmap reads the density through it.
    m_hDC = p;
    // A fresh memory context holds a 1 x 1 bitmap, as the one it answers when
    // the caller's bitmap is selected.
    if (p->stockBitmap.CreateCompatibleBitmap(this, 1, 1))
        p->SelectBitmap(&p->stockBitmap);
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    delete m_hDC;
    m_hDC = nullptr;
    return TRUE;
}

// Answers the previous pen so that the caller can put it back. Null means the selection was
// refused and the old pen still applies. Width and colour are copied here, so a pen recreated with
// other values has to be selected again to take effect.
CPen* CDC::SelectObject(CPen* pPen) {
    if (!m_hDC || !pPen || !pPen->GetSafeHandle())
        return nullptr;
    CPen* pOld = m_hDC->pPen;
    m_hDC->pPen = pPen;
    m_hDC->nPenWidth = pPen->GetWidth();
    m_hDC->crPen = pPen->GetColor();
    return pOld;
}

CBrush* CDC::SelectObject(CBrush* pBrush) {
    if (!m_hDC || !pBrush || !pBrush->GetSafeHandle())
        return nullptr;
    CBrush* pOld = m_hDC->pBrush;
    m_hDC->pBrush = pBrush;
    m_hDC->crBrush = pBrush->GetColor();
    return pOld;
}

const CFont* CDC::SelectObject(const CFont* pFont) {
    if (!m_hDC || !pFont)
        return nullptr;
    // The context's own system font is made when first drawn with.
    if (pFont != &m_hDC->stockFont && !pFont->GetSafeHandle())
        return nullptr;
    const CFont* pOld = m_hDC->pFont;
    m_hDC->pFont = pFont;
    // A null font makes Font fall back to the system one; any other font is held by shared
    // reference.
    m_hDC->font = (pFont == &m_hDC->stockFont) ? nullptr : pFont->m_pImpl;
    return pOld;
}

// Works on memory contexts alone, since a paint context's target is its window. The answer can
// also be null after success, when the bitmap selected before was deleted in the meantime.
CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    if (!m_hDC || !pBitmap || !pBitmap->m_pImpl || m_hDC->kind != DCImpl::Kind::Memory)
        return nullptr;
    CBitmap* pOld = m_hDC->pBitmap;
    // Selecting the same bitmap again must be caught before the test below, which would otherwise
    // see it as held.
    if (pBitmap == pOld)
        return pOld;
    // A bitmap is drawn on by one context at a time.
    if (pBitmap->m_pImpl->pSelectedIn) {
        ASSERT(!"SelectObject: bitmap held by another context");
        return nullptr;
    }
    m_hDC->SelectBitmap(pBitmap);
    return pOld;
}

CPen* CDC::GetCurrentPen() const {
    return m_hDC ? m_hDC->pPen : nullptr;
}
CBrush* CDC::GetCurrentBrush() const {
    return m_hDC ? m_hDC->pBrush : nullptr;
}
const CFont* CDC::GetCurrentFont() const {
    return m_hDC ? m_hDC->pFont : nullptr;
}
CBitmap* CDC::GetCurrentBitmap() const {
    return m_hDC ? m_hDC->pBitmap : nullptr;
}

int CDC::GetDeviceCaps(int nIndex) const {
    if (!m_hDC)
        return 0;
    switch (nIndex) {
    case LOGPIXELSX:
        return m_hDC->dpiX;
    case LOGPIXELSY:
        return m_hDC->dpiY;
    default:
        return 0;
    }
}

// Reports the drawable area in logical coordinates: the bitmap for a memory context, the part
// being repainted for a paint context. The rectangle is emptied first, so a failed or empty result
// leaves no old values in it.
int CDC::GetClipBox(CRect* pRect) const {
    if (!pRect)
        return 0;
    pRect->SetRectEmpty();
    if (!m_hDC)
        return 0;
    int nType = SIMPLEREGION;
    if (m_hDC->kind == DCImpl::Kind::Memory) {
        if (!m_hDC->pBitmap)
            return NULLREGION;
        const CSize size = m_hDC->pBitmap->GetSize();
        pRect->SetRect(0, 0, size.cx, size.cy);
    } else {
        const QRegion visible =
            m_hDC->paintRegion.intersected(QRect(QPoint(0, 0), m_hDC->deviceSize));
        if (visible.isEmpty())
            return NULLREGION;
        const QRect r = visible.boundingRect();
        // QRect's right and bottom name the last pixel inside, CRect's the first one outside. A
        // QRect at 10 with width 5 has right() 14, which becomes 15.
        pRect->SetRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        nType = visible.rectCount() > 1 ? COMPLEXREGION : SIMPLEREGION;
    }
    DPtoLP(pRect);
    return nType;
}

int CDC::GetMapMode() const {
    return m_hDC ? m_hDC->mapMode : 0;
}

// Only MM_TEXT is accepted, and 0 stands for failure.
int CDC::SetMapMode(int nMapMode) {
    if (!m_hDC)
        return 0;
    ASSERT(nMapMode == MM_TEXT);
    if (nMapMode != MM_TEXT)
        return 0;
    const int nOld = m_hDC->mapMode;
    m_hDC->mapMode = nMapMode;
    return nOld;
}

CSize CDC::GetWindowExt() const {
    return m_hDC ? m_hDC->windowExt : CSize();
}

CSize CDC::SetWindowExt(CSize size) {
    if (!m_hDC)
        return {};
    const CSize old = m_hDC->windowExt;
    m_hDC->windowExt = size;
    return old;
}

CSize CDC::GetViewportExt() const {
    return m_hDC ? m_hDC->viewportExt : CSize();
}

CSize CDC::SetViewportExt(CSize size) {
    if (!m_hDC)
        return {};
    const CSize old = m_hDC->viewportExt;
    m_hDC->viewportExt = size;
    return old;
}

CPoint CDC::GetWindowOrg() const {
    return m_hDC ? m_hDC->org : CPoint();
}

CPoint CDC::SetWindowOrg(int x, int y) {
    if (!m_hDC)
        return {};
    const CPoint old = m_hDC->org;
    m_hDC->org = {x, y};
    // UseWindowUnits builds the origin into the painter's transform, so that transform is stale
    // now. Without this, text and images would still land at the old origin.
    m_hDC->units = DCImpl::Units::Unset;
    return old;
}

// Subtracts the window origin and leaves density alone: with the origin at 10, a left edge of 15
// becomes 5 even on a screen of twice the density. DX and DY are what produce real device pixels.
void CDC::LPtoDP(CRect* pRect) const {
    if (m_hDC && pRect)
        pRect->OffsetRect(-m_hDC->org.x, -m_hDC->org.y);
}

void CDC::DPtoLP(CRect* pRect) const {
    if (m_hDC && pRect)
        pRect->OffsetRect(m_hDC->org.x, m_hDC->org.y);
}

void CDC::FillSolidRect(const CRect& rect, COLORREF crColor) {
    if (!m_hDC)
        return;
    // As in GDI, the colour stays behind as the background colour and is used by a later opaque
    // DrawText.
    m_hDC->crBk = crColor;
    CRect rc = rect;
    // Fill paints nothing for a box given back to front, so a copy is put in order first.
    rc.NormalizeRect();
    m_hDC->FillWindowRect(rc, crColor);
}

COLORREF CDC::SetTextColor(COLORREF crColor) {
    if (!m_hDC)
        return CLR_NONE;
    const COLORREF old = m_hDC->crText;
    m_hDC->crText = crColor;
    return old;
}

COLORREF CDC::GetTextColor() const {
    return m_hDC ? m_hDC->crText : CLR_NONE;
}

COLORREF CDC::SetBkColor(COLORREF crColor) {
    if (!m_hDC)
        return CLR_NONE;
    const COLORREF old = m_hDC->crBk;
    m_hDC->crBk = crColor;
    return old;
}

// 0 is the failure answer, also for a mode other than the two known ones, and the current mode is
// then kept.
int CDC::SetBkMode(int nBkMode) {
    if (!m_hDC || (nBkMode != TRANSPARENT && nBkMode != OPAQUE))
        return 0;
    const int nOld = m_hDC->bkMode;
    m_hDC->bkMode = nBkMode;
    return nOld;
}

int CDC::GetBkMode() const {
    return m_hDC ? m_hDC->bkMode : 0;
}

CPoint CDC::MoveTo(int x, int y) {
    if (!m_hDC)
        return {};
    const CPoint old = m_hDC->pos;
    m_hDC->pos = {x, y};
    return old;
}

BOOL CDC::LineTo(int x, int y) {
    if (!m_hDC)
        return FALSE;
    const CPoint to{x, y};
    // Inside a path the line is merely recorded. Pen and brush are not stored with it, so the path
    // is drawn with whatever is selected when StrokeAndFillPath runs. The position moves on in
    // both cases, letting the next line join this one.
    if (m_hDC->bInPath)
        m_hDC->pathLines.push_back({m_hDC->pos, to});
    else
        m_hDC->DrawLine(m_hDC->pos, to);
    m_hDC->pos = to;
    return TRUE;
}

BOOL CDC::Ellipse(const CRect& rect) {
    if (!m_hDC)
        return FALSE;
    if (m_hDC->bInPath)
        m_hDC->pathEllipses.push_back({rect});
    else
        m_hDC->DrawEllipse(rect, true, true);
    return TRUE;
}

// Draws a line from the current position to the start of the arc, then the full circle. Sweeps
// short of 360 degrees either way are refused before anything is drawn or recorded.
BOOL CDC::AngleArc(int x, int y, int nRadius, float fStartAngle, float fSweepAngle) {
    if (!m_hDC || nRadius < 0)
        return FALSE;
    if (std::fabs(fSweepAngle) < 360.0f) {
        TRACE("AngleArc: only whole turns are drawn (sweep %g)\n",
              static_cast<double>(fSweepAngle));
        return FALSE;
    }
    const double a = static_cast<double>(fStartAngle) * std::numbers::pi / 180.0;
    // Window y grows downwards: a positive angle turns up from the x axis.
    const CPoint start{x + static_cast<int>(std::lround(nRadius * std::cos(a))),
                       y - static_cast<int>(std::lround(nRadius * std::sin(a)))};
    // The added 1 makes the box odd in width, so that it centres on the pixel itself: radius 5 at
    // x = 10 gives 5 to 16, eleven pixels with 10 in the middle.
    const CRect box(x - nRadius, y - nRadius, x + nRadius + 1, y + nRadius + 1);
    if (m_hDC->bInPath) {
        m_hDC->pathLines.push_back({m_hDC->pos, start});
        m_hDC->pathEllipses.push_back({box});
    } else {
        m_hDC->DrawLine(m_hDC->pos, start);
        // Outline only: outside a path an arc leaves its interior alone, whereas Ellipse fills it.
        m_hDC->DrawEllipse(box, false, true);
    }
    // A whole turn ends where it began.
    m_hDC->pos = start;
    return TRUE;
}

// Throws away anything recorded earlier, even a path that was ended but not yet drawn. The current
// position is kept, and the first line starts there.
BOOL CDC::BeginPath() {
    if (!m_hDC)
        return FALSE;
    m_hDC->bInPath = true;
    m_hDC->bPathClosed = false;
    m_hDC->pathLines.clear();
    m_hDC->pathEllipses.clear();
    return TRUE;
}

BOOL CDC::EndPath() {
    if (!m_hDC || !m_hDC->bInPath)
        return FALSE;
    m_hDC->bInPath = false;
    m_hDC->bPathClosed = true;
    return TRUE;
}

BOOL CDC::StrokeAndFillPath() {
    if (!m_hDC || !m_hDC->bPathClosed)
        return FALSE;
    DCImpl& dc = *m_hDC;
    // The whole area first, then every outline over it; a lone ellipse can
    // do both in one pass.
    if (dc.pathEllipses.size() == 1) {
        dc.DrawEllipse(dc.pathEllipses.front().box, true, true);
    } else {
        for (const PathEllipse& e : dc.pathEllipses)
            dc.DrawEllipse(e.box, true, false);
        for (const PathEllipse& e : dc.pathEllipses)
            dc.DrawEllipse(e.box, false, true);
    }
    // Lines go last, so they lie over both fills and rims. They add no filled area of their own.
    for (const PathLine& l : dc.pathLines)
        dc.DrawLine(l.from, l.to);
    dc.pathLines.clear();
    dc.pathEllipses.clear();
    dc.bPathClosed = false;
    return TRUE;
}

// Lays out one line of text with no wrapping and returns its height, or 0 if it cannot be
// measured. Measuring needs no drawing surface, so DT_CALCRECT works even on a context whose
// bitmap is gone.
int CDC::DrawText(const char* pszText, int nCount, CRect* pRect, UINT nFormat) {
    if (!m_hDC || !pRect || !pszText)
        return 0;
    DCImpl& dc = *m_hDC;
    // A count of -1 takes the text up to its terminating zero; otherwise nCount is a number of
    // UTF-8 bytes, not characters.
    const QString text = QString::fromUtf8(pszText, nCount);
    if (!HaveGuiApp())
        return 0;
    FontImpl& font = dc.Font();
    const int w = font.metrics.horizontalAdvance(text);
    const int h = font.metrics.height();
    // Moves only the right and bottom edges; the caller's top left corner stays, and nothing is
    // drawn.
    if (nFormat & DT_CALCRECT) {
        pRect->right = pRect->left + w;
        pRect->bottom = pRect->top + h;
        return h;
    }
    if (!dc.HasDevice())
        return h;
    const CRect& rc = *pRect;
    int x = rc.left;
    // Centring 40 pixels of text in a width of 100 starts it 30 in. Text wider than the rectangle
    // gets a negative offset and sticks out on both sides until the clip cuts it.
    if (nFormat & DT_CENTER)
        x = rc.left + (rc.Width() - w) / 2;
    else if (nFormat & DT_RIGHT)
        x = rc.right - w;
    int y = rc.top;
    if (nFormat & DT_VCENTER)
        y = rc.top + (rc.Height() - h) / 2;
    else if (nFormat & DT_BOTTOM)
        y = rc.bottom - h;
    const CRect rcText(x, y, x + w, y + h);
    // Glyphs that reach past their box (a smoothed edge, a wide fallback
    // glyph) are cut at the rectangle, unless told otherwise.
    const bool bClip = !(nFormat & DT_NOCLIP);
    // Only the box behind the text is painted, not the caller's whole rectangle.
    if (dc.bkMode == OPAQUE) {
        CRect rcBk = rcText;
        if (bClip)
            rcBk.SetRect(std::max(rcBk.left, rc.left), std::max(rcBk.top, rc.top),
                         std::min(rcBk.right, rc.right), std::min(rcBk.bottom, rc.bottom));
        dc.FillWindowRect(rcBk, dc.crBk);
    }
    // Has to follow the background fill, which on a paint context leaves the painter in device
    // units.
    dc.UseWindowUnits();
    if (dc.pPainterFont != &font) {
        dc.painter.setFont(font.font);
        dc.pPainterFont = &font;
    }
    dc.painter.setPen(QColor::fromRgb(ToRgb(dc.crText)));
    // The painter's own clip is free to use: a window's repaint area is a
    // clip of its own underneath.
    if (bClip)
        dc.painter.setClipRect(QRect(rc.left, rc.top, rc.Width(), rc.Height()));
    // The painter expects the baseline, so the ascent is added to the top of the text box.
    dc.painter.drawText(QPointF(x, y + font.metrics.ascent()), text);
    if (bClip)
        dc.painter.setClipping(false);
    return h;
}

// Copies from a memory context. An empty size counts as success with nothing to do; a source or
// target without a surface fails.
BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                 DWORD dwRop) {
    ASSERT(dwRop == SRCCOPY);
    if (!m_hDC || !pSrcDC || !pSrcDC->m_hDC || dwRop != SRCCOPY)
        return FALSE;
    DCImpl& dst = *m_hDC;
    DCImpl& src = *pSrcDC->m_hDC;
    if (!src.pImage || !dst.HasDevice())
        return FALSE;
    if (nWidth <= 0 || nHeight <= 0)
        return TRUE;
    // Mapped edge by edge like any rectangle, so blocks copied side by side from the source
    // neither skip nor repeat a pixel.
    const QRect rcSrc(src.DX(xSrc), src.DY(ySrc), src.DX(xSrc + nWidth) - src.DX(xSrc),
                      src.DY(ySrc + nHeight) - src.DY(ySrc));
    // With equal densities on a memory target, pixels map one to one and whole row pieces are
    // copied. Everything has to be cut to both images here, as no painter checks the bounds.
    if (dst.Direct() && dst.dpr == src.dpr) {
        const QRect rcDst(dst.DX(x), dst.DY(y), rcSrc.width(), rcSrc.height());
        for (int row = 0; row < rcDst.height(); ++row) {
            const int sy = rcSrc.top() + row, dy = rcDst.top() + row;
            if (sy < 0 || sy >= src.pImage->height() || dy < 0 || dy >= dst.pImage->height())
                continue;
            // The third term is the target column where source column 0 would fall. With the
            // source starting at -3 and the target at 10 it gives 13, so the three missing columns
            // are skipped.
            const int x0 = std::max({0, rcDst.left(), rcDst.left() - rcSrc.left()});
            // Limits the span in the same way at the right: a source 50 wide read from column 40
            // into target column 0 stops at column 10, even if 20 were asked for.
            const int x1 = std::min({dst.pImage->width(), rcDst.left() + rcDst.width(),
                                     rcDst.left() - rcSrc.left() + src.pImage->width()});
            if (x0 >= x1)
                continue;
            const auto* pS = reinterpret_cast<const QRgb*>(src.pImage->constScanLine(sy));
            auto* pD =
                reinterpret_cast<QRgb*>(dst.pBits + static_cast<qsizetype>(dy) * dst.nBytesPerLine);
            std::copy(pS + (x0 - rcDst.left() + rcSrc.left()),
                      pS + (x1 - rcDst.left() + rcSrc.left()), pD + x0);
        }
        return TRUE;
    }
    dst.UseWindowUnits();
    // Source mode replaces the target instead of blending with it. The usual mode must come back
    // afterwards, because text and icons depend on blending.
    dst.painter.setCompositionMode(QPainter::CompositionMode_Source);
    dst.painter.drawImage(QRectF(x, y, nWidth, nHeight), *src.pImage, QRectF(rcSrc));
    dst.painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (!m_hDC || !hIcon || !m_hDC->HasDevice() || hIcon->image1x.isNull())
        return FALSE;
    DCImpl& dc = *m_hDC;
    // The larger picture is taken at any density above 1. Either one is scaled into the same 32 x
    // 32 square of window pixels.
    const QImage& image =
        (dc.dpr > 1.0 && !hIcon->image2x.isNull()) ? hIcon->image2x : hIcon->image1x;
    dc.UseWindowUnits();
    // Smoothing is turned on for this one image and off again, to restore the setting made in
    // BeginOn.
    dc.painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc.painter.drawImage(QRectF(x, y, kLargeIconSize, kLargeIconSize), image);
    dc.painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    return TRUE;
}

// On any early return the handle stays null, and drawing calls on the context then fail or do
// nothing.
CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {
    QWidget* pWidget = zplat::WidgetOf(pWnd);
    // A window can only be painted on while it is being repainted.
    if (!pWidget || !pWnd->m_hWnd->pPaintRegion)
        return;
    auto* p = new DCImpl(DCImpl::Kind::Paint);
    // Copied, so the context does not depend on how long the window keeps its own region.
    p->paintRegion = *pWnd->m_hWnd->pPaintRegion;
    p->deviceSize = pWidget->size();
    p->dpiX = pWidget->logicalDpiX();
    p->dpiY = pWidget->logicalDpiY();
    p->BeginOn(pWidget);
    if (!p->painter.isActive()) {
        delete p;
        return;
    }
    // The density of what is really painted on: the screen's, or that of an
    // image the window is rendered into.
    const QPaintEngine* pEngine = p->painter.paintEngine();
    // Can only be asked once the painter is active, which is why the density is set after BeginOn.
    // The widget's own ratio is used if the engine names no device.
    const QPaintDevice* pDevice = pEngine ? pEngine->paintDevice() : nullptr;
    p->dpr = pDevice ? pDevice->devicePixelRatio() : pWidget->devicePixelRatio();
    m_hDC = p;
}

// The painter is ended by the base class, whose destructor deletes the context.
CPaintDC::~CPaintDC() = default;

// ---------------------------------------------------------------------------
// Bitmaps

CBitmap::CBitmap() = default;

CBitmap::~CBitmap() {
    DeleteObject();
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
    ASSERT(!m_pImpl);
    if (m_pImpl || nWidth <= 0 || nHeight <= 0)
        return FALSE;
    double dpr = 1.0;
    if (pDC && pDC->GetSafeHdc())
        dpr = pDC->GetSafeHdc()->dpr;
    else if (HaveGuiApp() && QGuiApplication::primaryScreen())
        dpr = QGuiApplication::primaryScreen()->devicePixelRatio();
    // Rounded up so that the image covers the whole window size: 15 pixels at density 1.5 need
    // 22.5 and get 23.
    const int w = static_cast<int>(std::ceil(nWidth * dpr));
    const int h = static_cast<int>(std::ceil(nHeight * dpr));
    auto p = std::make_unique<BitmapImpl>();
    // Four bytes per pixel in the layout of QRgb, which Fill, BitBlt and DrawIndirect rely on when
    // they treat rows as QRgb arrays.
    p->image = QImage(w, h, QImage::Format_RGB32);
    if (p->image.isNull()) {
        TRACE("CreateCompatibleBitmap: no memory for %d x %d\n", w, h);
        return FALSE;
    }
    p->image.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, so it is cleared before anyone can copy from it.
    p->image.fill(Qt::black);
    p->size = {nWidth, nHeight};
    // Handed over only when complete; after a failure the bitmap is still empty and creation can
    // be tried again.
    m_pImpl = std::move(p);
    return TRUE;
}

BOOL CBitmap::DeleteObject() {
    if (!m_pImpl)
        return FALSE;
    // A bitmap may be deleted while selected. Its context is detached first, because the painter
    // and pBits still refer to the image about to be freed.
    if (DCImpl* pDC = m_pImpl->pSelectedIn)
        pDC->Unselect();
    m_pImpl.reset();
    return TRUE;
}

CSize CBitmap::GetSize() const {
    return m_pImpl ? m_pImpl->size : CSize();
}

// ---------------------------------------------------------------------------
// Image lists

struct ImageListImpl {
    struct Image {
        QImage image1x;
        QImage image2x; // null when the icon had no picture for twice the density
    };
    int cx = 0;
    int cy = 0;
    COLORREF crBk = CLR_NONE;
    std::vector<Image> images;
};

namespace {

// An image with a 1-bit mask: every pixel fully opaque or fully transparent.
QImage MaskedCopy(const QImage& src, int w, int h) {
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    if (img.width() != w || img.height() != h)
        img = img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y = 0; y < img.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            p[x] = qAlpha(p[x]) >= 128 ? (p[x] | 0xFF000000u) : 0u;
    }
    // With alpha 0 or 255 the premultiplied form holds the same bytes.
    img.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

} // namespace

CImageList::CImageList() = default;
CImageList::~CImageList() = default;

// nInitial only reserves room; the list starts with no images, and Add can go past that number.
BOOL CImageList::Create(int cx, int cy, UINT /*nFlags*/, int nInitial, int /*nGrow*/) {
    ASSERT(!m_pImpl);
    if (m_pImpl || cx <= 0 || cy <= 0)
        return FALSE;
    m_pImpl = std::make_unique<ImageListImpl>();
    m_pImpl->cx = cx;
    m_pImpl->cy = cy;
    m_pImpl->images.reserve(static_cast<size_t>(std::max(0, nInitial)));
    return TRUE;
}

BOOL CImageList::DeleteImageList() {
    if (!m_pImpl)
        return FALSE;
    m_pImpl.reset();
    return TRUE;
}

// Stores converted copies, so the list does not need the icon afterwards. The answer is the new
// image's index, or -1 if nothing was added.
int CImageList::Add(HICON hIcon) {
    if (!m_pImpl || !hIcon || hIcon->image1x.isNull())
        return -1;
    ImageListImpl::Image image;
    image.image1x = MaskedCopy(hIcon->image1x, m_pImpl->cx, m_pImpl->cy);
    if (!hIcon->image2x.isNull())
        image.image2x = MaskedCopy(hIcon->image2x, 2 * m_pImpl->cx, 2 * m_pImpl->cy);
    m_pImpl->images.push_back(std::move(image));
    return static_cast<int>(m_pImpl->images.size()) - 1;
}

int CImageList::GetImageCount() const {
    return m_pImpl ? static_cast<int>(m_pImpl->images.size()) : 0;
}

// CLR_NONE means no background, which is also the starting value, so as an answer it does not by
// itself signal failure.
COLORREF CImageList::SetBkColor(COLORREF cr) {
    if (!m_pImpl)
        return CLR_NONE;
    const COLORREF old = m_pImpl->crBk;
    m_pImpl->crBk = cr;
    return old;
}

// Draws part of an image, with ptOrigin and sz choosing the part and pt its place on the target.
// It goes pixel by pixel when the picture's scale equals the context's density, otherwise through
// the painter.
BOOL CImageList::DrawIndirect(CDC* pDC, int nImage, CPoint pt, CSize sz, CPoint ptOrigin,
                              UINT fStyle) const {
    if (!m_pImpl || !pDC || !pDC->GetSafeHdc() || nImage < 0 || nImage >= GetImageCount())
        return FALSE;
    DCImpl& dc = *pDC->GetSafeHdc();
    if (!dc.HasDevice())
        return FALSE;
    // Only the image's own pixels: an extent past its edge shows nothing more.
    const int x0 = std::max(0, ptOrigin.x), y0 = std::max(0, ptOrigin.y);
    // With images 16 wide, an origin of 12 and an extent of 8, this is 16, leaving four columns. A
    // negative origin of -2 starts at column 0, and the target below moves right by 2 to match.
    const int x1 = std::min(m_pImpl->cx, ptOrigin.x + sz.cx);
    const int y1 = std::min(m_pImpl->cy, ptOrigin.y + sz.cy);
    if (x0 >= x1 || y0 >= y1)
        return TRUE;
    const CRect rcDst(pt.x + x0 - ptOrigin.x, pt.y + y0 - ptOrigin.y, pt.x + x1 - ptOrigin.x,
                      pt.y + y1 - ptOrigin.y);
    // The background covers the visible part only, and is laid down first so that it shows through
    // the transparent pixels.
    if (!(fStyle & ILD_TRANSPARENT) && m_pImpl->crBk != CLR_NONE)
        dc.FillWindowRect(rcDst, m_pImpl->crBk);

    const ImageListImpl::Image& image = m_pImpl->images[static_cast<size_t>(nImage)];
    // Any density above 1 takes the double picture if there is one. At 1.5, for example, the
    // painter then shrinks it, as the direct copy wants an exact match.
    const bool b2x = dc.dpr > 1.0 && !image.image2x.isNull();
    const QImage& src = b2x ? image.image2x : image.image1x;
    const int nScale = b2x ? 2 : 1;
    const QRect rcSrc(x0 * nScale, y0 * nScale, (x1 - x0) * nScale, (y1 - y0) * nScale);
    if (dc.Direct() && dc.dpr == nScale) {
        // The mask is all or nothing: copy the opaque pixels, keep the rest.
        const int dx0 = dc.DX(rcDst.left), dy0 = dc.DY(rcDst.top);
        for (int row = 0; row < rcSrc.height(); ++row) {
            const int dy = dy0 + row;
            if (dy < 0 || dy >= dc.pImage->height())
                continue;
            const auto* pS = reinterpret_cast<const QRgb*>(src.constScanLine(rcSrc.top() + row));
            auto* pD =
                reinterpret_cast<QRgb*>(dc.pBits + static_cast<qsizetype>(dy) * dc.nBytesPerLine);
            for (int col = 0; col < rcSrc.width(); ++col) {
                const int dx = dx0 + col;
                const QRgb s = pS[rcSrc.left() + col];
                // Columns are checked one by one against the target's width, as rows were above,
                // because writing through pBits has no clipping of its own.
                if (qAlpha(s) != 0 && dx >= 0 && dx < dc.pImage->width())
                    pD[dx] = s;
            }
        }
        return TRUE;
    }
    dc.UseWindowUnits();
    dc.painter.drawImage(QRectF(rcDst.left, rcDst.top, rcDst.Width(), rcDst.Height()), src,
                         QRectF(rcSrc));
    return TRUE;
}
