// Inside the platform layer, its tests and benchmarks only: the pictures behind
// the drawing objects. Nothing above platform/ includes this header.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include "platform/gdi/gdi.h"
#include "platform/gdi/raster.h"

namespace zplat {

// The image behind a bitmap, at the density it was made for; null when the
// bitmap has not been created.
const QImage* BitmapImage(const CBitmap* pBitmap);
// The device pixel ratio a context draws at (0 without a device).
double DevicePixelRatio(const CDC* pDC);

// Dots per inch where nothing better is known.
constexpr int kDefaultDpi = 96;

// Fonts, screens and glyphs need an application of the window system.
inline bool HaveGuiApp() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

inline QRgb ToRgb(COLORREF cr) {
    return qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

// The pixels of a 32-bit image as the rasterisers take them. Fetching them
// for writing detaches a shared image: do it before a painter holds it.
inline zraster::Surface SurfaceOf(QImage& image) {
    return {reinterpret_cast<zraster::Pixel*>(image.bits()), image.bytesPerLine(), image.width(),
            image.height()};
}
inline zraster::ConstSurface ConstSurfaceOf(const QImage& image) {
    return {reinterpret_cast<const zraster::Pixel*>(image.constBits()), image.bytesPerLine(),
            image.width(), image.height()};
}

} // namespace zplat
