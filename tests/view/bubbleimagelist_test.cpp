// The two looks of one bubble, drawn on a memory context and read back.
#include "view/bubbleimagelist.h"

#include <gtest/gtest.h>

#include "board/bubble.h"
#include "platform/window/qtbridge.h"
#include "platform/window/resource.h"
#include "support/paintcanvas.h"

namespace {

using painttest::Canvas;
using painttest::Hex;
using painttest::Opaque;

// A grey that is none of the flat colours expected below, so that a disc stands out from it.
constexpr COLORREF kField = RGB(160, 160, 160);

// The cell of the board corner (0, 27), centre (9, 9) and radius 8: its square
// covers (1, 28) to (16, 43), its centre is (9, 36).
CBubble Cell(int nColor, int nState = BUBBLE_NORMAL) {
    CBubble cell;
    cell.m_nOffsetX = 0;
    cell.m_nOffsetY = 27;
    cell.m_nCenterX = 9;
    cell.m_nCenterY = 9;
    cell.m_nRadius = 8;
    cell.m_nState = nState;
    cell.m_nColor = nColor;
    return cell;
}

// Whether the canvas shows icon nId with its top-left corner at (1, 28):
// every opaque pixel of the icon there, the field under every transparent one.
::testing::AssertionResult ShowsIcon(const Canvas& canvas, int nId) {
    const HICON hIcon = LoadIconResource(nId);
    if (!hIcon)
        return ::testing::AssertionFailure() << "no icon " << nId;
    const bool b2x = canvas.Ratio() == 2.0;
    // At twice the density the comparison runs over the 32 x 32 picture, which then starts at the
    // image pixel (2, 56).
    const QImage& icon = b2x ? zplat::Image2x(hIcon) : hIcon->image1x;
    const int k = b2x ? 2 : 1;
    for (int y = 0; y < 16 * k; ++y)
        for (int x = 0; x < 16 * k; ++x) {
            // Alpha counts only as present or absent. Both sides are then forced opaque, so that
            // the comparison is about colour alone.
            const QRgb want =
                qAlpha(icon.pixel(x, y)) ? (icon.pixel(x, y) | 0xFF000000u) : Opaque(kField);
            const QRgb got = canvas.Image().pixel(k * 1 + x, k * 28 + y) | 0xFF000000u;
            if (want != got)
                return ::testing::AssertionFailure()
                       << "icon " << nId << " at " << x << "," << y << ": " << Hex(got)
                       << " instead of " << Hex(want);
        }
    return ::testing::AssertionSuccess();
}

// The bounds are the 40 by 60 of the canvases passed in. Zero means that nothing visible was
// drawn.
int PixelsNotField(const Canvas& canvas) {
    int n = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x)
            n += canvas.At(x, y) != Opaque(kField);
    return n;
}

TEST(BubbleImageList, The3DLookIsTheColoursIconAtTheCellsSquare) {
    CBubbleImageList images;
    ASSERT_TRUE(images.IsValid());
    for (int i = 0; i < kBubbleIconCount; ++i) {
        SCOPED_TRACE(i);
        Canvas canvas(40, 60, kField);
        CBubble cell = Cell(i);
        images.Draw3D(canvas.DC(), &cell);
        EXPECT_TRUE(ShowsIcon(canvas, g_nBubbleIcons[i]));
        // The square spans x from 1 to 16, so 0 and 17 are the first columns outside it.
        EXPECT_EQ(canvas.HexAt(0, 36), Hex(Opaque(kField)));
        EXPECT_EQ(canvas.HexAt(17, 36), Hex(Opaque(kField)));
    }
    // The marked one has no transparent pixel: its corners are red.
    Canvas canvas(40, 60, kField);
    CBubble marked = Cell(7);
    images.Draw3D(canvas.DC(), &marked);
    EXPECT_EQ(canvas.HexAt(1, 28), Hex(qRgb(255, 0, 0)));
    EXPECT_EQ(canvas.HexAt(16, 43), Hex(qRgb(255, 0, 0)));
}

TEST(BubbleImageList, TheFlatLookIsADiscOfTheTableColourAroundTheCentre) {
    CBubbleImageList images;
    // Written out here and not taken from the code under test, so that a changed table entry shows
    // up as a failure.
    const QRgb expected[kBubbleColorCount] = {
        qRgb(255, 0, 0), qRgb(255, 102, 0), qRgb(255, 255, 0), qRgb(0, 255, 0),
        qRgb(0, 0, 255), qRgb(51, 51, 153), qRgb(128, 0, 128),
    };
    for (int i = 0; i < kBubbleColorCount; ++i) {
        SCOPED_TRACE(i);
        Canvas canvas(40, 60, kField);
        CBubble cell = Cell(i);
        images.DrawFlat(canvas.DC(), &cell);
        // The centre and the four outermost points. With radius 8 around (9, 36) both ends are
        // included, x from 1 to 17 and y from 28 to 44, which makes the disc one pixel wider than
        // the 3D icon.
        for (const CPoint p :
             {CPoint(9, 36), CPoint(1, 36), CPoint(17, 36), CPoint(9, 28), CPoint(9, 44)})
            EXPECT_EQ(canvas.HexAt(p.x, p.y), Hex(expected[i])) << p.x << "," << p.y;
        // One step beyond each of those ends, and the corner (1, 28) of the surrounding square,
        // which a round shape leaves free.
        for (const CPoint p :
             {CPoint(0, 36), CPoint(18, 36), CPoint(9, 27), CPoint(9, 45), CPoint(1, 28)})
            EXPECT_EQ(canvas.HexAt(p.x, p.y), Hex(Opaque(kField))) << p.x << "," << p.y;
    }
}

TEST(BubbleImageList, EmptyNullAndOutOfTableCellsDrawNothingAndSelectedOnesLikeNormal) {
    CBubbleImageList images;
    struct Case {
        const char* szWhat;
        int nColor, nState;
        bool b3D;
    };
    // The two looks have different limits: the 3D one ends at the number of icons, the flat one at
    // the number of colours. Each is tried with the first index past its end and with -1.
    const Case cases[] = {
        {"empty, 3D", 0, BUBBLE_EMPTY, true},
        {"empty, flat", 0, BUBBLE_EMPTY, false},
        {"no state of a bubble, flat", 0, 5, false},
        {"an image the list does not hold", kBubbleIconCount, BUBBLE_NORMAL, true},
        {"a colour beyond the table", kBubbleColorCount, BUBBLE_NORMAL, false},
        {"a negative colour", -1, BUBBLE_NORMAL, false},
        {"a negative image", -1, BUBBLE_NORMAL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Canvas canvas(40, 60, kField);
        CBubble cell = Cell(c.nColor, c.nState);
        if (c.b3D)
            images.Draw3D(canvas.DC(), &cell);
        else
            images.DrawFlat(canvas.DC(), &cell);
        EXPECT_EQ(PixelsNotField(canvas), 0);
    }
    Canvas canvas(40, 60, kField);
    images.Draw3D(canvas.DC(), nullptr);
    images.DrawFlat(canvas.DC(), nullptr);
    EXPECT_EQ(PixelsNotField(canvas), 0);

    for (bool b3D : {false, true}) {
        SCOPED_TRACE(b3D ? "3D" : "flat");
        // The two cells differ in nothing but their state, so any difference between the images
        // would come from the selection.
        Canvas normal(40, 60, kField), selected(40, 60, kField);
        CBubble a = Cell(1, BUBBLE_NORMAL), b = Cell(1, BUBBLE_SELECTED);
        if (b3D) {
            images.Draw3D(normal.DC(), &a);
            images.Draw3D(selected.DC(), &b);
        } else {
            images.DrawFlat(normal.DC(), &a);
            images.DrawFlat(selected.DC(), &b);
        }
        EXPECT_TRUE(normal.Image() == selected.Image());
    }
}

TEST(BubbleImageList, BothLooksPutThePenAndBrushBack) {
    CBubbleImageList images;
    Canvas canvas(40, 60, kField);
    CPen pen(PS_SOLID, 1, RGB(1, 2, 3));
    CBrush brush(RGB(4, 5, 6));
    // The checks below compare addresses, so an equal pen or brush would not do: these very
    // objects must be selected again after each look.
    canvas.DC()->SelectObject(&pen);
    canvas.DC()->SelectObject(&brush);
    CBubble cell = Cell(2);
    images.DrawFlat(canvas.DC(), &cell);
    EXPECT_EQ(canvas.DC()->GetCurrentPen(), &pen);
    EXPECT_EQ(canvas.DC()->GetCurrentBrush(), &brush);
    images.Draw3D(canvas.DC(), &cell);
    EXPECT_EQ(canvas.DC()->GetCurrentPen(), &pen);
    EXPECT_EQ(canvas.DC()->GetCurrentBrush(), &brush);
}

// The pictures for twice the density wait for the first draw on a device that
// needs them, and are then decoded once: a screen at scale 1 never decodes them.
TEST(BubbleImageList, PicturesForTwiceTheDensityAreDecodedAtTheFirstDrawThatNeedsThemAndOnce) {
    CBubbleImageList images;
    // This canvas serves only to read the density of the device.
    const bool b2x = Canvas(1, 1, kField).Ratio() == 2.0;
    // The cache key of each icon's larger picture as the first round left it. A picture decoded
    // again would carry another key. At scale 1 the picture stays null and the key is 0 in both
    // rounds.
    qint64 keys[kBubbleIconCount] = {};
    for (int nRound = 0; nRound < 2; ++nRound) {
        SCOPED_TRACE(nRound);
        // The counter runs on across tests, so only the difference over one round says anything.
        const int nBefore = zplat::DecodedPictureCount();
        for (int i = 0; i < kBubbleIconCount; ++i) {
            Canvas canvas(40, 60, kField);
            CBubble cell = Cell(i);
            images.Draw3D(canvas.DC(), &cell);
            // Looks at the stored picture directly and before ShowsIcon runs, because ShowsIcon
            // asks for the larger picture itself and could hide a draw that had not decoded it.
            const HICON hIcon = LoadIconResource(g_nBubbleIcons[i]);
            // What the draw decoded, unless an earlier test of this run did.
            EXPECT_EQ(hIcon->image2x.isNull(), !b2x) << "icon " << i;
            if (nRound == 1) {
                EXPECT_EQ(hIcon->image2x.cacheKey(), keys[i]) << "the same picture, not a new one";
            }
            keys[i] = hIcon->image2x.cacheKey();
            EXPECT_TRUE(ShowsIcon(canvas, g_nBubbleIcons[i]));
        }
        const int nDecoded = zplat::DecodedPictureCount() - nBefore;
        if (b2x && nRound == 0) {
            // An upper limit and not an exact count, since earlier tests in the same run may have
            // decoded some or all of them already.
            EXPECT_LE(nDecoded, kBubbleIconCount) << "each picture once at most";
        } else {
            EXPECT_EQ(nDecoded, 0);
        }
    }
}

TEST(BubbleImageList, AnIconThatFailsToLoadShiftsTheLaterOnes) {
    // The icon must be hidden while the constructor runs, as that is when the list loads its
    // images. The override is lifted right after it, so that ShowsIcon can load icons normally.
    zplat::HideBinaryResource("ICON", 133); // the yellow sphere, image 2
    CBubbleImageList images;
    zplat::ClearResourceOverrides();
    // The usual order without 133. Images 0 and 1 stay, colour 2 now gets 134, and each later one
    // moves down by one, which puts the marked 138 at 6.
    const int expected[] = {131, 137, 134, 136, 135, 132, 138};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        Canvas canvas(40, 60, kField);
        CBubble cell = Cell(i);
        images.Draw3D(canvas.DC(), &cell);
        EXPECT_TRUE(ShowsIcon(canvas, expected[i]));
    }
    Canvas canvas(40, 60, kField);
    // With a full list, 7 is the marked sphere. Here the seven loaded images end at 6, so the draw
    // has to leave the canvas untouched.
    CBubble last = Cell(7);
    images.Draw3D(canvas.DC(), &last);
    EXPECT_EQ(PixelsNotField(canvas), 0) << "image 7 is beyond the list";
}

} // namespace
