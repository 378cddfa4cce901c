// Inside the drawing layer: what stands behind a device context. Bitmaps and
// image lists reach into it to be selected and drawn.
#pragma once

#include <QPainter>
#include <QRegion>
#include <memory>
#include <vector>

#include "platform/gdi/font_impl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/qt.h"
#include "platform/gdi/raster.h"

struct DCImpl {
    enum class Kind { Paint, Memory };
    enum class Units { Unset, Device, Window };

    explicit DCImpl(Kind k);
    ~DCImpl();
    DCImpl(const DCImpl&) = delete;
    DCImpl& operator=(const DCImpl&) = delete;

    // What a path holds until it is stroked and filled.
    struct PathLine {
        CPoint from;
        CPoint to;
    };
    struct PathEllipse {
        CRect box; // window pixels; right and bottom outside
    };

    // Painting target
    Kind kind;
    QPainter painter;
    QImage* pImage = nullptr; // memory contexts: the selected bitmap's image
    CBitmap* pBitmap = nullptr;
    CBitmap stockBitmap;
    QRegion paintRegion; // paint contexts: what is being repainted (device pixels)
    QSize deviceSize;    // paint contexts: the window's size
    double dpr = 1.0;
    int dpiX = zplat::kDefaultDpi;
    int dpiY = zplat::kDefaultDpi;
    Units units = Units::Unset;
    const FontImpl* pPainterFont = nullptr;

    // Mapping
    int mapMode = MM_TEXT;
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
    std::shared_ptr<FontImpl> font; // null: the system font, made when first needed

    COLORREF crText = RGB(0, 0, 0);
    COLORREF crBk = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    CPoint pos;

    bool bInPath = false;
    bool bPathClosed = false;
    std::vector<PathLine> pathLines;
    std::vector<PathEllipse> pathEllipses;

    // The rasterisers' target: the selected bitmap's pixels, written straight,
    // or the painter of a window.
    zraster::Target target;
    zraster::EllipseSpans spans;

    bool HasDevice() const { return painter.isActive(); }
    bool Direct() const { return pImage != nullptr; }

    // Window pixels to the device's own pixels.
    zraster::Mapping Map() const { return {org.x, org.y, dpr}; }
    int DX(int x) const { return Map().DX(x); }
    int DY(int y) const { return Map().DY(y); }

    void UseDeviceUnits() {
        if (units != Units::Device) {
            painter.setWorldTransform(QTransform::fromScale(1.0 / dpr, 1.0 / dpr));
            units = Units::Device;
        }
    }
    void UseWindowUnits() {
        if (units != Units::Window) {
            painter.setWorldTransform(QTransform::fromTranslate(-org.x, -org.y));
            units = Units::Window;
        }
    }

    void BeginOn(QPaintDevice* pDevice);
    void SelectBitmap(CBitmap* p);
    void Unselect();

    FontImpl& Font() {
        if (!font) {
            if (!stockFont.m_pImpl)
                stockFont.m_pImpl = zplat::MakeSystemFont(dpiY);
            return *stockFont.m_pImpl;
        }
        return *font;
    }

    // Fills device pixels [x0, x1) x [y0, y1).
    void Fill(int x0, int y0, int x1, int y1, QRgb rgb) { target.Fill(x0, y0, x1, y1, rgb); }
    void FillWindowRect(const CRect& rc, COLORREF cr) {
        Fill(DX(rc.left), DY(rc.top), DX(rc.right), DY(rc.bottom), zplat::ToRgb(cr));
    }
    void DrawLine(CPoint a, CPoint b);
    // The ellipse inscribed in a box of window pixels: its disc, its rim of
    // the pen's width, or both.
    void DrawEllipse(const CRect& box, bool bFill, bool bStroke);
};
