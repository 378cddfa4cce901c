// The rasterisers and pixel copies on plain memory, read back pixel by pixel:
// no window system, no application. A surface is drawn as a picture of one
// letter a pixel, so that each case shows the pixels it expects.
#include "platform/gdi/raster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zraster::ConstSurface;
using zraster::Pixel;
using zraster::Surface;

// The four colours are all opaque and all different, so Picture can tell them apart by plain
// equality. kOther has no letter of its own and would show as '?'.
constexpr Pixel kBack = 0xFF000000u; // '.'
constexpr Pixel kPen = 0xFFFF0000u;  // 'P'
constexpr Pixel kFill = 0xFFFFFF00u; // 'F'
constexpr Pixel kOther = 0xFF0000FFu;

// w x h pixels with a stride wider than a row, and guard pixels after each
// row that nothing may touch; or, with no guard, rows without gaps.
class Bits {
public:
    // Members are initialised in the order they are declared, so kGuard is already set when the
    // size of m_pixels is worked out from it; it has to stay declared above m_pixels. With w 4, h
    // 3 and a guard of 3 the buffer holds 21 pixels, 9 of them guards.
    Bits(int w, int h, Pixel px = kBack, int nGuard = 3)
        : kGuard(nGuard), m_w(w), m_h(h), m_pixels(static_cast<size_t>((w + kGuard) * h), px) {
        for (int y = 0; y < h; ++y)
            for (int g = 0; g < kGuard; ++g)
                m_pixels[static_cast<size_t>(y * (w + kGuard) + w + g)] = kGuardPixel;
    }
    // The stride is in bytes, not pixels, and counts the guards: a row of 4 with a guard of 3 is 7
    // pixels' worth of bytes. The surface points into m_pixels, so it may be used only while this
    // object lives.
    Surface S() {
        return {m_pixels.data(), static_cast<std::ptrdiff_t>((m_w + kGuard) * sizeof(Pixel)), m_w,
                m_h};
    }
    // x is not held to the width: values from m_w up to m_w + kGuard - 1 reach the guards of row
    // y, which is how GuardsIntact reads them.
    Pixel At(int x, int y) const { return m_pixels[static_cast<size_t>(y * (m_w + kGuard) + x)]; }
    void Set(int x, int y, Pixel px) { m_pixels[static_cast<size_t>(y * (m_w + kGuard) + x)] = px; }
    // With a guard of 0 the inner loop never runs and the answer is true. A write past the end of
    // a row then shows up as a wrong letter at the start of the next row in Picture instead.
    bool GuardsIntact() const {
        for (int y = 0; y < m_h; ++y)
            for (int g = 0; g < kGuard; ++g)
                if (At(m_w + g, y) != kGuardPixel)
                    return false;
        return true;
    }
    // One string a row: '.' background, 'P' pen, 'F' fill, '?' anything else.
    std::vector<std::string> Picture() const {
        std::vector<std::string> rows;
        for (int y = 0; y < m_h; ++y) {
            std::string row;
            for (int x = 0; x < m_w; ++x) {
                // The whole value is compared, alpha included, so a pixel of the right colour with
                // another alpha comes out as '?'.
                const Pixel px = At(x, y);
                row += px == kBack ? '.' : px == kPen ? 'P' : px == kFill ? 'F' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

private:
    // It must differ from every colour a case draws with, or a stray write of that colour into the
    // guards would go unseen.
    static constexpr Pixel kGuardPixel = 0x12345678u;
    const int kGuard;
    int m_w, m_h;
    std::vector<Pixel> m_pixels;
};

// Sets the surface only and leaves the callback fields at their defaults. The target borrows the
// pixels of bits, which must outlive it.
zraster::Target TargetOn(Bits& bits) {
    zraster::Target t;
    t.surface = bits.S();
    return t;
}

TEST(RasterFill, FillsOnlyWhatLiesOnTheSurface) {
    struct Case {
        const char* szWhat;
        int x0, y0, x1, y1;
        std::vector<std::string> expected;
    };
    // The right and bottom edges are exclusive: {1, 1, 3, 2} fills columns 1 and 2 of row 1. So x0
    // equal to x1 fills nothing, {-4, 0, 0, 3} stops just short of column 0, and reversed edges
    // are not swapped but also fill nothing.
    const Case cases[] = {
        {"inside", 1, 1, 3, 2, {"....", ".FF.", "...."}},
        {"over every edge", -5, -5, 50, 50, {"FFFF", "FFFF", "FFFF"}},
        {"off the right and bottom", 3, 2, 9, 9, {"....", "....", "...F"}},
        {"whole rows", -1, 1, 4, 3, {"....", "FFFF", "FFFF"}},
        {"empty", 2, 1, 2, 3, {"....", "....", "...."}},
        {"reversed", 3, 2, 1, 0, {"....", "....", "...."}},
        {"wholly off", -4, 0, 0, 3, {"....", "....", "...."}},
    };
    for (const Case& c : cases)
        for (int nGuard : {3, 0}) {
            // Each case runs with and without guards, because full-width rows without gaps form
            // one unbroken run of memory.
            SCOPED_TRACE(testing::Message() << c.szWhat << (nGuard ? "" : ", rows without gaps"));
            Bits bits(4, 3, kBack, nGuard);
            zraster::FillRect(bits.S(), c.x0, c.y0, c.x1, c.y1, kFill);
            EXPECT_EQ(bits.Picture(), c.expected);
            EXPECT_TRUE(bits.GuardsIntact());
        }
}

TEST(RasterLine, CoversItsStartButNotItsEndAndWidensAcross) {
    struct Case {
        const char* szWhat;
        CPoint from, to;
        int nWidth;
        std::vector<std::string> expected;
    };
    // The start pixel is drawn and the end pixel is not, so direction matters: from 1 to 4 covers
    // columns 1 to 3, from 4 to 1 covers 4 to 2. Width spreads across the line and does not
    // lengthen it: 3 wide on row 2 covers rows 1 to 3, 2 wide on row 1 covers rows 1 and 2.
    const Case cases[] = {
        {"rightwards", {1, 1}, {4, 1}, 1, {"......", ".PPP..", "......", "......"}},
        {"leftwards", {4, 1}, {1, 1}, 1, {"......", "..PPP.", "......", "......"}},
        {"downwards", {2, 0}, {2, 3}, 1, {"..P...", "..P...", "..P...", "......"}},
        {"upwards", {2, 3}, {2, 0}, 1, {"......", "..P...", "..P...", "..P..."}},
        {"slanted", {0, 0}, {3, 3}, 1, {"P.....", ".P....", "..P...", "......"}},
        {"to itself", {2, 2}, {2, 2}, 1, {"......", "......", "......", "......"}},
        {"three wide", {1, 2}, {4, 2}, 3, {"......", ".PPP..", ".PPP..", ".PPP.."}},
        {"two wide: the odd pixel on the far side",
         {1, 1},
         {4, 1},
         2,
         {"......", ".PPP..", ".PPP..", "......"}},
        {"cut at the edge", {-3, 3}, {9, 3}, 1, {"......", "......", "......", "PPPPPP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Bits bits(6, 4);
        zraster::DrawLine(TargetOn(bits), {}, c.from, c.to, c.nWidth, kPen);
        EXPECT_EQ(bits.Picture(), c.expected);
        EXPECT_TRUE(bits.GuardsIntact());
    }
}

TEST(RasterLine, MapsWindowPixelsThroughTheOriginAndTheScale) {
    Bits bits(8, 4);
    // Window (10, 5) is device (0, 0); each window pixel is 2 x 2.
    const zraster::Mapping m{10, 5, 2.0};
    // (11, 6) maps to ((11 - 10) * 2, (6 - 5) * 2) = (2, 2) and (13, 6) to (6, 2). The end stays
    // exclusive, so columns 2 to 5 are drawn, and a width of 1 becomes two device rows, 2 and 3.
    zraster::DrawLine(TargetOn(bits), m, {11, 6}, {13, 6}, 1, kPen);
    EXPECT_EQ(bits.Picture(),
              (std::vector<std::string>{"........", "........", "..PPPP..", "..PPPP.."}));
}

TEST(RasterLine, WithoutBitsTheRectanglesGoToTheCallersFunction) {
    std::vector<std::array<int, 4>> rects;
    zraster::Target t;
    // pContext comes back as the first argument of pfnFill. The lambda captures nothing, since it
    // has to convert to a plain function pointer, and so it reaches the list through that
    // argument.
    t.pContext = &rects;
    t.pfnFill = [](void* p, int x0, int y0, int x1, int y1, Pixel) {
        static_cast<std::vector<std::array<int, 4>>*>(p)->push_back({x0, y0, x1, y1});
    };
    zraster::DrawLine(t, {}, {1, 1}, {5, 1}, 1, kPen);
    zraster::DrawLine(t, {}, {0, 0}, {2, 2}, 1, kPen);
    // The straight line arrives as a single rectangle with exclusive right and bottom edges, the
    // slanted one as a rectangle for each pixel.
    const std::vector<std::array<int, 4>> expected = {{1, 1, 5, 2}, {0, 0, 1, 1}, {1, 1, 2, 2}};
    EXPECT_EQ(rects, expected);
    zraster::Target none; // neither: nothing happens
    zraster::DrawLine(none, {}, {1, 1}, {5, 1}, 1, kPen);
}

TEST(RasterEllipse, TheDiscLiesInsideItsBoxWithTheRimInThePen) {
    Bits bits(12, 12);
    zraster::EllipseSpans spans;
    // The box is a corner and a size: 10 pixels from column 1 end at column 10, which leaves a
    // frame of background all round. The two flags at the end switch the fill and the rim on.
    zraster::DrawEllipse(TargetOn(bits), spans, 1, 1, 10, 10, 1, kFill, kPen, true, true);
    const std::vector<std::string> expected = {
        "............", //
        "....PPPP....", //
        "..PPFFFFPP..", //
        "..PFFFFFFP..", //
        ".PFFFFFFFFP.", //
        ".PFFFFFFFFP.", //
        ".PFFFFFFFFP.", //
        ".PFFFFFFFFP.", //
        "..PFFFFFFP..", //
        "..PPFFFFPP..", //
        "....PPPP....", //
        "............", //
    };
    EXPECT_EQ(bits.Picture(), expected);
    EXPECT_TRUE(bits.GuardsIntact());

    // The same box filled only, and stroked only over another colour.
    Bits fill(12, 12), rim(12, 12, kOther);
    zraster::DrawEllipse(TargetOn(fill), spans, 1, 1, 10, 10, 1, kFill, kPen, true, false);
    zraster::DrawEllipse(TargetOn(rim), spans, 1, 1, 10, 10, 1, kFill, kPen, false, true);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const char c = expected[static_cast<size_t>(y)][static_cast<size_t>(x)];
            // Without the rim the fill takes the rim's pixels too, so 'P' and 'F' both expect
            // kFill. Without the fill the inside keeps the colour it had.
            ASSERT_EQ(fill.At(x, y), c == '.' ? kBack : kFill) << x << "," << y;
            ASSERT_EQ(rim.At(x, y), c == 'P' ? kPen : kOther) << x << "," << y;
        }
}

TEST(RasterEllipse, IsSymmetricCutAtTheEdgesAndKeepsItsSpansPerBox) {
    // Odd and even boxes, thin and wide rims: mirror images about the centre.
    for (int w : {7, 16, 33})
        for (int k : {1, 3}) {
            SCOPED_TRACE(testing::Message() << w << " wide, rim " << k);
            Bits bits(w, w);
            zraster::EllipseSpans spans;
            zraster::DrawEllipse(TargetOn(bits), spans, 0, 0, w, w, k, kFill, kPen, true, true);
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(bits.At(x, y), bits.At(w - 1 - x, y));
                    ASSERT_EQ(bits.At(x, y), bits.At(x, w - 1 - y));
                    // Swapping x and y may be asked for because the box is square; it catches a
                    // shape that is worked out differently along rows than along columns.
                    ASSERT_EQ(bits.At(x, y), bits.At(y, x));
                }
            EXPECT_EQ(bits.At(w / 2, 0), kPen) << "touches the top edge";
            EXPECT_EQ(bits.At(0, 0), kBack) << "the corner stays out";
        }

    // Partly off the surface: only the part on it, nothing past the rows.
    Bits bits(6, 6);
    zraster::EllipseSpans spans;
    zraster::DrawEllipse(TargetOn(bits), spans, -5, -5, 10, 10, 1, kFill, kPen, true, true);
    // The box covers -5 to 4 both ways. Surface pixel (0, 0) is box pixel (5, 5), well inside; (4,
    // 0) is box pixel (9, 5), on the right rim; (5, 5) lies beyond the box.
    EXPECT_EQ(bits.At(0, 0), kFill);
    EXPECT_EQ(bits.At(4, 0), kPen);
    EXPECT_EQ(bits.At(5, 5), kBack);
    EXPECT_TRUE(bits.GuardsIntact());

    // The spans follow the box they are asked for, not the last one kept.
    const auto small = spans.Of(4, 4, 1);
    // There is one span for each row of the box. small is a value and not a reference, so it can
    // still be compared after the box of 10 has been asked for.
    EXPECT_EQ(small.size(), 4u);
    EXPECT_EQ(spans.Of(10, 10, 1).size(), 10u);
    EXPECT_EQ(spans.Of(4, 4, 1), small);
    // A box 0 wide has nothing to draw; no expectation follows, the call only has to return.
    zraster::DrawEllipse(TargetOn(bits), spans, 0, 0, 0, 5, 1, kFill, kPen, true, true);
}

TEST(RasterCopy, CopiesWhatBothSurfacesHoldAndNothingElse) {
    // The source: a 4 x 3 picture of distinct pixels.
    Bits src(4, 3);
    // The row goes in the higher hex digit and the column in the lower, both counted from 1: (2,
    // 1) gets 0xFF000023. A copy that is off by one pixel therefore shows.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            src.Set(x, y, 0xFF000000u | static_cast<Pixel>(0x10 * (y + 1) + x + 1));
    struct Case {
        const char* szWhat;
        int dx, dy, sx, sy, w, h;
    };
    // Cutting one side must shift the other along with it. From source (-1, -1) to (0, 0), the
    // first pixel copied is source (0, 0), and it lands on (1, 1). From source (3, 2) only one
    // pixel exists, and it lands on (0, 0).
    const Case cases[] = {
        {"all of it", 1, 1, 0, 0, 4, 3},
        {"a corner", 3, 2, 2, 1, 2, 2},
        {"off the left", -2, 0, 0, 0, 4, 3},
        {"off the bottom right", 4, 3, 0, 0, 4, 3},
        {"from before the source", 0, 0, -1, -1, 3, 3},
        {"past the source", 0, 0, 3, 2, 4, 4},
        {"nothing", 1, 1, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Bits dst(6, 5, kOther);
        zraster::CopyRect(dst.S(), c.dx, c.dy, ConstSurface(src.S()), c.sx, c.sy, c.w, c.h);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // Which source pixel lands here, if any.
                const int sx = x - c.dx + c.sx, sy = y - c.dy + c.sy;
                // The expectation is worked out pixel by pixel instead of by clipping rectangles.
                // Source pixels are read only where bCopied holds, so At is never asked for one
                // outside the picture.
                const bool bCopied = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h &&
                                     sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                ASSERT_EQ(dst.At(x, y), bCopied ? src.At(sx, sy) : kOther) << x << "," << y;
            }
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST(RasterCopy, TheMaskedCopyLeavesTransparentPixelsAsTheyWere) {
    // Alpha 0 is transparent; any other alpha counts as opaque, unblended.
    Bits src(3, 2);
    src.Set(0, 0, 0x00FFFFFFu);
    src.Set(1, 0, 0xFF00FF00u);
    src.Set(2, 0, 0x01FF0000u);
    src.Set(0, 1, 0x80123456u);
    src.Set(1, 1, 0x00000000u);
    src.Set(2, 1, 0xFFFFFF00u);
    Bits dst(4, 3, kOther);
    zraster::CopyMasked(dst.S(), 2, 1, ConstSurface(src.S()), 0, 0, 3, 2);
    EXPECT_EQ(dst.At(2, 1), kOther);
    EXPECT_EQ(dst.At(3, 1), 0xFF00FF00u);
    // This is source (0, 1), copied whole with its alpha of 0x80, not mixed with the blue below
    // it.
    EXPECT_EQ(dst.At(2, 2), 0x80123456u);
    EXPECT_EQ(dst.At(3, 2), kOther);
    EXPECT_EQ(dst.At(1, 1), kOther);
    EXPECT_TRUE(dst.GuardsIntact()) << "the third column lies past the surface";

    Bits edge(2, 2, kOther);
    // Starting at (-1, -1), the surface sees the source from (1, 1) on: (0, 0) takes source (1, 1)
    // and (1, 0) takes source (2, 1). Its second row would need source row 2, which does not
    // exist.
    zraster::CopyMasked(edge.S(), -1, -1, ConstSurface(src.S()), 0, 0, 3, 2);
    EXPECT_EQ(edge.At(0, 0), kOther) << "source (1, 1) is transparent";
    EXPECT_EQ(edge.At(1, 0), 0xFFFFFF00u);
    EXPECT_EQ(edge.At(0, 1), kOther);
    EXPECT_TRUE(edge.GuardsIntact());
}

} // namespace
