/*
 * Tests that TPicture picks its graphic kind from the first bytes at the stream's position, and
 * that it holds its own copy of any graphic assigned to it. SmallBitmap makes a 24-bit bitmap
 * filled with one colour, which the load test checks after a round trip through a memory stream.
 */
#include "Picture.h"

#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {
// Fills the whole area with one colour, so any pixel can be compared after loading.
TOwned<TBitmap> SmallBitmap(int32_t width, int32_t height) {
    auto bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas()->Brush()->SetColor(RGBColor(10, 200, 30));
    bitmap->Canvas()->FillRect(RECT{0, 0, width, height});
    return bitmap;
}
} // namespace

TEST(TPicture, LoadsTheKindItsFirstBytesName) {
    auto bitmap = SmallBitmap(7, 5);
    TMemoryStream stream;
    stream.WriteBuffer("xy", 2); // the picture reads from the position
    bitmap->SaveToStream(&stream);
    // Rewinds to the bitmap's first byte, just past the two filler bytes.
    stream.SetPosition(2);

    auto picture = New<TPicture>();
    int changes = 0;
    picture->OnChange = [&](TObject *) { ++changes; };
    picture->LoadFromStream(&stream);
    ASSERT_TRUE(dynamic_cast<TBitmap *>(picture->Graphic()));
    EXPECT_EQ(picture->Width(), 7);
    EXPECT_EQ(picture->Height(), 5);
    // One load raises OnChange exactly once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(static_cast<TBitmap *>(picture->Graphic())->Canvas()->Pixel(3, 2), RGBColor(10, 200, 30));

    // These bytes start with a GIF signature, and loading them must raise EInvalidGraphic while
    // leaving the current graphic in place.
    auto unknown = MemoryStreamOf({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, 0);
    try {
        picture->LoadFromStream(unknown.get());
        FAIL() << "a GIF stream loaded without a GIF kind";
    } catch (const EInvalidGraphic &error) { EXPECT_EQ(error.Message(), L"Unsupported stream format"); }
    EXPECT_EQ(picture->Width(), 7); // the old graphic stays
}

TEST(TPicture, HoldsACopyOfAnAssignedGraphicAndEmptiesOnNil) {
    auto bitmap = SmallBitmap(4, 3);
    auto picture = New<TPicture>();
    picture->Assign(bitmap.get());
    ASSERT_NE(picture->Graphic(), nullptr);
    // The picture stores a copy, so resizing the source afterwards leaves the picture's width at
    // 4.
    EXPECT_NE(picture->Graphic(), bitmap.get());
    bitmap->SetSize(9, 9);
    EXPECT_EQ(picture->Width(), 4);

    auto other = New<TPicture>();
    other->Assign(picture.get());
    EXPECT_EQ(other->Height(), 3);
    EXPECT_NE(other->Graphic(), picture->Graphic());

    // Assigning null empties the picture; Width then reads 0.
    other->Assign(nullptr);
    EXPECT_EQ(other->Graphic(), nullptr);
    EXPECT_EQ(other->Width(), 0);
}
