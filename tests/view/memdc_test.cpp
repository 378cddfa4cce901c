// The off-screen buffer: what is drawn on it in the target's coordinates lands
// on the target at the same place, inside the buffer's area only, when it goes.
#include "view/memdc.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "support/paintcanvas.h"
#include "view/bubblelayoutlist.h"

namespace {

using painttest::Canvas;
using painttest::Hex;
using painttest::Opaque;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

TEST(MemDC, ComposesItsAreaInTheTargetsCoordinatesAndCopiesOnlyThat) {
    Canvas target(40, 40, kWhite);
    const CRect rcArea(10, 12, 30, 22);
    {
        CMemDC memdc(target.DC(), &rcArea);
        CRect rcClip;
        memdc.GetClipBox(&rcClip);
        EXPECT_EQ(rcClip, rcArea) << "only the area is backed";
        EXPECT_EQ(target.HexAt(15, 15), Hex(Opaque(kWhite))) << "nothing shows before the copy";
        memdc.FillSolidRect(CRect(0, 0, 40, 40), kBlue);
        memdc.FillSolidRect(CRect(12, 14, 13, 15), kRed);
        memdc.FillSolidRect(CRect(20, 0, 21, 40), kRed);
    }
    EXPECT_EQ(target.HexAt(12, 14), Hex(Opaque(kRed)));
    EXPECT_EQ(target.HexAt(10, 12), Hex(Opaque(kBlue)));
    EXPECT_EQ(target.HexAt(29, 21), Hex(Opaque(kBlue)));
    EXPECT_EQ(target.HexAt(20, 12), Hex(Opaque(kRed)));
    EXPECT_EQ(target.HexAt(20, 21), Hex(Opaque(kRed)));
    EXPECT_EQ(target.HexAt(20, 11), Hex(Opaque(kWhite))) << "above the area";
    EXPECT_EQ(target.HexAt(20, 22), Hex(Opaque(kWhite))) << "below the area";
    EXPECT_EQ(target.HexAt(9, 15), Hex(Opaque(kWhite)));
    EXPECT_EQ(target.HexAt(30, 15), Hex(Opaque(kWhite)));
}

TEST(MemDC, WithoutARectangleItBacksTheTargetsClipBoxInTheWindowTextColour) {
    Canvas target(16, 12, kWhite);
    { CMemDC memdc(target.DC()); }
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(target.HexAt(x, y), Hex(Opaque(GetSysColor(COLOR_WINDOWTEXT))));
}

TEST(MemDCDeathTest, ANullTargetIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ CMemDC memdc(nullptr); }, "fatal assertion failed: pDC != nullptr");
}

// Kept with no caller ("Kept without a caller" in docs/architecture.md): it must go on
// building and being destroyed through its virtual destructor.
TEST(BubbleLayoutList, StaysAnEmptyClassWithAVirtualDestructor) {
    static_assert(std::has_virtual_destructor_v<CBubbleLayoutList>);
    static_assert(std::is_default_constructible_v<CBubbleLayoutList>);
    EXPECT_NE(std::make_unique<CBubbleLayoutList>(), nullptr);
}

} // namespace
