/*
 * Checks that a scene is an independent copy of a rectangle of cells, whether it is built from a
 * board view or from a pointer with a width and a height. Boards are written as rows of letters,
 * and PictureOf puts a scene into the same notation, so that the two compare as strings. Create
 * and Assign replace the cells and the size, while CopyFrom and RestoreTo act only between equal
 * sizes. A scene without cells is 0 by 0 and answers null for its corner.
 */
#include "undo/scene.h"

#include <gtest/gtest.h>

#include "board/allocfail.h"
#include "board/boardpicture.h"

namespace {

using boardtest::Board;
using boardtest::Picture;

// Hands Picture the first cell and the size, so it relies on the cells lying in one block. An
// empty scene has no first cell and gets a text of its own.
std::string PictureOf(const CScene& scene) {
    if (!scene.HasCells())
        return "(no cells)";
    return Picture(scene.GetAt(0, 0), scene.GetWidth(), scene.GetHeight());
}

void ExpectEmpty(const CScene& scene) {
    EXPECT_FALSE(scene.HasCells());
    EXPECT_EQ(scene.GetWidth(), 0);
    EXPECT_EQ(scene.GetHeight(), 0);
    EXPECT_EQ(scene.GetAt(0, 0), nullptr);
}

TEST(Scene, ASceneFromABoardOwnsAFullCopyOfEveryCell) {
    Board board({"aB.", "cab"}, {7, 24});
    board.At(2, 0)->m_nColor = 2; // a stale colour travels too
    const CScene fromView(board.View());
    const CScene fromArray(board.Cells(), 3, 2);
    for (const CScene* pScene : {&fromView, &fromArray}) {
        ASSERT_EQ(pScene->GetWidth(), 3);
        ASSERT_EQ(pScene->GetHeight(), 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                boardtest::ExpectSameCell(*pScene->GetAt(x, y), *board.At(x, y));
        EXPECT_NE(pScene->GetAt(0, 0), board.At(0, 0));
    }
    // Wiping the board afterwards must not reach the scene, which a shared pointer would allow.
    board.Paint({"...", "..."});
    EXPECT_EQ(PictureOf(fromView), Picture({"aB.", "cab"}));
}

TEST(Scene, ABoardWithoutCellsOrSizeGivesAnEmptyScene) {
    Board board({"ab"});
    ExpectEmpty(CScene());
    ExpectEmpty(CScene(CBubble2DArray()));
    ExpectEmpty(CScene(CBubble2DArray(board.Cells(), 0, 1)));
    ExpectEmpty(CScene(nullptr, 2, 1));
    ExpectEmpty(CScene(board.Cells(), 2, 0));
    ExpectEmpty(CScene(board.Cells(), -1, 1));
}

TEST(Scene, CreateAndAssignDiscardTheOldCells) {
    Board board({"ab", "ba"});
    CScene scene(board.View());

    scene.Create(3, 1);
    ASSERT_EQ(scene.GetWidth(), 3);
    EXPECT_EQ(PictureOf(scene), Picture({"..."})); // default cells hold no bubble
    EXPECT_EQ(scene.GetAt(2, 0)->m_nOffsetX, 0);

    scene.Assign(board.Cells(), 2, 2);
    EXPECT_EQ(PictureOf(scene), Picture({"ab", "ba"}));

    scene.Create(0, 4);
    ExpectEmpty(scene);
    scene.Assign(board.Cells(), 2, 2);
    // The scene holds four cells at this point, so a null source has to clear it, not just be
    // ignored.
    scene.Assign(nullptr, 2, 2);
    ExpectEmpty(scene);
}

TEST(Scene, CopyFromTakesOnlyASourceOfTheScenesOwnSize) {
    Board same({"cc", "cC"});
    Board other({"ccc"});
    const CScene sameScene(same.View());
    const CScene otherScene(other.View());

    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // differ in type and could not share one list.
    const auto copies = {
        +[](CScene& s, Board& b) { s.CopyFrom(b.Cells(), b.Width(), b.Height()); },
        +[](CScene& s, Board& b) { s.CopyFrom(b.View()); },
    };
    for (auto copy : copies) {
        Board board({"ab", "ba"});
        CScene scene(board.View());
        // The source is 3 by 1 and the scene 2 by 2, so nothing may change.
        copy(scene, other);
        EXPECT_EQ(PictureOf(scene), Picture({"ab", "ba"}));
        copy(scene, same);
        EXPECT_EQ(PictureOf(scene), Picture({"cc", "cC"}));
    }

    Board board({"ab", "ba"});
    CScene scene(board.View());
    scene.CopyFrom(otherScene);
    EXPECT_EQ(PictureOf(scene), Picture({"ab", "ba"}));
    scene.CopyFrom(sameScene);
    EXPECT_EQ(PictureOf(scene), Picture({"cc", "cC"}));

    CScene empty;
    // An empty scene counts as 0 by 0, so a 2 by 2 source does not fit it either.
    empty.CopyFrom(sameScene);
    ExpectEmpty(empty);
}

TEST(Scene, RestoreToPutsTheBoardBackAndUnselectsWhenAsked) {
    Board board({"aB", ".c"}, {3, 24});
    const CScene scene(board.View());

    for (BOOL bUnselect : {TRUE, FALSE}) {
        Board target(2, 2); // geometry of the corner (0, 0)
        scene.RestoreTo(target.View(), bUnselect);
        EXPECT_EQ(target.Picture(), Picture({bUnselect ? "ab" : "aB", ".c"}));
        // The target was made for the corner (0, 0), so the 3 shows that the geometry comes back
        // with the cells.
        EXPECT_EQ(target.At(1, 1)->m_nOffsetX, 3);
    }

    Board wider({"...", "..."});
    scene.RestoreTo(wider.View(), TRUE);
    EXPECT_EQ(wider.Picture(), Picture({"...", "..."}));

    Board target({"cc", "cc"});
    CScene().RestoreTo(target.View(), TRUE);
    EXPECT_EQ(target.Picture(), Picture({"cc", "cc"}));
}

TEST(Scene, GetAtAnswersOnlyInsideTheScene) {
    Board board({"abc", "def"});
    CScene scene(board.View());
    EXPECT_EQ(scene.GetAt(2, 1)->m_nColor, 5);
    // Each pair is one step beyond a different edge. In row order (3, 0) would be the cell of the
    // letter d, so a check of the flat index alone would let it through.
    for (auto [x, y] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}})
        EXPECT_EQ(scene.GetAt(x, y), nullptr) << x << "," << y;
}

TEST(Scene, CellsThatCannotBeAllocatedLeaveTheSceneEmpty) {
    Board board({"ab"});
    // Armed only after the board exists, so that the failure meets the scene's allocation and not
    // the board's.
    boardtest::FailAllocation fail(1);
    ExpectEmpty(CScene(board.View()));
}

} // namespace
