# Drawing: device contexts, pens, brushes, fonts, bitmaps and image lists over QPainter.
target_sources(zumpling_platform PRIVATE gdi.h gdi.cpp gdi_qt.h)
