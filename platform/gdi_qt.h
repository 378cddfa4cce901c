// Inside the platform layer, its tests and benchmarks only: the pictures behind
// the drawing objects. Nothing above platform/ includes this header.
#pragma once

#include <QImage>

#include "platform/gdi.h"

namespace zplat {

// The image behind a bitmap, at the density it was made for; null when the
// bitmap has not been created.
const QImage* BitmapImage(const CBitmap* pBitmap);
// The device pixel ratio a context draws at (0 without a device).
double DevicePixelRatio(const CDC* pDC);

} // namespace zplat
