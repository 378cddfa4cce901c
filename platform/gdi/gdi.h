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

// Everything of the drawing layer, one header per family of objects.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/imagelist.h"
#include "platform/gdi/pen.h"
#include "platform/gdi/system.h"
#include "platform/gdi/types.h"
