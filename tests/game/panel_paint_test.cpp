// The panel's face, rendered offscreen and read pixel by pixel: zones, field,
// bubbles in both looks, the selection's outline and badge, the text buttons
// and what painting hands back to the panel. The same program runs at twice
// the density (suffix ".2x"), where every rule holds in window pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <string>
#include <vector>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "platform/window/qtbridge.h"
#include "support/paintcanvas.h"
#include "support/panelhost.h"
#include "view/bubbleimagelist.h"
#include "view/bubblelayout.h"

namespace {

using painttest::Canvas;
using painttest::Hex;
using painttest::Opaque;
using ztest::PanelHost;
using ztest::PrivateStore;

const QRgb kBorder = qRgb(191, 205, 219);
const QRgb kField = qRgb(160, 160, 160);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);

// With the panel's 219 x 308 client area the middle zone is (0, 24, 219, 272)
// and the board's corner (0, 31).
constexpr int kCornerY = 31;
constexpr int kFeetTop = 272;
int CentreX(int nCol) {
    return nCol * 18 + 9;
}
int CentreY(int nRow) {
    return kCornerY + nRow * 18 + 9;
}

// A rendered picture of the panel, read in window pixels.
class Shot {
public:
    explicit Shot(QImage image) : m_image(std::move(image)) {}
    double Ratio() const { return m_image.devicePixelRatio(); }
    QRgb At(int x, int y) const {
        const int k = static_cast<int>(Ratio());
        return m_image.pixel(x * k, y * k) | 0xFF000000u;
    }
    std::string HexAt(int x, int y) const { return Hex(At(x, y)); }
    const QImage& Image() const { return m_image; }
    // Window pixels of a rectangle in one colour.
    int Count(const CRect& rc, QRgb rgb) const {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                n += At(x, y) == rgb;
        return n;
    }

private:
    QImage m_image;
};

class PanelPaint : public ::testing::Test {
protected:
    CZumplingPanel& Panel() { return m_host.Panel(); }
    // Sets the cells; upper-case letters are selected, and listed in the
    // panel's selector in board order.
    void SetBoard(const std::vector<std::string>& rows) {
        ztest::SetPicture(Panel(), rows);
        if (!Panel().m_pBubbleSelector)
            Panel().m_pBubbleSelector = new CBubbleSelector;
        for (int i = 0; i < Panel().m_nCols * Panel().m_nRows; ++i)
            if (Panel().m_pBubbles[i].m_nState == BUBBLE_SELECTED)
                Panel().m_pBubbleSelector->AddTail(&Panel().m_pBubbles[i]);
    }
    Shot Render() { return Shot(m_host.Widget()->grab().toImage()); }

    PrivateStore m_store;
    PanelHost m_host;
};

// A board with one bubble of each colour index 0, 1, 2 in row 2, an empty
// cell between them, and everything else empty.
const std::vector<std::string> kThreeBubbles = {"", "", "a.b.c"};

TEST_F(PanelPaint, TheFieldLiesInsideItsBorderBetweenTheBlackStrips) {
    SetBoard({});
    const Shot shot = Render();
    struct Case {
        const char* szWhat;
        int x, y;
        QRgb rgb;
    };
    const Case cases[] = {
        {"front zone", 100, 20, kBlack},
        {"border, top left", 0, 24, kBorder},
        {"border, top", 100, 24, kBorder},
        {"border, right", 218, 100, kBorder},
        {"border, bottom right", 218, kFeetTop - 1, kBorder},
        {"field, top left", 1, 25, kField},
        {"field, beside the board", 217, 100, kField},
        {"field, bottom right", 217, kFeetTop - 2, kField},
        {"separator", 100, kFeetTop, kWhite},
        {"feet zone below the texts", 100, 300, kBlack},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shot.HexAt(c.x, c.y), Hex(c.rgb)) << c.szWhat;
}

TEST_F(PanelPaint, ColourIndicesShowTheirTableColourFlatAndTheirIconIn3D) {
    const int nIcons[3] = {131, 137, 133}; // red, dark purple, yellow spheres
    const QRgb flat[3] = {qRgb(255, 0, 0), qRgb(255, 102, 0), qRgb(255, 255, 0)};
    for (BOOL bShow3D : {FALSE, TRUE}) {
        SCOPED_TRACE(bShow3D ? "3D" : "flat");
        SetBoard(kThreeBubbles);
        Panel().m_bShow3D = bShow3D;
        const Shot shot = Render();
        for (int i = 0; i < 3; ++i) {
            const int x = CentreX(2 * i), y = CentreY(2);
            if (!bShow3D) {
                EXPECT_EQ(shot.HexAt(x, y), Hex(flat[i])) << "index " << i;
                continue;
            }
            // The icon's top-left corner is 8 pixels up and left of the centre.
            const HICON hIcon = LoadIconResource(nIcons[i]);
            ASSERT_NE(hIcon, nullptr);
            const bool b2x = shot.Ratio() == 2.0;
            const QImage& icon = b2x ? zplat::Image2x(hIcon) : hIcon->image1x;
            const int k = b2x ? 2 : 1;
            EXPECT_EQ(Hex(shot.Image().pixel(k * x, k * y)), Hex(icon.pixel(8 * k, 8 * k)))
                << "index " << i;
        }
        EXPECT_EQ(shot.HexAt(CentreX(1), CentreY(2)), Hex(kField)) << "an empty cell";
        EXPECT_EQ(shot.HexAt(CentreX(3), CentreY(2)), Hex(kField)) << "an empty cell";
    }
    // Index 1 in 3D is dark purple: blue and red well above green.
    const QRgb purple = LoadIconResource(137)->image1x.pixel(8, 8);
    EXPECT_GT(qBlue(purple), qGreen(purple) + 30);
    EXPECT_GT(qRed(purple), qGreen(purple) + 20);
}

TEST_F(PanelPaint, ASelectedBubbleLooksLikeANormalOne) {
    for (BOOL bShow3D : {FALSE, TRUE}) {
        SCOPED_TRACE(bShow3D ? "3D" : "flat");
        Panel().m_bShow3D = bShow3D;
        SetBoard({"", "", ".b.B"});
        const Shot shot = Render();
        for (int dy = -8; dy < 8; ++dy)
            for (int dx = -8; dx < 8; ++dx)
                ASSERT_EQ(shot.At(CentreX(1) + dx, CentreY(2) + dy),
                          shot.At(CentreX(3) + dx, CentreY(2) + dy))
                    << dx << "," << dy;
    }
}

TEST_F(PanelPaint, TheOutlineRunsOnCellBoundariesAndNotBetweenSelectedNeighbours) {
    Panel().m_bShow3D = FALSE;
    // Two selected neighbours in row 5, columns 3 and 4.
    SetBoard({"", "", "", "", "", "...AA"});
    const Shot shot = Render();
    const int y = CentreY(5);
    const int xLeft = CentreX(3) - 9, xMiddle = CentreX(3) + 9, xRight = CentreX(4) + 9;
    for (int dy = -9; dy < 9; ++dy) {
        EXPECT_EQ(shot.HexAt(xLeft, y + dy), Hex(kBlack)) << "left side " << dy;
        EXPECT_EQ(shot.HexAt(xRight, y + dy), Hex(kBlack)) << "right side " << dy;
    }
    for (int dy = -8; dy < 9; ++dy)
        EXPECT_EQ(shot.HexAt(xMiddle, y + dy), Hex(kField)) << "shared side " << dy;
    for (int x = xLeft; x < xRight; ++x) {
        EXPECT_EQ(shot.HexAt(x, y - 9), Hex(kBlack)) << "top " << x;
        EXPECT_EQ(shot.HexAt(x, y + 9), Hex(kBlack)) << "bottom " << x;
    }
    EXPECT_EQ(shot.HexAt(xLeft - 1, y), Hex(kField));
    EXPECT_EQ(shot.HexAt(xRight + 1, y), Hex(kField));

    // One listed cell: no outline, no badge.
    SetBoard({"", "", "", "", "", "...A."});
    const Shot single = Render();
    EXPECT_EQ(single.HexAt(xLeft, y), Hex(kField));
    EXPECT_EQ(single.Count(CRect(0, 24, 219, kFeetTop), kYellow), 0);
}

TEST_F(PanelPaint, TheBadgeIsAYellowDiscOfAtLeastTheBubbleRadiusOnTheGroupsBottomLeft) {
    struct Case {
        const char* szWhat;
        std::vector<std::string> board;
        int nAnchorCol, nAnchorRow;
    };
    const Case cases[] = {
        {"an L whose corner is in the group", {"", "", "", "", "", "...A", "...AA"}, 3, 6},
        {"an L anchored at a cell outside it", {"", "", "", "", "", "....AA", ".....A"}, 4, 6},
        {"a group in row 0 puts it over the front zone", {"..AA"}, 2, 0},
    };
    for (BOOL bShow3D : {FALSE, TRUE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.szWhat) + (bShow3D ? ", 3D" : ", flat"));
            Panel().m_bShow3D = bShow3D;
            SetBoard(c.board);
            const Shot shot = Render();
            // 17 pixels up and left of the anchor's centre; the number is
            // short, so the disc has the bubble radius: 16 pixels across,
            // from cx - 8 to cx + 7.
            const int cx = CentreX(c.nAnchorCol) - 17, cy = CentreY(c.nAnchorRow) - 17;
            EXPECT_EQ(shot.HexAt(cx - 8, cy), Hex(kBlack)) << "rim, left";
            EXPECT_EQ(shot.HexAt(cx + 7, cy), Hex(kBlack)) << "rim, right";
            EXPECT_EQ(shot.HexAt(cx, cy - 8), Hex(kBlack)) << "rim, top";
            EXPECT_EQ(shot.HexAt(cx, cy + 7), Hex(kBlack)) << "rim, bottom";
            EXPECT_EQ(shot.HexAt(cx - 6, cy), Hex(kYellow));
            EXPECT_EQ(shot.HexAt(cx + 5, cy), Hex(kYellow));
            EXPECT_EQ(shot.HexAt(cx, cy - 6), Hex(kYellow));
            EXPECT_EQ(shot.HexAt(cx - 9, cy), c.nAnchorRow == 0 ? Hex(kBlack) : Hex(kField))
                << "outside the disc";
            // "6" for three bubbles, in the rim's colour, in the middle.
            EXPECT_GT(shot.Count(CRect(cx - 4, cy - 6, cx + 4, cy + 6), kBlack), 4);
            EXPECT_EQ(shot.Count(CRect(cx - 16, cy - 16, cx + 16, cy + 16), kYellow),
                      shot.Count(CRect(cx - 8, cy - 8, cx + 8, cy + 8), kYellow))
                << "nothing yellow beyond the disc's box";
        }
    }
}

TEST_F(PanelPaint, ABadgeAtColumnZeroShowsOnlyTheRightPartOfItsLongerNumber) {
    // 13 bubbles: "156", wider than the bubble's diameter. Anchored at column
    // 0, row 5, the badge is centred 8 pixels left of the panel's edge: a disc
    // of the bubble radius would not reach the panel at all, this one shows
    // its right part, over the field's border.
    Panel().m_bShow3D = FALSE;
    SetBoard({"", "", "", "", "AAAAAAA", "AAAAAA"});
    const Shot shot = Render();
    const int cy = CentreY(5) - 17;
    EXPECT_GT(shot.Count(CRect(0, cy - 12, 2, cy + 12), kYellow), 4);
    int nRim = -1;
    for (int x = 1; x < 12 && nRim < 0; ++x)
        if (shot.At(x, cy) == kBlack)
            nRim = x;
    EXPECT_GT(nRim, 0) << "its rim, left of the bubble's centre";
}

TEST_F(PanelPaint, ScoresAreRedAfterWhiteLabelsAndTheBestEndsAtTheRightEdge) {
    Panel().m_nScore = 0;
    Panel().m_nBestScores[MovingTypeMoving] = 1234;
    Panel().m_nMovingType = MovingTypeMoving;
    Panel().m_nMaxScore = 0;
    SetBoard({});
    const Shot shot = Render();
    EXPECT_EQ(Panel().m_nMaxScore, 1234);
    // The texts start at the top of the front zone; the red numbers follow
    // white labels: "得分:" then "0" at the left, "最高分:" then "1234" flush right.
    int nFirstRed = -1, nLastRed = -1, nLastWhiteBeforeRed = -1;
    for (int x = 0; x < 219; ++x) {
        for (int y = 0; y < 16; ++y) {
            if (shot.At(x, y) == kRed) {
                if (nFirstRed < 0)
                    nFirstRed = x;
                nLastRed = x;
            }
            if (shot.At(x, y) == kWhite && nFirstRed < 0)
                nLastWhiteBeforeRed = x;
        }
    }
    ASSERT_GT(nFirstRed, 0);
    EXPECT_GT(nLastWhiteBeforeRed, 10) << "a label before the first number";
    EXPECT_GE(nLastRed, 212) << "the best score reaches the right edge";
    EXPECT_EQ(shot.Count(CRect(0, 16, 219, 24), kWhite) + shot.Count(CRect(0, 16, 219, 24), kRed),
              0)
        << "nothing below the text line";
    // The red right-hand number is four digits wide.
    int nRedColumns = 0;
    for (int x = 150; x < 219; ++x)
        nRedColumns += shot.Count(CRect(x, 0, x + 1, 16), kRed) > 0;
    EXPECT_GT(nRedColumns, 15);
}

TEST_F(PanelPaint, TheButtonsHangFromTheFeetZonesTopEdgeAtLeftAndRight) {
    EXPECT_TRUE(Panel().m_rcNewGame.IsRectEmpty()) << "nothing to click before the first paint";
    EXPECT_TRUE(Panel().m_rcMenu.IsRectEmpty());
    SetBoard({});
    const Shot shot = Render();
    const CRect rcNew = Panel().m_rcNewGame, rcMenu = Panel().m_rcMenu;
    EXPECT_EQ(rcNew.left, 0);
    EXPECT_EQ(rcNew.top, kFeetTop);
    EXPECT_EQ(rcMenu.right, 219);
    EXPECT_EQ(rcMenu.top, kFeetTop);
    EXPECT_GT(rcNew.Width(), 30) << "three glyphs";
    EXPECT_GT(rcMenu.Width(), 20) << "two glyphs";
    EXPECT_LT(rcNew.right, rcMenu.left);
    EXPECT_EQ(rcNew.Height(), rcMenu.Height());
    EXPECT_GE(rcNew.Height(), 12);
    EXPECT_LE(rcNew.Height(), 18);
    // White text inside both, nothing white between them below the line.
    EXPECT_GT(shot.Count(CRect(rcNew.left, kFeetTop + 1, rcNew.right, rcNew.bottom), kWhite), 20);
    EXPECT_GT(shot.Count(CRect(rcMenu.left, kFeetTop + 1, rcMenu.right, rcMenu.bottom), kWhite),
              15);
    EXPECT_EQ(shot.Count(CRect(rcNew.right, kFeetTop + 1, rcMenu.left, 308), kWhite), 0);
    // The paint stored what its measuring step answers.
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CRect rcNewMeasured, rcMenuMeasured;
    ASSERT_TRUE(
        Panel().MeasureTextButtons(CRect(0, 0, 219, 308), &dc, &rcNewMeasured, &rcMenuMeasured));
    EXPECT_EQ(rcNewMeasured, rcNew);
    EXPECT_EQ(rcMenuMeasured, rcMenu);

    // The font was made at the first paint: 9 points at 96 dots per inch,
    // in the metric-compatible face the system has for the name asked.
    ASSERT_NE(Panel().m_font.GetSafeHandle(), nullptr);
    EXPECT_EQ(Panel().m_font.GetPixelSize(), 12);
    EXPECT_EQ(Panel().m_font.GetResolvedFamily(), "Liberation Sans");
}

TEST_F(PanelPaint, APartialPaintStillRewritesTheButtonsAndTheBestScoreOnShow) {
    SetBoard({});
    Render();
    const CRect rcNew = Panel().m_rcNewGame, rcMenu = Panel().m_rcMenu;
    Panel().m_rcNewGame.SetRectEmpty();
    Panel().m_rcMenu.SetRectEmpty();
    Panel().m_nBestScores[MovingTypeContinuing] = 77;
    Panel().m_nMovingType = MovingTypeContinuing;
    m_host.Widget()->grab(QRect(50, 100, 10, 10));
    EXPECT_EQ(Panel().m_rcNewGame, rcNew);
    EXPECT_EQ(Panel().m_rcMenu, rcMenu);
    EXPECT_EQ(Panel().m_nMaxScore, 77);
}

TEST_F(PanelPaint, WithoutLayoutTheStripsStayBlackAndTheirValuesStay) {
    SetBoard({});
    Render();
    const CRect rcNew = Panel().m_rcNewGame;
    Panel().m_nBestScores[0] = 5;
    Panel().m_nMaxScore = 3;
    delete Panel().m_pBubbleLayout;
    Panel().m_pBubbleLayout = nullptr;
    const Shot shot = Render();
    EXPECT_EQ(Panel().m_nMaxScore, 3);
    EXPECT_EQ(Panel().m_rcNewGame, rcNew);
    EXPECT_EQ(shot.Count(CRect(0, 0, 219, 24), kBlack), 219 * 24);
    EXPECT_EQ(shot.Count(CRect(0, kFeetTop, 219, 308), kBlack), 219 * 36);
    EXPECT_EQ(shot.HexAt(1, 25), Hex(kField)) << "the field is still drawn";
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CRect rcA(1, 2, 3, 4), rcB = rcA;
    EXPECT_FALSE(Panel().MeasureTextButtons(CRect(0, 0, 219, 308), &dc, &rcA, &rcB));
    EXPECT_EQ(rcA, CRect(1, 2, 3, 4)) << "no buttons measured";
}

TEST_F(PanelPaint, EveryDrawingRoutinePutsBackThePenBrushAndFont) {
    SetBoard({"", "", "", "", "", "...AA", "..bAc"});
    Render(); // makes the font
    using Routine = void (CZumplingPanel::*)(CDC*) const;
    const std::pair<const char*, Routine> routines[] = {
        {"DrawFrontZone", &CZumplingPanel::DrawFrontZone},
        {"DrawMiddleZone", &CZumplingPanel::DrawMiddleZone},
        {"DrawBubbles", &CZumplingPanel::DrawBubbles},
        {"DrawSelectionFrame", &CZumplingPanel::DrawSelectionFrame},
        {"DrawFeetZone", &CZumplingPanel::DrawFeetZone},
        {"DrawSelectionScore", &CZumplingPanel::DrawSelectionScore},
    };
    for (BOOL bShow3D : {FALSE, TRUE}) {
        Panel().m_bShow3D = bShow3D;
        for (const auto& [szName, routine] : routines) {
            SCOPED_TRACE(std::string(szName) + (bShow3D ? ", 3D" : ", flat"));
            Canvas canvas(219, 308);
            CDC* pDC = canvas.DC();
            CPen pen(PS_SOLID, 1, RGB(1, 2, 3));
            CBrush brush(RGB(4, 5, 6));
            pDC->SelectObject(&pen);
            pDC->SelectObject(&brush);
            const CFont* pFont = pDC->GetCurrentFont();
            (Panel().*routine)(pDC);
            EXPECT_EQ(pDC->GetCurrentPen(), &pen);
            EXPECT_EQ(pDC->GetCurrentBrush(), &brush);
            EXPECT_EQ(pDC->GetCurrentFont(), pFont);
        }
        CBubble* pCell = &Panel().m_pBubbles[3 + 5 * 12];
        Canvas canvas(219, 308);
        CPen* pPen = canvas.DC()->GetCurrentPen();
        CBrush* pBrush = canvas.DC()->GetCurrentBrush();
        Panel().DrawBubble(canvas.DC(), pCell);
        EXPECT_EQ(canvas.DC()->GetCurrentPen(), pPen);
        EXPECT_EQ(canvas.DC()->GetCurrentBrush(), pBrush);
    }
}

TEST_F(PanelPaint, TwiceTheDensityDrawsDiscsTextAndIconsAtFullResolution) {
    Panel().m_bShow3D = FALSE;
    SetBoard(kThreeBubbles);
    const Shot flat = Render();
    if (flat.Ratio() != 2.0)
        GTEST_SKIP() << "runs at twice the density";
    // Blocks of 2 x 2 device pixels behind one window pixel that are not of
    // one colour: smooth disc edges and glyphs, not a 1x picture scaled up.
    auto mixed = [](const QImage& img, const CRect& rc) {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                const QRgb a = img.pixel(2 * x, 2 * y);
                n += a != img.pixel(2 * x + 1, 2 * y) || a != img.pixel(2 * x, 2 * y + 1) ||
                     a != img.pixel(2 * x + 1, 2 * y + 1);
            }
        return n;
    };
    const int x = CentreX(0), y = CentreY(2);
    EXPECT_GT(mixed(flat.Image(), CRect(x - 9, y - 9, x + 10, y + 10)), 8) << "disc edge";
    EXPECT_GT(mixed(flat.Image(), Panel().m_rcNewGame), 20) << "text";

    Panel().m_bShow3D = TRUE;
    const Shot sphere = Render();
    const QImage& icon = zplat::Image2x(LoadIconResource(131));
    int nSame = 0;
    for (int dy = 0; dy < 32; ++dy)
        for (int dx = 0; dx < 32; ++dx)
            if (qAlpha(icon.pixel(dx, dy)) != 0)
                nSame += (sphere.Image().pixel(2 * (x - 8) + dx, 2 * (y - 8) + dy) | 0xFF000000u) ==
                         (icon.pixel(dx, dy) | 0xFF000000u);
    EXPECT_GT(nSame, 600) << "the 32 x 32 picture, pixel for pixel";
}

} // namespace
