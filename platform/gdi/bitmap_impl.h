// Inside the drawing layer: the image behind a CBitmap.
#pragma once

#include <QImage>

#include "platform/gdi/bitmap.h"

struct DCImpl;

struct BitmapImpl {
    QImage image; // opaque, devicePixelRatio set
    CSize size;   // window pixels
    DCImpl* pSelectedIn = nullptr;
};
