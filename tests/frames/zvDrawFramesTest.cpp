/*
 * Checks the frame tree, image tiling and the copying of mouse data, with no window involved. Test
 * frames count clip changes and record the font sizes they were asked to measure, while the small
 * handler and surface classes here note what the code under test calls on them. The frame tests
 * build a little tree under a root, act on it and compare the recorded values. Child frames are
 * held as plain pointers, because the tree links them and takes them down with the root.
 */
#include "frames/zvDrawFrames.h"

#include "imaging/SysBitmap.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"
#include "tests/frames/FrameTestKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Remembers where each move hook saw the frame.
class TMoveHandler : public TFrameHandler {
public:
    void TakeInvalidRect(TRect& rect) override { rect = {}; }
    // Both hooks read the position through Frame(), so the handler has to be attached first. One
    // move adds two entries, the old offset and then the new one.
    void BeforeMove() override { Seen.push_back(Frame()->Position()); }
    void AfterMove() override { Seen.push_back(Frame()->Position()); }
    std::vector<TPoint> Seen;
};

// Records the corner of every image drawn.
class TRecordingSurface : public TDrawSurface {
public:
    void FillRect(const TRect&, uint32_t) override {}
    void TextOut(TTextElement*, TPoint, const TRect&) override {}
    void DrawImage(TImage*, const TRect&, int32_t x, int32_t y) override { Corners.push_back({x, y}); }
    void DrawImageEx(TImage*, TFloatPoint, TFloatPoint, TFloatPoint, const TRect&, bool) override {}
    std::vector<TPoint> Corners;
};

TEST(FrameTree, InsertsAmongSiblingsOfTheSiblingsOwnParent) {
    auto root = MakeRef<TTestFrame>();
    TDrawFrame* a = root->InsertFrameAfter(nullptr);
    EXPECT_EQ(root->FirstChild(), a);
    EXPECT_EQ(root->LastChild(), a);
    TDrawFrame* b = root->InsertFrameAfter(nullptr);
    // With a null sibling, "after" appends at the end and "before" puts the frame at the front, so
    // the children now run first, a, b.
    TDrawFrame* first = root->InsertFrameBefore(nullptr);
    auto other = MakeRef<TTestFrame>();
    // The sibling decides the parent: although the call goes through other, the new frame lands in
    // root next to a, and other stays empty.
    TDrawFrame* between = other->InsertFrameAfter(a);
    EXPECT_EQ(between->Parent(), root.get());
    EXPECT_EQ(other->FirstChild(), nullptr);
    std::vector<TDrawFrame*> order;
    for (TDrawFrame* f = root->FirstChild(); f; f = f->NextSibling())
        order.push_back(f);
    EXPECT_EQ(order, (std::vector<TDrawFrame*>{first, a, between, b}));
    // Freeing a frame in the middle must relink both neighbours, so the links are checked in each
    // direction.
    Free(between);
    EXPECT_EQ(a->NextSibling(), b);
    EXPECT_EQ(b->PrevSibling(), a);
}

TEST(FrameTree, CountsOnlyRealClipChanges) {
    auto frame = MakeRef<TTestFrame>();
    frame->SetClipRect({0, 0, 10, 10});
    frame->SetClipRect({0, 0, 10, 10});
    EXPECT_EQ(frame->ClipChanges, 1);
    // Left and right are both 5, so this rectangle is empty. Going from a filled clip to an empty
    // one still counts as a change.
    frame->SetClipRect({5, 5, 5, 9});
    EXPECT_EQ(frame->ClipChanges, 2);
    // Right 2 lies before left 7, which is empty as well. The numbers differ from the last clip
    // but the clipped area does not, so the count stays at 2.
    frame->SetClipRect({7, 7, 2, 2}) /* empty into empty */;
    EXPECT_EQ(frame->ClipChanges, 2);
    frame->SetClipping(true);
    frame->SetClipping(true);
    EXPECT_EQ(frame->ClipChanges, 3);
}

TEST(FrameTree, MoveHooksSeeTheOldThenTheNewOffset) {
    auto frame = MakeRef<TTestFrame>();
    auto handler = MakeRef<TMoveHandler>();
    handler->SetFrame(frame.get());
    frame->SetPos(3, 4);
    frame->SetPosition({7, 8});
    // The second pair starts at {3, 4}, where the first move ended.
    EXPECT_EQ(handler->Seen, (std::vector<TPoint>{{0, 0}, {3, 4}, {3, 4}, {7, 8}}));
}

TEST(FrameTree, FreeingAParentLeavesItsHandlersAliveAndDetached) {
    auto* root = New<TTestFrame>();
    TDrawFrame* child = root->InsertFrameAfter(nullptr);
    TDrawFrame* grandChild = child->InsertFrameAfter(nullptr);
    auto h1 = MakeRef<TMoveHandler>();
    auto h2 = MakeRef<TMoveHandler>();
    h1->SetFrame(child);
    h2->SetFrame(grandChild);
    EXPECT_EQ(child->Handler(), h1.get());
    // The references h1 and h2 keep the handlers alive past the tree, so Frame() can still be
    // read. Null at both depths shows that each frame cleared the link to its handler on the way
    // out.
    Free(root);
    EXPECT_EQ(h1->Frame(), nullptr);
    EXPECT_EQ(h2->Frame(), nullptr);
}

TEST(FrameTree, AbsolutePositionsAddTheOffsetsUp) {
    auto root = MakeRef<TTestFrame>();
    TDrawFrame* child = root->InsertFrameAfter(nullptr);
    TDrawFrame* grandChild = child->InsertFrameAfter(nullptr);
    root->SetPos(100, 200);
    child->SetPos(10, 20);
    grandChild->SetPos(1, 2);
    TPoint absolute, local;
    grandChild->ClientToAbsolute({5, 5}, absolute);
    // 100 + 10 + 1 + 5 = 116 and 200 + 20 + 2 + 5 = 227. The way back subtracts the same offsets.
    EXPECT_EQ(absolute, (TPoint{116, 227}));
    AbsoluteToClient(grandChild, absolute, local);
    EXPECT_EQ(local, (TPoint{5, 5}));
}

TEST(FrameTree, ScalesFontsToTheRequestedResolution) {
    auto root = MakeRef<TTestFrame>();
    auto* child = static_cast<TTestFrame*>(root->InsertFrameAfter(nullptr));
    TFontParams font;
    font.Size = 10;
    TTextMetrics metrics;
    child->GetScaledFontMetrics(font, metrics, 96);
    auto device = MakeRef<TFrameDevice>();
    device->VertResolution = 120;
    // The device is set on the root alone, yet it counts for the child. Without one, size 10 was
    // measured as it is; now it becomes 10 * 96 / 120 = 8.
    root->Device = device.get();
    child->GetScaledFontMetrics(font, metrics, 96);
    EXPECT_EQ(child->MeasuredSizes, (std::vector<float>{10, 8}));
}

TEST(DrawSurface, TilesFromTheTileThatCoversTheClipsCorner) {
    TRef<TImage> image(BitmapToImageHook(CreateSysBitmap(32, 32, PixelFormatA8R8G8B8), true, u"tile"));
    struct Case {
        const char* name;
        TRect clip;
        TPoint origin;
        std::vector<TPoint> corners;
    };
    // Tiles are 32 wide and keep in step with the origin, also to its left. For origin 50 and a
    // clip from 0 to 40, the first corner is 50 - 64 = -14, then 18; the next, 50, lies past the
    // clip. For origin 3 and a clip from 40, 3 + 32 = 35 covers the corner. Tiles are drawn row by
    // row, and the order is compared too.
    const Case cases[] = {
        {"origin at the corner",
         {0, 0, 100, 40},
         {0, 0},
         {{0, 0}, {32, 0}, {64, 0}, {96, 0}, {0, 32}, {32, 32}, {64, 32}, {96, 32}}},
        {"clip starting more than a tile before the origin", {0, 0, 40, 10}, {50, 0}, {{-14, 0}, {18, 0}}},
        {"clip starting after the origin", {40, 40, 60, 50}, {3, 3}, {{35, 35}}},
        {"empty clip", {10, 10, 10, 20}, {0, 0}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto surface = MakeRef<TRecordingSurface>();
        surface->TileImage(test.clip, image.get(), test.origin);
        EXPECT_EQ(surface->Corners, test.corners);
    }
}

TEST(MouseData, AssignCopiesAllButTheLocalPositionAndCursor) {
    auto source = MakeRef<zvDrawFrames::TMouseData>();
    source->Kind = zvDrawFrames::kMouseWheel;
    source->WheelDelta = 120;
    source->AbsX = 5;
    source->CaptureResult = 7;
    source->LocalX = 9;
    source->Cursor = 3;
    auto copy = MakeRef<zvDrawFrames::TMouseData>();
    copy->Assign(source.get());
    // Assigning null must leave the values copied just before untouched.
    copy->Assign(nullptr);
    EXPECT_EQ(copy->Kind, zvDrawFrames::kMouseWheel);
    EXPECT_EQ(copy->WheelDelta, 120);
    EXPECT_EQ(copy->AbsX, 5);
    EXPECT_EQ(copy->CaptureResult, 7);
    EXPECT_EQ(copy->LocalX, 0);
    EXPECT_EQ(copy->Cursor, 0);
}

} // namespace
