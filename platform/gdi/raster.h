// The drawing layer's integer rasterisers and pixel copies, on a plain surface
// of 32-bit pixels in memory: rectangle fills, lines, ellipse spans, the
// straight copy between bitmaps and the masked copy of an image list's image.
// Plain C++ only: the device contexts hand these their bitmaps' bits, and the
// rules are tested here pixel for pixel without any window system.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace zraster {

// 0xAARRGGBB. The bitmaps are opaque; an image list's images hold a 1-bit
// mask in the alpha: 0 transparent, anything else opaque.
using Pixel = std::uint32_t;

constexpr Pixel OpaquePixel(BYTE r, BYTE g, BYTE b) {
    return 0xFF000000u | (static_cast<Pixel>(r) << 16) | (static_cast<Pixel>(g) << 8) | b;
}

// nWidth x nHeight pixels, nStride bytes from the start of one row to the next.
struct Surface {
    Pixel* pBits = nullptr;
    std::ptrdiff_t nStride = 0;
    int nWidth = 0;
    int nHeight = 0;

    Pixel* Row(int y) const {
        return reinterpret_cast<Pixel*>(reinterpret_cast<std::byte*>(pBits) + y * nStride);
    }
};

// A surface only read from.
struct ConstSurface {
    const Pixel* pBits = nullptr;
    std::ptrdiff_t nStride = 0;
    int nWidth = 0;
    int nHeight = 0;

    ConstSurface() = default;
    ConstSurface(const Pixel* p, std::ptrdiff_t stride, int w, int h)
        : pBits(p), nStride(stride), nWidth(w), nHeight(h) {}
    // Implicit: every surface can be read.
    ConstSurface(const Surface& s)
        : pBits(s.pBits), nStride(s.nStride), nWidth(s.nWidth), nHeight(s.nHeight) {}

    const Pixel* Row(int y) const {
        return reinterpret_cast<const Pixel*>(reinterpret_cast<const std::byte*>(pBits) +
                                              y * nStride);
    }
};

// Fills the pixels [x0, x1) x [y0, y1) that lie on the surface.
void FillRect(const Surface& s, int x0, int y0, int x1, int y1, Pixel px);

// Where a rasteriser's rectangles of device pixels go: straight onto the
// surface when it has bits, else to the caller's function (a device whose
// pixels are not in memory), else nowhere.
struct Target {
    Surface surface;
    void (*pfnFill)(void* pContext, int x0, int y0, int x1, int y1, Pixel px) = nullptr;
    void* pContext = nullptr;

    void Fill(int x0, int y0, int x1, int y1, Pixel px) const {
        if (surface.pBits)
            FillRect(surface, x0, y0, x1, y1, px);
        else if (pfnFill)
            pfnFill(pContext, x0, y0, x1, y1, px);
    }
};

// Window pixels to device pixels: the window origin lands on the device's
// top-left corner, and each window pixel covers dScale device pixels a side.
struct Mapping {
    int nOrgX = 0;
    int nOrgY = 0;
    double dScale = 1.0;

    int DX(int x) const { return static_cast<int>(std::lround((x - nOrgX) * dScale)); }
    int DY(int y) const { return static_cast<int>(std::lround((y - nOrgY) * dScale)); }
};

// A line of a pen nPenWidth window pixels wide from a to b, in window pixels:
// it covers its start pixel but not its end pixel. A wide pen widens it on both
// sides, the odd pixel on the far side. Slanted lines step pixel by pixel.
void DrawLine(const Target& t, const Mapping& m, CPoint a, CPoint b, int nPenWidth, Pixel px);

// Per row of an ellipse's box: the first and last pixel of its disc, and of
// the part inside a rim k pixels wide (first > last: none). Every bubble has
// the same box, so the last answer is kept.
class EllipseSpans {
public:
    using Row = std::array<int, 4>;
    const std::vector<Row>& Of(int w, int h, int k);

private:
    int m_w = 0, m_h = 0, m_k = 0;
    std::vector<Row> m_rows;
};

// The ellipse inscribed in the w x h box of device pixels at (x0, y0): its
// disc in crFill, its rim k pixels wide in crPen, or both.
void DrawEllipse(const Target& t, EllipseSpans& spans, int x0, int y0, int w, int h, int k,
                 Pixel crFill, Pixel crPen, bool bFill, bool bStroke);

// Copies w x h pixels from (sx, sy) of src to (dx, dy) of dst. A pixel whose
// source or destination lies off its surface is left out.
void CopyRect(const Surface& dst, int dx, int dy, const ConstSurface& src, int sx, int sy, int w,
              int h);
// The same through the source's mask: a transparent pixel leaves dst as it was.
void CopyMasked(const Surface& dst, int dx, int dy, const ConstSurface& src, int sx, int sy, int w,
                int h);

} // namespace zraster
