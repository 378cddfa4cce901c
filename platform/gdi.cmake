# Drawing: one file per family of objects over QPainter, and the rasterisers
# they write memory bitmaps with, which need no window system.
target_sources(zumpling_platform_core PRIVATE gdi_raster.h gdi_raster.cpp)
target_sources(zumpling_platform PRIVATE
    gdi.h gdi_types.h gdi_qt.h
    gdi_system.h gdi_system.cpp
    gdi_pen.h gdi_pen.cpp
    gdi_brush.h gdi_brush.cpp
    gdi_font.h gdi_font_impl.h gdi_font.cpp
    gdi_bitmap.h gdi_bitmap_impl.h gdi_bitmap.cpp
    gdi_imagelist.h gdi_imagelist.cpp
    gdi_dc.h gdi_dc_impl.h gdi_dc.cpp)
