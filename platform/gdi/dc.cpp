/*
 * Carries out drawing on device contexts by two routes. Lines and ellipses go to the zraster
 * routines, which work on an image's pixels or call back into the painter, while text, icons and
 * copies between unlike densities use the QPainter directly. Both routes hang off a DCImpl, made
 * by CreateCompatibleDC or by the CPaintDC constructor; until one exists, calls draw nothing and
 * answer zero, null, FALSE or CLR_NONE. Callers speak in window pixels, and the painter is
 * switched between window and device units as needed, with the current choice remembered in the
 * context. Selected pens and brushes are copied in, whereas a selected bitmap is linked both ways,
 * so that one context at a time draws on it.
 */
#include "platform/gdi/dc.h"
#include "platform/base/language.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/gdi/bitmap_impl.h"
#include "platform/gdi/dc_impl.h"
#include "platform/window/qtbridge.h"

// The fill callback captures nothing and finds its context through pContext, which is the raw
// address of this object; a DCImpl must therefore stay where it was built.
DCImpl::DCImpl(Kind k) : kind(k) {
    // Without bits in memory, the rasterisers' rectangles go to the painter.
    target.pContext = this;
    target.pfnFill = [](void* pContext, int x0, int y0, int x1, int y1, zraster::Pixel px) {
        DCImpl& dc = *static_cast<DCImpl*>(pContext);
        if (!dc.HasDevice() || x0 >= x1 || y0 >= y1)
            return;
        // The rectangle arrives in device pixels with x1 and y1 outside it. Left in window units,
        // the painter would shift it by the origin and scale it a second time.
        dc.UseDeviceUnits();
        dc.painter.fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor::fromRgb(px));
    };
}

DCImpl::~DCImpl() {
    // The painter has to let go of its device before the members are destroyed, since the image
    // may belong to this context's own stock bitmap.
    if (painter.isActive())
        painter.end();
    // The bitmap usually belongs to the caller and may live on. Clearing its back-pointer lets
    // another context select it; m_pImpl is null if its picture was already released.
    if (pBitmap && pBitmap->m_pImpl)
        pBitmap->m_pImpl->pSelectedIn = nullptr;
    pBitmap = nullptr;
}

// Starting a painter resets its font and transform, so the remembered units and font are forgotten
// too; otherwise the next text would skip setting them. Success is not reported here: CPaintDC
// asks painter.isActive() afterwards.
void DCImpl::BeginOn(QPaintDevice* pDevice) {
    painter.begin(pDevice);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    units = Units::Unset;
    pPainterFont = nullptr;
}

// Leaves the context alive with its pen, brush, font and origin, but with nothing to draw on. The
// painter ends first, while the image it holds still exists.
void DCImpl::Unselect() {
    if (painter.isActive())
        painter.end();
    if (pBitmap && pBitmap->m_pImpl)
        pBitmap->m_pImpl->pSelectedIn = nullptr;
    pBitmap = nullptr;
    pImage = nullptr;
    target.surface = {};
}

// Expects a bitmap that has a picture and is held by no other context; the callers check this. The
// former bitmap is released first, so it can be selected elsewhere at once.
void DCImpl::SelectBitmap(CBitmap* p) {
    Unselect();
    pBitmap = p;
    p->m_pImpl->pSelectedIn = this;
    pImage = &p->m_pImpl->image;
    // Fetch the pixels before the painter holds the image, so that nothing detaches.
    target.surface = zplat::SurfaceOf(*pImage);
    BeginOn(pImage);
}

void DCImpl::DrawLine(CPoint a, CPoint b) {
    if (!HasDevice())
        return;
    // The end points stay in window pixels and travel with Map(), unlike an ellipse's box, which
    // is converted before the call.
    zraster::DrawLine(target, Map(), a, b, nPenWidth, zplat::ToRgb(crPen));
}

void DCImpl::DrawEllipse(const CRect& box, bool bFill, bool bStroke) {
    if (!HasDevice())
        return;
    CRect rc = box;
    rc.NormalizeRect();
    // Rasterised in the device's own pixels, so that a screen of twice the
    // density gets round edges rather than doubled steps.
    const int x0 = DX(rc.left), y0 = DY(rc.top), x1 = DX(rc.right), y1 = DY(rc.bottom);
    // The pen width is scaled to device pixels and never falls below one: width 1 gives 2 at
    // density 2 and also at 1.5 (rounded up), and width 0 gives 1.
    const int k = static_cast<int>(std::max(1L, std::lround(nPenWidth * dpr)));
    zraster::DrawEllipse(target, spans, x0, y0, x1 - x0, y1 - y0, k, zplat::ToRgb(crBrush),
                         zplat::ToRgb(crPen), bFill, bStroke);
}

// Answers 0.0 for a null context or one without a device, a value no real density has.
double zplat::DevicePixelRatio(const CDC* pDC) {
    const HDC h = pDC ? pDC->GetSafeHdc() : nullptr;
    return h ? h->dpr : 0.0;
}

CDC::CDC() = default;

CDC::~CDC() {
    DeleteDC();
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    ASSERT(m_hDC == nullptr);
    // A failed ASSERT only traces and goes on, so this test is what keeps an existing device from
    // being overwritten and leaked.
    if (m_hDC)
        return FALSE;
    auto* p = new DCImpl(DCImpl::Kind::Memory);
    // Density and dots per inch come from the given context, else from the primary screen; with
    // neither, the values DCImpl starts with remain.
    if (pDC && pDC->m_hDC) {
        p->dpr = pDC->m_hDC->dpr;
        p->dpiX = pDC->m_hDC->dpiX;
        p->dpiY = pDC->m_hDC->dpiY;
    } else if (zplat::HaveGuiApp() && QGuiApplication::primaryScreen()) {
        const QScreen* pScreen = QGuiApplication::primaryScreen();
        p->dpr = pScreen->devicePixelRatio();
        p->dpiX = static_cast<int>(std::lround(pScreen->logicalDotsPerInchX()));
        p->dpiY = static_cast<int>(std::lround(pScreen->logicalDotsPerInchY()));
    }
    // Set before the stock bitmap is made, because that call is handed this context and takes its
    // density from it.
    m_hDC = p;
    // A fresh memory context holds a 1 x 1 bitmap, as the one it answers when
    // the caller's bitmap is selected.
    if (p->stockBitmap.CreateCompatibleBitmap(this, 1, 1))
        p->SelectBitmap(&p->stockBitmap);
    return TRUE;
}

// A second call finds no device and answers FALSE, so the destructor can call this even after an
// explicit DeleteDC.
BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    delete m_hDC;
    m_hDC = nullptr;
    return TRUE;
}

// Drawing uses the copied width and colour, so a pen recreated with other values has no effect
// until it is selected again. The pointer is kept to be handed back when the next pen replaces it.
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
    // A null font here stands for the context's own system font, which Font() has to supply when
    // text is measured or drawn. Any other font is taken through its shared implementation.
    m_hDC->font = (pFont == &m_hDC->stockFont) ? nullptr : pFont->m_pImpl;
    return pOld;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    if (!m_hDC || !pBitmap || !pBitmap->m_pImpl || m_hDC->kind != DCImpl::Kind::Memory)
        return nullptr;
    CBitmap* pOld = m_hDC->pBitmap;
    // Must come before the test below: a bitmap already selected here has pSelectedIn set to this
    // context and would be refused as held by another.
    if (pBitmap == pOld)
        return pOld;
    // A bitmap is drawn on by one context at a time.
    if (pBitmap->m_pImpl->pSelectedIn) {
        // The negated string literal is always false, so reaching this line always traces. The
        // current bitmap then stays selected and the caller gets null.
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

int CDC::GetClipBox(CRect* pRect) const {
    if (!pRect)
        return 0;
    // Emptied first, so that each early return below leaves an empty rectangle rather than the
    // caller's old values.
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
        // QRect's right() and bottom() name the last pixel inside, while a CRect edge lies just
        // outside: a region 100 wide from 0 has right() 99 and becomes right = 100.
        pRect->SetRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        nType = visible.rectCount() > 1 ? COMPLEXREGION : SIMPLEREGION;
    }
    // The box so far counts from the device's corner. With the window origin at (10, 20), a 100 x
    // 50 bitmap is reported as (10, 20, 110, 70).
    DPtoLP(pRect);
    return nType;
}

int CDC::GetMapMode() const {
    return m_hDC ? m_hDC->mapMode : 0;
}

int CDC::SetMapMode(int nMapMode) {
    if (!m_hDC)
        return 0;
    ASSERT(nMapMode == MM_TEXT);
    // Answers 0 for a refused mode and leaves the current one in place.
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
    // The painter's coordinate setup was made for the old origin; marking it unset makes the next
    // drawing call set it up again.
    m_hDC->units = DCImpl::Units::Unset;
    return old;
}

// Applies the origin alone, not the density: the result is still in window pixels. With the origin
// at (10, 20), a left edge of 10 becomes 0.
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
    // The fill colour stays behind as the background colour, so later OPAQUE text is laid on it
    // until SetBkColor or another fill changes it.
    m_hDC->crBk = crColor;
    CRect rc = rect;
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

int CDC::SetBkMode(int nBkMode) {
    // Answers 0, which is neither mode, when the mode is unknown or there is no device; the mode
    // is then unchanged.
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
    if (m_hDC->bInPath)
        m_hDC->pathLines.push_back({m_hDC->pos, to});
    else
        m_hDC->DrawLine(m_hDC->pos, to);
    // The position advances whether the line was drawn or gathered, so successive calls join up
    // within a path as well.
    m_hDC->pos = to;
    return TRUE;
}

BOOL CDC::Ellipse(const CRect& rect) {
    if (!m_hDC)
        return FALSE;
    // A path stores geometry only. The pen, brush and origin that count are those in force when
    // StrokeAndFillPath runs, not those at this call.
    if (m_hDC->bInPath)
        m_hDC->pathEllipses.push_back({rect});
    else
        m_hDC->DrawEllipse(rect, true, true);
    return TRUE;
}

BOOL CDC::AngleArc(int x, int y, int nRadius, float fStartAngle, float fSweepAngle) {
    if (!m_hDC || nRadius < 0)
        return FALSE;
    // Sweeps of 360 degrees or more in either direction pass, and all of them draw the same single
    // circle.
    if (std::fabs(fSweepAngle) < 360.0f) {
        TRACE("AngleArc: only whole turns are drawn (sweep %g)\n",
              static_cast<double>(fSweepAngle));
        return FALSE;
    }
    const double a = static_cast<double>(fStartAngle) * std::numbers::pi / 180.0;
    // Window y grows downwards: a positive angle turns up from the x axis.
    const CPoint start{x + static_cast<int>(std::lround(nRadius * std::cos(a))),
                       y - static_cast<int>(std::lround(nRadius * std::sin(a)))};
    // The far edges lie outside the box, hence the extra 1: radius 5 around x = 10 spans 5 to 16,
    // which is 11 pixels with the centre on pixel 10.
    const CRect box(x - nRadius, y - nRadius, x + nRadius + 1, y + nRadius + 1);
    if (m_hDC->bInPath) {
        m_hDC->pathLines.push_back({m_hDC->pos, start});
        m_hDC->pathEllipses.push_back({box});
    } else {
        // Outside a path the circle is only outlined; gathered in a path, the same circle is also
        // filled by StrokeAndFillPath.
        m_hDC->DrawLine(m_hDC->pos, start);
        m_hDC->DrawEllipse(box, false, true);
    }
    // A whole turn ends where it began.
    m_hDC->pos = start;
    return TRUE;
}

// Starting anew discards whatever was gathered, including a finished path that was not yet
// painted.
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

// Needs a path finished by EndPath and uses it up: a second call answers FALSE until another path
// is built. Straight lines are drawn last and so lie over the ellipses.
BOOL CDC::StrokeAndFillPath() {
    if (!m_hDC || !m_hDC->bPathClosed)
        return FALSE;
    DCImpl& dc = *m_hDC;
    // The whole area first, then every outline over it; a lone ellipse can
    // do both in one pass.
    if (dc.pathEllipses.size() == 1) {
        dc.DrawEllipse(dc.pathEllipses.front().box, true, true);
    } else {
        for (const DCImpl::PathEllipse& e : dc.pathEllipses)
            dc.DrawEllipse(e.box, true, false);
        for (const DCImpl::PathEllipse& e : dc.pathEllipses)
            dc.DrawEllipse(e.box, false, true);
    }
    for (const DCImpl::PathLine& l : dc.pathLines)
        dc.DrawLine(l.from, l.to);
    dc.pathLines.clear();
    dc.pathEllipses.clear();
    dc.bPathClosed = false;
    return TRUE;
}

namespace {
// One handler serves every context in the program. It is called with its context pointer each time
// DrawText really draws; null turns it off.
zplat::TextDrawnHandler g_pTextDrawn = nullptr;
void* g_pTextDrawnContext = nullptr;
} // namespace

void zplat::SetTextDrawnHandler(TextDrawnHandler pHandler, void* pContext) {
    g_pTextDrawn = pHandler;
    g_pTextDrawnContext = pContext;
}

int CDC::DrawText(const char* pszText, int nCount, CRect* pRect, UINT nFormat) {
    if (!m_hDC || !pRect || !pszText)
        return 0;
    DCImpl& dc = *m_hDC;
    const QString text = zplat::TextOf(pszText, nCount);
    // Fonts cannot be measured before the Qt application object exists, so not even DT_CALCRECT
    // gets a size here.
    if (!zplat::HaveGuiApp())
        return 0;
    FontImpl& font = dc.Font();
    const int w = font.metrics.horizontalAdvance(text);
    const int h = font.metrics.height();
    // Measuring comes before the device test, so it also works in a context that has nothing to
    // draw on.
    if (nFormat & DT_CALCRECT) {
        pRect->right = pRect->left + w;
        pRect->bottom = pRect->top + h;
        return h;
    }
    if (!dc.HasDevice())
        return h;
    const CRect& rc = *pRect;
    int x = rc.left;
    // DT_CENTER wins if DT_RIGHT is set too. Text wider than the rectangle overhangs on both
    // sides: 30 pixels in a width of 20 start 5 to the left of it.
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
    // The handler is told the full text box in window pixels, before any clipping, so it can reach
    // beyond the caller's rectangle.
    if (g_pTextDrawn)
        g_pTextDrawn(g_pTextDrawnContext, text.toStdString(), rcText);
    // Glyphs that reach past their box (a smoothed edge, a wide fallback
    // glyph) are cut at the rectangle, unless told otherwise.
    const bool bClip = !(nFormat & DT_NOCLIP);
    if (dc.bkMode == OPAQUE) {
        CRect rcBk = rcText;
        if (bClip)
            rcBk.SetRect(std::max(rcBk.left, rc.left), std::max(rcBk.top, rc.top),
                         std::min(rcBk.right, rc.right), std::min(rcBk.bottom, rc.bottom));
        dc.FillWindowRect(rcBk, dc.crBk);
    }
    // Has to follow the background fill, since a fill that goes through the painter leaves it in
    // device units.
    dc.UseWindowUnits();
    if (dc.pPainterFont != &font) {
        dc.painter.setFont(font.font);
        dc.pPainterFont = &font;
    }
    dc.painter.setPen(QColor::fromRgb(zplat::ToRgb(dc.crText)));
    // The painter's own clip is free to use: a window's repaint area is a
    // clip of its own underneath.
    if (bClip)
        dc.painter.setClipRect(QRect(rc.left, rc.top, rc.Width(), rc.Height()));
    // Qt places text by its baseline, so the ascent is added to the top of the box.
    dc.painter.drawText(QPointF(x, y + font.metrics.ascent()), text);
    // The clip would otherwise stay on the painter and cut whatever is drawn next.
    if (bClip)
        dc.painter.setClipping(false);
    return h;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                 DWORD dwRop) {
    ASSERT(dwRop == SRCCOPY);
    if (!m_hDC || !pSrcDC || !pSrcDC->m_hDC || dwRop != SRCCOPY)
        return FALSE;
    DCImpl& dst = *m_hDC;
    DCImpl& src = *pSrcDC->m_hDC;
    // The source is read from an image, so a window's paint context cannot serve as one.
    if (!src.pImage || !dst.HasDevice())
        return FALSE;
    // An empty or negative size copies nothing and still counts as success.
    if (nWidth <= 0 || nHeight <= 0)
        return TRUE;
    // Both edges are converted and then subtracted, so at fractional densities neighbouring copies
    // meet without a gap or an overlap.
    const QRect rcSrc(src.DX(xSrc), src.DY(ySrc), src.DX(xSrc + nWidth) - src.DX(xSrc),
                      src.DY(ySrc + nHeight) - src.DY(ySrc));
    // With equal densities and reachable pixels, device pixels are copied one to one. Otherwise
    // the painter scales the source to nWidth x nHeight window pixels.
    if (dst.Direct() && dst.dpr == src.dpr) {
        zraster::CopyRect(dst.target.surface, dst.DX(x), dst.DY(y),
                          zplat::ConstSurfaceOf(*src.pImage), rcSrc.left(), rcSrc.top(),
                          rcSrc.width(), rcSrc.height());
        return TRUE;
    }
    dst.UseWindowUnits();
    // Source mode replaces what is there instead of blending over it. SourceOver is put back
    // afterwards because text and icons rely on it for their soft edges.
    dst.painter.setCompositionMode(QPainter::CompositionMode_Source);
    dst.painter.drawImage(QRectF(x, y, nWidth, nHeight), *src.pImage, QRectF(rcSrc));
    dst.painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    if (!m_hDC || !hIcon || !m_hDC->HasDevice() || hIcon->image1x.isNull())
        return FALSE;
    DCImpl& dc = *m_hDC;
    // The picture for twice the density is used above density 1 if there is one. Either picture is
    // fitted to the same large-icon size, so the choice alters sharpness, not extent.
    const bool b2x = dc.dpr > 1.0 && !zplat::Image2x(hIcon).isNull();
    const QImage& image = b2x ? hIcon->image2x : hIcon->image1x;
    dc.UseWindowUnits();
    dc.painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    dc.painter.drawImage(QRectF(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)),
                         image);
    // Smoothing is turned off again to restore what BeginOn set up; left on, it would blur scaled
    // copies made by BitBlt.
    dc.painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) {
    QWidget* pWidget = zplat::WidgetOf(pWnd);
    // A window can only be painted on while it is being repainted.
    if (!pWidget || !pWnd->m_hWnd->pPaintRegion)
        return;
    auto* p = new DCImpl(DCImpl::Kind::Paint);
    p->paintRegion = *pWnd->m_hWnd->pPaintRegion;
    p->deviceSize = pWidget->size();
    p->dpiX = pWidget->logicalDpiX();
    p->dpiY = pWidget->logicalDpiY();
    p->BeginOn(pWidget);
    // If painting could not start, m_hDC stays null and the context behaves as one without a
    // device.
    if (!p->painter.isActive()) {
        delete p;
        return;
    }
    // The density of what is really painted on: the screen's, or that of an
    // image the window is rendered into.
    const QPaintEngine* pEngine = p->painter.paintEngine();
    const QPaintDevice* pDevice = pEngine ? pEngine->paintDevice() : nullptr;
    p->dpr = pDevice ? pDevice->devicePixelRatio() : pWidget->devicePixelRatio();
    m_hDC = p;
}

// The base destructor calls DeleteDC, which ends the painter; the object must therefore be gone
// before the window's repaint is over.
CPaintDC::~CPaintDC() = default;
