#include "platform/gdi/raster.h"

#include <algorithm>
#include <cstdlib>

namespace zraster {

void FillRect(const Surface& s, int x0, int y0, int x1, int y1, Pixel px) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s.nWidth);
    y1 = std::min(y1, s.nHeight);
    if (x0 >= x1 || y0 >= y1)
        return;
    if (x0 == 0 && x1 == s.nWidth &&
        s.nStride == static_cast<std::ptrdiff_t>(s.nWidth * sizeof(Pixel))) {
        // Whole rows of rows without gaps: one block.
        std::fill(s.Row(y0), s.Row(y1), px);
        return;
    }
    for (int y = y0; y < y1; ++y) {
        Pixel* pLine = s.Row(y);
        std::fill(pLine + x0, pLine + x1, px);
    }
}

void DrawLine(const Target& t, const Mapping& m, CPoint a, CPoint b, int nPenWidth, Pixel px) {
    if (a == b)
        return;
    const int nBefore = (nPenWidth - 1) / 2;
    const int nAfter = nPenWidth - nBefore;
    if (a.y == b.y || a.x == b.x) {
        // Straight lines fill the exact span: the start pixel, not the end one.
        CRect rc;
        if (a.y == b.y) {
            const int x0 = a.x < b.x ? a.x : b.x + 1;
            const int x1 = a.x < b.x ? b.x : a.x + 1;
            rc.SetRect(x0, a.y - nBefore, x1, a.y + nAfter);
        } else {
            const int y0 = a.y < b.y ? a.y : b.y + 1;
            const int y1 = a.y < b.y ? b.y : a.y + 1;
            rc.SetRect(a.x - nBefore, y0, a.x + nAfter, y1);
        }
        t.Fill(m.DX(rc.left), m.DY(rc.top), m.DX(rc.right), m.DY(rc.bottom), px);
        return;
    }
    // Bresenham, without the end pixel.
    const int dx = std::abs(b.x - a.x);
    const int dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    CPoint p = a;
    while (p != b) {
        t.Fill(m.DX(p.x - nBefore), m.DY(p.y - nBefore), m.DX(p.x + nAfter), m.DY(p.y + nAfter),
               px);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            p.x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            p.y += sy;
        }
    }
}

const std::vector<EllipseSpans::Row>& EllipseSpans::Of(int w, int h, int k) {
    if (m_w == w && m_h == h && m_k == k)
        return m_rows;
    m_w = w;
    m_h = h;
    m_k = k;
    m_rows.assign(static_cast<size_t>(std::max(0, h)), {0, -1, 0, -1});
    // A pixel belongs to the disc when its centre lies strictly inside the
    // ellipse through the box's outer pixel edges; the rim is what the same
    // ellipse shrunk by the pen's width leaves over.
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double ax = w / 2.0, ay = h / 2.0;
    const double bx = ax - k, by = ay - k;
    auto span = [cx](double a, double b, double d, int& l, int& r) {
        if (a <= 0 || b <= 0)
            return;
        const double t = 1.0 - (d / b) * (d / b);
        if (t <= 0)
            return;
        const double half = a * std::sqrt(t);
        l = static_cast<int>(std::floor(cx - half)) + 1;
        r = static_cast<int>(std::ceil(cx + half)) - 1;
    };
    for (int y = 0; y < h; ++y) {
        Row& row = m_rows[static_cast<size_t>(y)];
        span(ax, ay, y - cy, row[0], row[1]);
        span(bx, by, y - cy, row[2], row[3]);
    }
    return m_rows;
}

void DrawEllipse(const Target& t, EllipseSpans& spans, int x0, int y0, int w, int h, int k,
                 Pixel crFill, Pixel crPen, bool bFill, bool bStroke) {
    if (w <= 0 || h <= 0)
        return;
    const std::vector<EllipseSpans::Row>& rows = spans.Of(w, h, k);
    // One row's disc, rim or both, as spans [a, b) relative to the box.
    auto drawRow = [&](const EllipseSpans::Row& row, auto&& span) {
        const auto [l, r, il, ir] = row;
        if (l > r)
            return;
        if (!bStroke) {
            span(l, r + 1, crFill);
        } else if (il > ir) {
            span(l, r + 1, crPen);
        } else {
            span(l, il, crPen);
            if (bFill)
                span(il, ir + 1, crFill);
            span(ir + 1, r + 1, crPen);
        }
    };
    if (const Surface& s = t.surface; s.pBits) {
        // Straight into memory: each row found and cut at the edges once.
        const int yBegin = std::max(0, -y0), yEnd = std::min(h, s.nHeight - y0);
        for (int y = yBegin; y < yEnd; ++y) {
            Pixel* pLine = s.Row(y0 + y);
            drawRow(rows[static_cast<size_t>(y)], [&](int a, int b, Pixel px) {
                a = std::max(x0 + a, 0);
                b = std::min(x0 + b, s.nWidth);
                for (int x = a; x < b; ++x)
                    pLine[x] = px;
            });
        }
        return;
    }
    for (int y = 0; y < h; ++y)
        drawRow(rows[static_cast<size_t>(y)],
                [&](int a, int b, Pixel px) { t.Fill(x0 + a, y0 + y, x0 + b, y0 + y + 1, px); });
}

namespace {

// Calls copyRow(pSource, pDestination, n) for each row of the w × h block at
// (sx, sy) in src that lands on dst at (dx, dy), with the run of n pixels that
// both surfaces hold: the clipping is done once a row, not once a pixel.
template <typename CopyRow>
void ForEachClippedRow(const Surface& dst, int dx, int dy, const ConstSurface& src, int sx, int sy,
                       int w, int h, CopyRow copyRow) {
    const int x0 = std::max({0, dx, dx - sx});
    const int x1 = std::min({dst.nWidth, dx + w, dx - sx + src.nWidth});
    if (x0 >= x1)
        return;
    for (int row = 0; row < h; ++row) {
        const int ys = sy + row, yd = dy + row;
        if (ys < 0 || ys >= src.nHeight || yd < 0 || yd >= dst.nHeight)
            continue;
        copyRow(src.Row(ys) + (x0 - dx + sx), dst.Row(yd) + x0, x1 - x0);
    }
}

} // namespace

void CopyRect(const Surface& dst, int dx, int dy, const ConstSurface& src, int sx, int sy, int w,
              int h) {
    ForEachClippedRow(dst, dx, dy, src, sx, sy, w, h,
                      [](const Pixel* pS, Pixel* pD, int n) { std::copy(pS, pS + n, pD); });
}

void CopyMasked(const Surface& dst, int dx, int dy, const ConstSurface& src, int sx, int sy, int w,
                int h) {
    ForEachClippedRow(dst, dx, dy, src, sx, sy, w, h, [](const Pixel* pS, Pixel* pD, int n) {
        for (int i = 0; i < n; ++i)
            if ((pS[i] >> 24) != 0)
                pD[i] = pS[i];
    });
}

} // namespace zraster
