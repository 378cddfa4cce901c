// Colour bitmaps, drawn on through a memory context.
#pragma once

#include <memory>

#include "platform/gdi/types.h"

class CDC;

struct BitmapImpl;

// A colour bitmap; behind it, an image at the density of the context it was
// made compatible with.
class CBitmap {
public:
    CBitmap();
    virtual ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // nWidth x nHeight window pixels, black, at the density of pDC (of the
    // screen when pDC is null). Fails for an empty size.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    // Releases the picture; a context that still holds the bitmap draws on
    // nothing from then on.
    BOOL DeleteObject();
    HGDIOBJ GetSafeHandle() const { return m_pImpl.get(); }
    // Its size in window pixels.
    CSize GetSize() const;

private:
    friend struct DCImpl;
    friend class CDC;
    friend struct BitmapAccess;
    std::unique_ptr<BitmapImpl> m_pImpl;
};
