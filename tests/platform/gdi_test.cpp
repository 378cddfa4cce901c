// The drawing layer, read back pixel by pixel. The same program runs at the
// screen's ordinary density and at twice it: every rule is checked in window
// pixels, and the checks of full resolution only at twice the density.
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPixmap>
#include <string>
#include <vector>

#include "platform/window/qtbridge.h"
#include "platform/window/resource.h"
#include "support/paintcanvas.h"

namespace {

using painttest::Canvas;
using painttest::Hex;
using painttest::Opaque;

// A COLORREF keeps red in its low byte and has no alpha, while image pixels are QRgb with alpha on
// top and blue lowest. Colours are therefore passed through Opaque before they are compared with
// pixels.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The window pixels of a canvas that differ from a colour.
std::vector<CPoint> PixelsNot(const Canvas& c, int w, int h, COLORREF cr) {
    // The points come out row by row, left to right within a row. Lists they are compared with
    // must be in that order, whatever way the line was drawn.
    std::vector<CPoint> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (c.At(x, y) != Opaque(cr))
                v.push_back({x, y});
    return v;
}

TEST(GdiLine, CoversItsStartPixelButNotItsEndPixel) {
    struct Case {
        const char* szWhat;
        CPoint from, to;
        std::vector<CPoint> covered;
    };
    // The leftward line starts at column 6 and stops before 2, yet its pixels are listed from 3 to
    // 6, in the order PixelsNot finds them.
    const Case cases[] = {
        {"rightwards", {2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
        {"leftwards", {6, 5}, {2, 5}, {{3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"downwards", {5, 2}, {5, 5}, {{5, 2}, {5, 3}, {5, 4}}},
        {"upwards", {5, 5}, {5, 2}, {{5, 3}, {5, 4}, {5, 5}}},
        {"slanted", {2, 2}, {5, 5}, {{2, 2}, {3, 3}, {4, 4}}},
        {"to itself", {4, 4}, {4, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Canvas canvas(12, 12);
        CPen pen(PS_SOLID, 1, kRed);
        CPen* pOld = canvas.DC()->SelectObject(&pen);
        canvas.DC()->MoveTo(c.from.x, c.from.y);
        canvas.DC()->LineTo(c.to.x, c.to.y);
        // MoveTo answers the position it replaces, so this reads where LineTo left off. That is
        // the end point itself, although its pixel is not drawn.
        EXPECT_EQ(canvas.DC()->MoveTo(0, 0), c.to) << "the line ends at its end point";
        canvas.DC()->SelectObject(pOld);
        EXPECT_EQ(PixelsNot(canvas, 12, 12, kWhite), c.covered);
        for (const CPoint& p : PixelsNot(canvas, 12, 12, kWhite))
            EXPECT_EQ(canvas.HexAt(p.x, p.y), Hex(Opaque(kRed)));
    }
}

TEST(GdiLine, AWidePenWidensAcrossTheLine) {
    Canvas canvas(12, 12);
    CPen pen(PS_SOLID, 3, kRed);
    canvas.DC()->SelectObject(&pen);
    canvas.DC()->MoveTo(2, 5);
    canvas.DC()->LineTo(5, 5);
    // A width of 3 on row 5 takes one row on either side, 4 to 6. The ends get no caps: the
    // columns are still 2 to 4.
    const std::vector<CPoint> expected = {{2, 4}, {3, 4}, {4, 4}, {2, 5}, {3, 5},
                                          {4, 5}, {2, 6}, {3, 6}, {4, 6}};
    EXPECT_EQ(PixelsNot(canvas, 12, 12, kWhite), expected);
}

TEST(GdiEllipse, IsInscribedInItsRectangleWithThePenOutsideTheBrushInside) {
    // Outside a path and inside one, with StrokeAndFillPath, the same picture.
    for (bool bPath : {false, true}) {
        SCOPED_TRACE(bPath ? "in a path" : "drawn at once");
        Canvas canvas(24, 24);
        CDC* pDC = canvas.DC();
        CPen pen(PS_SOLID, 1, kBlack);
        CBrush brush(kYellow);
        pDC->SelectObject(&pen);
        pDC->SelectObject(&brush);
        if (bPath) {
            pDC->BeginPath();
            // The right and bottom of the rectangle are exclusive, so 2 to 18 and 4 to 20 give 16
            // pixels each way.
            pDC->Ellipse(CRect(2, 4, 18, 20));
            pDC->EndPath();
            EXPECT_EQ(canvas.HexAt(10, 12), Hex(Opaque(kWhite)))
                << "a path draws nothing by itself";
            EXPECT_TRUE(pDC->StrokeAndFillPath());
        } else {
            pDC->Ellipse(CRect(2, 4, 18, 20));
        }
        // 16 x 16 pixels, from column 2 to 17 and row 4 to 19.
        EXPECT_EQ(canvas.HexAt(1, 11), Hex(Opaque(kWhite)));
        EXPECT_EQ(canvas.HexAt(2, 11), Hex(Opaque(kBlack)));
        EXPECT_EQ(canvas.HexAt(3, 11), Hex(Opaque(kYellow)));
        EXPECT_EQ(canvas.HexAt(16, 12), Hex(Opaque(kYellow)));
        EXPECT_EQ(canvas.HexAt(17, 12), Hex(Opaque(kBlack)));
        EXPECT_EQ(canvas.HexAt(18, 12), Hex(Opaque(kWhite)));
        EXPECT_EQ(canvas.HexAt(10, 3), Hex(Opaque(kWhite)));
        EXPECT_EQ(canvas.HexAt(10, 4), Hex(Opaque(kBlack)));
        EXPECT_EQ(canvas.HexAt(10, 19), Hex(Opaque(kBlack)));
        EXPECT_EQ(canvas.HexAt(10, 20), Hex(Opaque(kWhite)));
        EXPECT_EQ(canvas.HexAt(2, 4), Hex(Opaque(kWhite))) << "the corners stay out";
        // Symmetric about the rectangle's centre, device pixel for device pixel.
        const QImage& img = canvas.Image();
        const int k = static_cast<int>(canvas.Ratio());
        // Each pixel is compared with the one half a turn round the centre. At ratio 1 column 2
        // pairs with 20 - 1 - 2 = 17 and row 4 with 24 - 1 - 4 = 19, the far edges of the box.
        // Scaling by k keeps the pairs exact at twice the density.
        for (int py = 4 * k; py < 20 * k; ++py)
            for (int px = 2 * k; px < 18 * k; ++px)
                ASSERT_EQ(img.pixel(px, py), img.pixel(20 * k - 1 - px, 24 * k - 1 - py))
                    << px << "," << py;
    }
}

TEST(GdiPath, AWholeTurnFromTheCentreIsADiscThroughThePixelsRadiusAway) {
    Canvas canvas(24, 24);
    CDC* pDC = canvas.DC();
    CPen pen(PS_SOLID, 1, kRed);
    CBrush brush(kRed);
    pDC->SelectObject(&pen);
    pDC->SelectObject(&brush);
    // The calls have to come in the order BeginPath, shape, EndPath, StrokeAndFillPath. The
    // expectations here try the last one too early, while the path is open, and a second time
    // after it has been used up.
    EXPECT_FALSE(pDC->StrokeAndFillPath()) << "no path yet";
    pDC->BeginPath();
    pDC->MoveTo(11, 12);
    // The arc starts at angle 0, which is (11 + 8, 12) = (19, 12). The path therefore also holds a
    // line from the centre to that point, which vanishes in the red disc.
    EXPECT_TRUE(pDC->AngleArc(11, 12, 8, 0.0f, 360.0f));
    EXPECT_FALSE(pDC->StrokeAndFillPath()) << "the path is still open";
    EXPECT_TRUE(pDC->EndPath());
    EXPECT_TRUE(pDC->StrokeAndFillPath());
    EXPECT_FALSE(pDC->StrokeAndFillPath()) << "stroking uses the path up";
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            // Squared distances avoid roots: 64 is the radius of 8, 81 a distance of 9. Pixels
            // from 65 to 80 lie on the rounded edge and are left unchecked. (3, 12) has exactly 64
            // and must be red, (2, 12) has 81 and must be white.
            const int d2 = (x - 11) * (x - 11) + (y - 12) * (y - 12);
            if (d2 <= 64) {
                ASSERT_EQ(canvas.HexAt(x, y), Hex(Opaque(kRed))) << x << "," << y;
            }
            if (d2 >= 81) {
                ASSERT_EQ(canvas.HexAt(x, y), Hex(Opaque(kWhite))) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(canvas.HexAt(3, 12), Hex(Opaque(kRed)));
    EXPECT_EQ(canvas.HexAt(19, 12), Hex(Opaque(kRed)));
    EXPECT_EQ(canvas.HexAt(2, 12), Hex(Opaque(kWhite)));
    EXPECT_EQ(canvas.HexAt(20, 12), Hex(Opaque(kWhite)));
    EXPECT_EQ(pDC->MoveTo(0, 0), CPoint(19, 12)) << "a whole turn ends at its start";
    EXPECT_FALSE(pDC->AngleArc(11, 12, 8, 0.0f, 90.0f)) << "only whole turns";
}

TEST(GdiObjects, SelectingAnswersWhatWasReplacedAndNullChangesNothing) {
    Canvas canvas(4, 4);
    CDC* pDC = canvas.DC();
    // A fresh context already has a pen, a brush and a font selected. They are kept here because
    // the first selection of each kind has to answer them.
    CPen* pStockPen = pDC->GetCurrentPen();
    CBrush* pStockBrush = pDC->GetCurrentBrush();
    const CFont* pStockFont = pDC->GetCurrentFont();
    ASSERT_NE(pStockPen, nullptr);
    ASSERT_NE(pStockBrush, nullptr);
    ASSERT_NE(pStockFont, nullptr);

    CPen pen1(PS_SOLID, 1, kRed), pen2(PS_SOLID, 1, kBlue), penNone;
    EXPECT_EQ(pDC->SelectObject(&pen1), pStockPen);
    EXPECT_EQ(pDC->SelectObject(&pen2), &pen1);
    EXPECT_EQ(pDC->SelectObject(static_cast<CPen*>(nullptr)), nullptr);
    EXPECT_EQ(pDC->SelectObject(&penNone), nullptr) << "a pen never created";
    // Both refused selections answered null, so pen2 has to be the current pen still. A null
    // answer thus means that nothing was replaced.
    EXPECT_EQ(pDC->GetCurrentPen(), &pen2);

    CBrush brush(kRed);
    EXPECT_EQ(pDC->SelectObject(&brush), pStockBrush);
    EXPECT_EQ(pDC->SelectObject(pStockBrush), &brush);

    CFont font;
    ASSERT_TRUE(font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DECORATIVE, "Arial"));
    EXPECT_EQ(pDC->SelectObject(&font), pStockFont);
    EXPECT_EQ(pDC->SelectObject(pStockFont), &font);
    EXPECT_EQ(pDC->GetCurrentFont(), pStockFont);

    // A pen deleted while selected draws on in its colour; nothing dangles.
    {
        // temp ends with this block while it is still the selected pen, so the selection after the
        // block meets a context whose pen object is gone.
        CPen temp(PS_SOLID, 1, kRed);
        pDC->SelectObject(&temp);
    }
    pDC->SelectObject(pStockPen);
}

TEST(GdiText, IsMeasuredAsABoxAndDrawnInItWithTheChosenBackground) {
    CFont font;
    // A negative height asks for the size of the characters themselves, 12 pixels here, not of the
    // whole line cell.
    ASSERT_TRUE(font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DECORATIVE, "Arial"));
    // The family asked for is Arial; the answer names the font that really stands in for it, on
    // which the measured sizes depend.
    EXPECT_EQ(font.GetResolvedFamily(), "Liberation Sans");
    EXPECT_FALSE(font.CreateFont(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"))
        << "made once";

    for (int nMode : {TRANSPARENT, OPAQUE}) {
        SCOPED_TRACE(nMode == TRANSPARENT ? "transparent" : "opaque");
        Canvas canvas(80, 30, kBlue);
        CDC* pDC = canvas.DC();
        const CFont* pOld = pDC->SelectObject(&font);
        // The rectangle starts empty. DT_CALCRECT moves only its right and bottom edges, so the
        // corner (5, 6) must survive, and the same rectangle then serves for the drawing.
        CRect rc(5, 6, 5, 6);
        const int h = pDC->DrawText("新游戏", &rc, DT_SINGLELINE | DT_CALCRECT);
        EXPECT_EQ(rc.left, 5);
        EXPECT_EQ(rc.top, 6);
        EXPECT_GT(rc.Width(), 30) << "three wide glyphs";
        EXPECT_EQ(rc.Height(), h);
        EXPECT_GE(h, 12);
        EXPECT_EQ(PixelsNot(canvas, 80, 30, kBlue).size(), 0u) << "measuring draws nothing";

        pDC->SetBkMode(nMode);
        pDC->SetBkColor(kRed);
        pDC->SetTextColor(kWhite);
        pDC->DrawText("新游戏", &rc, DT_SINGLELINE | DT_LEFT | DT_TOP);
        pDC->SelectObject(pOld);
        int nWhite = 0, nOutside = 0;
        for (const CPoint& p : PixelsNot(canvas, 80, 30, kBlue)) {
            // Only pure white counts; pixels that a smoothed edge mixes with the background do
            // not.
            if (canvas.At(p.x, p.y) == Opaque(kWhite))
                ++nWhite;
            // PtInRect leaves out the right and bottom edges, so a pixel in column rc.right
            // already counts as outside.
            if (!rc.PtInRect(p))
                ++nOutside;
        }
        EXPECT_GT(nWhite, 20) << "solid strokes in the text colour";
        EXPECT_EQ(nOutside, 0) << "nothing outside the measured box";
        // The bottom left pixel of the box is one the glyphs leave free, so it shows the
        // background mode: filled with red when opaque, still the blue of the canvas when
        // transparent.
        EXPECT_EQ(canvas.HexAt(rc.left, rc.bottom - 1),
                  Hex(Opaque(nMode == OPAQUE ? kRed : kBlue)));
    }
}

TEST(GdiText, CentredTextSitsInTheMiddleOfItsRectangle) {
    Canvas canvas(60, 60, kYellow);
    CDC* pDC = canvas.DC();
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(kBlack);
    CRect rcMeasure(0, 0, 0, 0);
    pDC->DrawText("88", &rcMeasure, DT_SINGLELINE | DT_CALCRECT);
    CRect rc(10, 10, 50, 50);
    pDC->DrawText("88", &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // The bounds start inside out, so the first pixel found replaces them all. If nothing was
    // drawn nRight stays -1, which the assertion after the loop catches before the bounds are
    // used.
    int nLeft = 60, nRight = -1, nTop = 60, nBottom = -1;
    for (const CPoint& p : PixelsNot(canvas, 60, 60, kYellow)) {
        nLeft = std::min(nLeft, p.x);
        nRight = std::max(nRight, p.x);
        nTop = std::min(nTop, p.y);
        nBottom = std::max(nBottom, p.y);
    }
    ASSERT_GE(nRight, 0) << "the text was drawn";
    // The glyphs lie within the measured box put in the middle.
    const int x0 = 10 + (40 - rcMeasure.Width()) / 2, y0 = 10 + (40 - rcMeasure.Height()) / 2;
    // A measured width of 14, say, would leave 40 - 14 = 26 pixels, 13 on each side, so the box
    // would run from 23 to 37.
    EXPECT_GE(nLeft, x0);
    EXPECT_LE(nRight, x0 + rcMeasure.Width());
    EXPECT_GE(nTop, y0);
    EXPECT_LE(nBottom, y0 + rcMeasure.Height());
    // The rectangle's middle is 30. The glyphs need not fill their measured box evenly, hence the
    // two pixels of play.
    EXPECT_NEAR((nLeft + nRight) / 2.0, 30, 2.0);
}

TEST(GdiMapping, TheWindowOriginLandsOnTheBitmapsCorner) {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 10, 8));
    CBitmap* pOld = dc.SelectObject(&bitmap);
    ASSERT_NE(pOld, nullptr) << "a fresh context holds a bitmap of its own";
    EXPECT_EQ(dc.GetMapMode(), MM_TEXT);
    // SetWindowOrg answers the origin it replaces, which is (0, 0) in a fresh context.
    EXPECT_EQ(dc.SetWindowOrg(100, 50), CPoint(0, 0));
    CRect rcClip;
    EXPECT_EQ(dc.GetClipBox(&rcClip), SIMPLEREGION);
    // The clip box is given in window coordinates: the 10 x 8 bitmap seen from an origin of (100,
    // 50).
    EXPECT_EQ(rcClip, CRect(100, 50, 110, 58));
    CRect rc = rcClip;
    // The conversion only takes the origin away: (110, 58) becomes (10, 8). The result is in
    // window pixels at either density, not in the image's own finer pixels.
    dc.LPtoDP(&rc);
    EXPECT_EQ(rc, CRect(0, 0, 10, 8));
    dc.DPtoLP(&rc);
    EXPECT_EQ(rc, rcClip);

    dc.FillSolidRect(CRect(100, 50, 110, 58), kWhite);
    dc.FillSolidRect(CRect(100, 50, 101, 51), kRed);
    // This rectangle runs past the bitmap to the right and below. Only its first pixel, (109, 57),
    // is on it, as bitmap pixel (9, 7).
    dc.FillSolidRect(CRect(109, 57, 120, 70), kBlue);
    const QImage& img = *zplat::BitmapImage(&bitmap);
    // The image is read in its own pixels, k for each window pixel, so (k, 0) is the first one of
    // window column 1.
    const int k = static_cast<int>(img.devicePixelRatio());
    EXPECT_EQ(Hex(img.pixel(0, 0)), Hex(Opaque(kRed)));
    EXPECT_EQ(Hex(img.pixel(k, 0)), Hex(Opaque(kWhite)));
    EXPECT_EQ(Hex(img.pixel(9 * k, 7 * k)), Hex(Opaque(kBlue)));
    EXPECT_EQ(Hex(img.pixel(8 * k, 7 * k)), Hex(Opaque(kWhite)));
    // The bitmap is declared after the context and so goes first. Selecting the old one back lets
    // go of it in time, and the answer shows that it was still selected.
    EXPECT_EQ(dc.SelectObject(pOld), &bitmap);
}

TEST(GdiBitBlt, CopiesPixelForPixelBetweenOrigins) {
    Canvas src(10, 10, kWhite);
    src.DC()->FillSolidRect(CRect(2, 2, 4, 4), kRed);
    // The origin moves only after the red square is drawn, so the square sits at bitmap pixels 2
    // and 3 and is addressed as 102 and 103 from here on.
    src.DC()->SetWindowOrg(100, 50);
    Canvas dst(20, 20, kBlue);
    EXPECT_TRUE(dst.DC()->BitBlt(5, 6, 3, 3, src.DC(), 101, 51, SRCCOPY));
    // Source pixels (1..3, 1..3) land at (5..7, 6..8).
    EXPECT_EQ(dst.HexAt(5, 6), Hex(Opaque(kWhite)));
    // (6, 7) is one right and one down from the target corner, so it takes source (102, 52), which
    // is bitmap pixel (2, 2), the square's first.
    EXPECT_EQ(dst.HexAt(6, 7), Hex(Opaque(kRed)));
    EXPECT_EQ(dst.HexAt(7, 8), Hex(Opaque(kRed)));
    EXPECT_EQ(dst.HexAt(8, 8), Hex(Opaque(kBlue)));
    EXPECT_EQ(dst.HexAt(4, 6), Hex(Opaque(kBlue)));
    EXPECT_EQ(dst.HexAt(5, 9), Hex(Opaque(kBlue)));
}

TEST(GdiBitmap, ABitmapDeletedWhileSelectedLeavesTheContextDrawingOnNothing) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    {
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&dc, 8, 8);
        dc.SelectObject(&bitmap);
    }
    EXPECT_EQ(dc.GetCurrentBitmap(), nullptr);
    // The drawing calls from here to LineTo have nothing to draw on and no result to check; they
    // only have to return.
    dc.FillSolidRect(CRect(0, 0, 8, 8), kRed);
    dc.MoveTo(0, 0);
    dc.LineTo(5, 0);
    CRect rc;
    EXPECT_EQ(dc.GetClipBox(&rc), NULLREGION);

    // This context was never created, so it has no handle at all, unlike the one above, which
    // merely lost its bitmap.
    CDC none;
    EXPECT_EQ(none.GetSafeHdc(), nullptr);
    none.FillSolidRect(CRect(0, 0, 8, 8), kRed);
    EXPECT_EQ(none.SelectObject(static_cast<CPen*>(nullptr)), nullptr);
}

// A 16 x 16 icon: the left half opaque red, the right half transparent, and a
// half-transparent pixel that the 1-bit mask rounds to opaque.
IconResource MakeIcon(bool bWith2x) {
    IconResource icon;
    icon.image1x = QImage(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before only some of them are set.
    icon.image1x.fill(Qt::transparent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            icon.image1x.setPixel(x, y, qRgba(255, 0, 0, 255));
    icon.image1x.setPixel(10, 0, qRgba(0, 255, 0, 200));
    // The two pictures differ in content and not just in size, so a test can tell from the pixels
    // which of them was drawn.
    if (bWith2x) {
        // Twice the density: a checkerboard of red and black inside the left half.
        icon.image2x = QImage(32, 32, QImage::Format_ARGB32);
        icon.image2x.fill(Qt::transparent);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 16; ++x)
                icon.image2x.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 0));
        // The ratio makes the 32 x 32 pixels count as 16 x 16, the same size as the ordinary
        // picture.
        icon.image2x.setDevicePixelRatio(2.0);
    }
    return icon;
}

TEST(GdiImageList, DrawsThroughTheMaskFromAnOriginInsideTheImage) {
    IconResource icon = MakeIcon(false);
    CImageList list;
    ASSERT_TRUE(list.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1));
    EXPECT_EQ(list.Add(&icon), 0);
    EXPECT_EQ(list.Add(&icon), 1);
    // A null icon is refused with -1 and takes up no index, so the count stays at 2.
    EXPECT_EQ(list.Add(nullptr), -1);
    EXPECT_EQ(list.GetImageCount(), 2);
    list.SetBkColor(kYellow);

    Canvas canvas(40, 40, kBlue);
    // The icon covers columns 4 to 19. Its transparent half starts at icon column 8, which is
    // column 12 here, and the pixel with alpha 200 at (10, 0) lands on (14, 4).
    EXPECT_TRUE(list.DrawIndirect(canvas.DC(), 1, {4, 4}, {16, 16}, {0, 0}, ILD_TRANSPARENT));
    EXPECT_EQ(canvas.HexAt(4, 4), Hex(qRgb(255, 0, 0)));
    EXPECT_EQ(canvas.HexAt(11, 19), Hex(qRgb(255, 0, 0)));
    EXPECT_EQ(canvas.HexAt(12, 4), Hex(Opaque(kBlue))) << "transparent keeps what was there";
    EXPECT_EQ(canvas.HexAt(14, 4), Hex(qRgb(0, 255, 0))) << "no blending: opaque or nothing";
    EXPECT_EQ(canvas.HexAt(20, 4), Hex(Opaque(kBlue)));

    // ILD_NORMAL shows the background colour where the image is transparent;
    // an origin inside the image shows only the extent asked for.
    EXPECT_TRUE(list.DrawIndirect(canvas.DC(), 0, {4, 24}, {6, 4}, {4, 0}, ILD_NORMAL));
    // The origin (4, 0) puts icon column 4 at column 4. Columns 4 to 7 are thus red, columns 8 and
    // 9 show the transparent half in yellow, and column 10 lies past the extent of 6.
    EXPECT_EQ(canvas.HexAt(4, 24), Hex(qRgb(255, 0, 0)));
    EXPECT_EQ(canvas.HexAt(7, 27), Hex(qRgb(255, 0, 0)));
    EXPECT_EQ(canvas.HexAt(8, 24), Hex(Opaque(kYellow)));
    EXPECT_EQ(canvas.HexAt(9, 27), Hex(Opaque(kYellow)));
    EXPECT_EQ(canvas.HexAt(10, 24), Hex(Opaque(kBlue)));
    EXPECT_EQ(canvas.HexAt(4, 28), Hex(Opaque(kBlue)));

    // Two images were added, so 0 and 1 are the valid indices; 2 and -1 are the first ones beyond
    // either end.
    EXPECT_FALSE(list.DrawIndirect(canvas.DC(), 2, {0, 0}, {16, 16}, {0, 0}, ILD_TRANSPARENT));
    EXPECT_FALSE(list.DrawIndirect(canvas.DC(), -1, {0, 0}, {16, 16}, {0, 0}, ILD_TRANSPARENT));
    EXPECT_EQ(canvas.HexAt(0, 0), Hex(Opaque(kBlue)));
}

// A picture as the resources hold one for the ordinary density.
std::string Pam(int w, int h,
                const std::string& header = "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n") {
    std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\n" +
                      header + "ENDHDR\n";
    // The length is given because the pixel contains zero bytes, at which a plain C string would
    // end. The body has four bytes a pixel whatever the header claims.
    for (int i = 0; i < w * h; ++i)
        pam += std::string("\xff\x00\x00\xff", 4); // opaque red
    return pam;
}

TEST(GdiIcons, ThePictureForTwiceTheDensityIsDecodedOnlyWhenAskedForAndOnce) {
    constexpr int kId = 901;
    const std::string one = Pam(16, 16);
    zplat::OverrideBinaryResource("ICON", kId, one.data(), one.size(), ".pam");
    // Blue here and red in the ordinary picture, so one pixel is enough to tell which of the two
    // was loaded.
    QImage sharp(32, 32, QImage::Format_ARGB32);
    sharp.fill(qRgb(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && sharp.save(&buffer, "PNG"));
    zplat::OverrideBinaryResource("ICON", kId, png.constData(), static_cast<size_t>(png.size()),
                                  "@2x.png");

    // The counter may already stand above zero from earlier loading, so only its growth is
    // checked.
    const int nBefore = zplat::DecodedPictureCount();
    const HICON hIcon = LoadIconResource(kId);
    ASSERT_NE(hIcon, nullptr);
    EXPECT_EQ(hIcon->image1x.size(), QSize(16, 16));
    EXPECT_EQ(Hex(hIcon->image1x.pixel(3, 3)), Hex(qRgb(255, 0, 0)));
    EXPECT_EQ(zplat::DecodedPictureCount(), nBefore) << "the ordinary picture needs no decoding";
    EXPECT_TRUE(hIcon->image2x.isNull()) << "not before a device asks";
    EXPECT_EQ(zplat::ToQIcon(hIcon, 1.0).availableSizes().size(), 1);
    EXPECT_EQ(zplat::DecodedPictureCount(), nBefore) << "a scale-1 icon does not ask";

    const QImage& image2x = zplat::Image2x(hIcon);
    EXPECT_EQ(image2x.size(), QSize(32, 32));
    EXPECT_EQ(image2x.devicePixelRatio(), 2.0);
    EXPECT_EQ(Hex(image2x.pixel(5, 5)), Hex(qRgb(0, 0, 255)));
    // This asks for the sharp picture a second time, now by way of the icon with two sizes. The
    // count below still grows by just one, so the first decoding was kept.
    EXPECT_EQ(zplat::ToQIcon(hIcon, 2.0).availableSizes().size(), 2);
    EXPECT_EQ(zplat::DecodedPictureCount(), nBefore + 1) << "decoded once";
    zplat::ClearResourceOverrides();
}

TEST(GdiIcons, APictureThatIsNoPamOfRgbaLoadsNoIcon) {
    const std::string rgba = "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n";
    // Each case is a reason to refuse the picture. The one that is too wide has all its 1025
    // pixels, so nothing but its size speaks against it, and the short one lacks a single byte.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another magic", "P6" + Pam(2, 2).substr(2)},
        {"three channels", Pam(2, 2, "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n")},
        {"sixteen bits", Pam(2, 2, "DEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\n")},
        {"a word for a number", Pam(2, 2, "DEPTH four\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n")},
        {"no size", Pam(0, 0)},
        {"too wide to be an icon", Pam(1025, 1)},
        {"fewer pixels than it says", Pam(4, 4).substr(0, Pam(4, 4).size() - 1)},
        {"no end of the header", "P7\nWIDTH 2\nHEIGHT 2\n" + rgba},
        {"a header alone", "P7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh id each time: icons are kept once loaded.
        static int s_nId = 910;
        // The counter is static and so survives the loop and a repeated run. The nine cases take
        // 910 to 918 the first time, clear of the 901 used above.
        const int nId = s_nId++;
        zplat::OverrideBinaryResource("ICON", nId, c.bytes.data(), c.bytes.size(), ".pam");
        EXPECT_EQ(LoadIconResource(nId), nullptr);
    }
    zplat::ClearResourceOverrides();
}

TEST(GdiDensity, TwiceTheDensityDrawsAtFullResolution) {
    Canvas canvas(24, 24, kWhite);
    if (canvas.Ratio() != 2.0)
        GTEST_SKIP() << "runs at twice the density";
    const QImage& img = canvas.Image();
    CDC* pDC = canvas.DC();
    CPen pen(PS_SOLID, 1, kBlack);
    CBrush brush(kBlack);
    pDC->SelectObject(&pen);
    pDC->SelectObject(&brush);
    pDC->Ellipse(CRect(2, 2, 22, 22));
    // A round edge at full resolution: some 2 x 2 block behind one window
    // pixel is half black, half white.
    int nMixed = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // These are the four image pixels behind window pixel (x, y). Were the disc drawn at
            // the ordinary density and then doubled, the four would always be equal and nMixed
            // would stay 0.
            const QRgb a = img.pixel(2 * x, 2 * y), b = img.pixel(2 * x + 1, 2 * y),
                       c = img.pixel(2 * x, 2 * y + 1), d = img.pixel(2 * x + 1, 2 * y + 1);
            if (a != b || a != c || a != d)
                ++nMixed;
        }
    EXPECT_GT(nMixed, 8);

    // A line of one window pixel is two device pixels thick, exactly.
    pDC->MoveTo(0, 23);
    pDC->LineTo(24, 23);
    // Window row 23 is image rows 46 and 47. Row 45 belongs to window row 22, which the disc,
    // ending with row 21, does not reach.
    EXPECT_EQ(Hex(img.pixel(10, 45)), Hex(qRgb(255, 255, 255)));
    EXPECT_EQ(Hex(img.pixel(10, 46)), Hex(qRgb(0, 0, 0)));
    EXPECT_EQ(Hex(img.pixel(10, 47)), Hex(qRgb(0, 0, 0)));

    // Icons come from their picture for twice the density.
    IconResource icon = MakeIcon(true);
    CImageList list;
    list.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
    list.Add(&icon);
    Canvas c2(20, 20, kBlue);
    list.DrawIndirect(c2.DC(), 0, {1, 1}, {16, 16}, {0, 0}, ILD_TRANSPARENT);
    // The icon starts at window pixel (1, 1), image pixel (2, 2). The checkerboard puts black
    // there and red beside it, where the ordinary picture would give red twice. Icon column 16
    // begins the transparent half and shows the blue below.
    EXPECT_EQ(Hex(c2.Image().pixel(2, 2)), Hex(qRgb(0, 0, 0)));
    EXPECT_EQ(Hex(c2.Image().pixel(3, 2)), Hex(qRgb(255, 0, 0)));
    EXPECT_EQ(Hex(c2.Image().pixel(2 + 16, 2)), Hex(qRgb(0, 0, 255)));
}

// Draws the same shapes on whatever context it is given.
void DrawScene(CDC* pDC, HICON hIcon) {
    pDC->FillSolidRect(CRect(0, 0, 40, 30), RGB(160, 160, 160));
    CPen pen(PS_SOLID, 1, kBlack);
    CBrush brush(kYellow);
    CPen* pOldPen = pDC->SelectObject(&pen);
    CBrush* pOldBrush = pDC->SelectObject(&brush);
    pDC->BeginPath();
    pDC->Ellipse(CRect(3, 3, 19, 19));
    pDC->EndPath();
    pDC->StrokeAndFillPath();
    // The lines end at 40 and 30, one past the last pixel, because the end pixel is not drawn; so
    // they reach right across the scene.
    pDC->MoveTo(0, 25);
    pDC->LineTo(40, 25);
    pDC->MoveTo(30, 0);
    pDC->LineTo(30, 30);
    CImageList list;
    list.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 1);
    list.Add(hIcon);
    list.DrawIndirect(pDC, 0, {20, 2}, {16, 16}, {0, 0}, ILD_TRANSPARENT);
    // The pen and the brush are locals, so the context gets its old ones back before they go.
    pDC->SelectObject(pOldPen);
    pDC->SelectObject(pOldBrush);
}

// Paints the shared scene and notes what the paint context offered. The notes outlive the repaint,
// so the test can look at them once grab has returned; every repaint overwrites them.
class SceneWnd : public CWnd {
public:
    void OnPaint() override {
        CPaintDC dc(this);
        m_bHadDevice = dc.GetSafeHdc() != nullptr;
        dc.GetClipBox(&m_rcClip);
        DrawScene(&dc, &m_icon);
    }
    IconResource m_icon = MakeIcon(false);
    bool m_bHadDevice = false;
    CRect m_rcClip;
};

TEST(GdiPaintDC, PaintsTheWindowLikeAMemoryContextAndOnlyWhileItIsRepainted) {
    SceneWnd wnd;
    zplat::WndWidget widget(nullptr);
    // Ties the two together, so that repainting the widget ends up in wnd's OnPaint.
    zplat::AttachWidget(&wnd, &widget);
    widget.resize(40, 30);

    {
        CPaintDC outside(&wnd);
        EXPECT_EQ(outside.GetSafeHdc(), nullptr) << "no paint is going on";
    }

    // grab makes the widget paint itself into a pixmap, so OnPaint runs without the window ever
    // being shown.
    const QImage shot = widget.grab().toImage();
    EXPECT_TRUE(wnd.m_bHadDevice);
    EXPECT_EQ(wnd.m_rcClip, CRect(0, 0, 40, 30));
    Canvas canvas(40, 30);
    DrawScene(canvas.DC(), &wnd.m_icon);
    // The loop below uses the size of shot to read both images, so the sizes have to agree first.
    ASSERT_EQ(shot.size(), canvas.Image().size());
    int nDiffer = 0;
    // Alpha is forced to 0xFF on both sides, so that only the colours are compared.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if ((shot.pixel(x, y) | 0xFF000000u) != (canvas.Image().pixel(x, y) | 0xFF000000u))
                ++nDiffer;
    EXPECT_EQ(nDiffer, 0);

    // QRect takes a corner and a size, CRect two corners: 10 x 7 from (5, 6) ends at (15, 13).
    widget.grab(QRect(5, 6, 10, 7));
    EXPECT_EQ(wnd.m_rcClip, CRect(5, 6, 15, 13)) << "the area being repainted";
}

} // namespace
