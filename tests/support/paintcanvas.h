// For drawing tests (run inside the Qt tests' application): a memory device context over a
// bitmap whose pixels a test reads back in window pixels (at twice the density, the top-left of the
// 2 x 2 behind each).
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/qt.h"

namespace painttest {

inline std::string Hex(QRgb rgb) {
    char s[16];
    std::snprintf(s, sizeof s, "#%06x", rgb & 0xFFFFFFu);
    return s;
}
inline QRgb Opaque(COLORREF cr) {
    return qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

// A memory context over a w x h bitmap, filled with a background colour.
class Canvas {
public:
    Canvas(int w, int h, COLORREF crBack = RGB(255, 255, 255)) {
        m_dc.CreateCompatibleDC(nullptr);
        m_bitmap.CreateCompatibleBitmap(&m_dc, w, h);
        m_pOld = m_dc.SelectObject(&m_bitmap);
        m_dc.FillSolidRect(CRect(0, 0, w, h), crBack);
    }
    ~Canvas() { m_dc.SelectObject(m_pOld); }

    CDC* DC() { return &m_dc; }
    const QImage& Image() const { return *zplat::BitmapImage(&m_bitmap); }
    double Ratio() const { return Image().devicePixelRatio(); }
    // The pixel at window pixel (x, y); outside the bitmap, 0.
    QRgb At(int x, int y) const {
        const QImage& img = Image();
        const int px = static_cast<int>(x * Ratio()), py = static_cast<int>(y * Ratio());
        if (px < 0 || py < 0 || px >= img.width() || py >= img.height())
            return 0;
        return img.pixel(px, py) | 0xFF000000u;
    }
    std::string HexAt(int x, int y) const { return Hex(At(x, y)); }

private:
    CDC m_dc;
    CBitmap m_bitmap;
    CBitmap* m_pOld = nullptr;
};

} // namespace painttest
