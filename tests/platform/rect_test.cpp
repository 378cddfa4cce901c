/*
 * Checks rectangle arithmetic and the conversion of dialog units to pixels on plain values, with
 * no window opened. Each test compares results with numbers worked out by hand, borders and
 * half-way values above all.
 */
#include <gtest/gtest.h>

#include "platform/base/types.h"
#include "platform/window/dialog.h"

TEST(RectTest, PointRuleIncludesLeftTopAndExcludesRightBottom) {
    const CRect rc(1, 25, 17, 41);
    struct Case {
        CPoint pt;
        BOOL inside;
    } cases[] = {
        {{1, 25}, TRUE},   {{16, 40}, TRUE}, {{17, 30}, FALSE},
        {{10, 41}, FALSE}, {{0, 30}, FALSE}, {{10, 24}, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rc.PtInRect(c.pt), c.inside) << c.pt.x << "," << c.pt.y;
    EXPECT_FALSE(CRect().PtInRect(CPoint(0, 0))) << "an empty rectangle holds no point";
}

TEST(RectTest, NormaliseInflateDeflate) {
    CRect rc(17, 41, 1, 25);
    rc.NormalizeRect();
    EXPECT_EQ(rc, CRect(1, 25, 17, 41));
    rc.InflateRect(1);
    EXPECT_EQ(rc, CRect(0, 24, 18, 42));
    // The first argument moves left and right in by 2, the second top and bottom by 3: (0, 24, 18,
    // 42) becomes (2, 27, 16, 39).
    rc.DeflateRect(2, 3);
    EXPECT_EQ(rc, CRect(2, 27, 16, 39));
    EXPECT_EQ(rc.Width(), 14);
    EXPECT_EQ(rc.Height(), 12);
}

TEST(DialogUnitsTest, EachValueConvertsOnItsOwnRoundingHalfAwayFromZero) {
    // 6 x 12 pixels per 4 x 8 units: the main dialog, its panel control, and
    // values that fall exactly half-way.
    const std::pair<int, int> xs[] = {{164, 246}, {7, 11}, {150, 225}, {1, 2}, {-1, -2}, {0, 0}};
    for (auto [du, px] : xs)
        EXPECT_EQ(DluToPixelsX(du), px) << du;
    // Vertical units scale by 12/8: 223 gives 334.5 and so 335, while -1 gives -1.5 and so -2.
    const std::pair<int, int> ys[] = {{223, 335}, {7, 11}, {209, 314}, {1, 2}, {-1, -2}, {0, 0}};
    for (auto [du, px] : ys)
        EXPECT_EQ(DluToPixelsY(du), px) << du;
}
